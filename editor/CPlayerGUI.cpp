/*
 * Builds and paints the player panel from the instrument's layout XML. buildLayout copies the
 * layout text, background bytes and colour under the structure lock, then clears the old controls.
 * It decodes pictures against one budget and turns each child of the Player root into a control.
 * Images elements add pictures; other elements go through createControl and then the apply steps.
 * Those steps set each control from its attributes and copy most attributes into the control's
 * properties for later reading. The editor, when given, listens to the controls and to the shared
 * keyboard state, and pictures that no control names are released at the end.
 */
#include "CPlayerGUI.h"

#include <mutex>

#include "BuiltInPictures.h"
#include "CHLVGUI.h"
#include "CKnob.h"
#include "CPlayerKeyboard.h"
#include "ControlCodes.h"
#include "FieldAccess.h"
#include "LayoutAttributes.h"
#include "LayoutReader.h"
#include "MInstrument.h"
#include "PictureImage.h"
#include "RFader.h"
#include "RLevelMeter.h"
#include "RVUMeter.h"

namespace
{
// This grey is shown when no instrument is given, and it is the panel's colour until a layout is
// built.
constexpr juce::uint32 kPanelGrey = 0xffd3d3d3;
constexpr int kDefaultPanelWidth = 600;
constexpr int kDefaultPanelHeight = 250;
constexpr int kDefaultControlSide = 50;
const char* const kDefaultFontName = "<Sans-Serif>";

// Posted, so that a layout refused while the host's thread holds the message manager's lock
// (the VST 3 wrapper builds editors that way) never waits for the message thread.
void postAlert (const juce::String& title, const juce::String& message)
{
    juce::MessageManager::callAsync (
        [title, message]
        { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, message); });
}

// Returns null for a control of another kind, which the apply steps use to pick what applies.
template <typename Kind>
Kind* as (juce::Component& control)
{
    return dynamic_cast<Kind*> (&control);
}

juce::NamedValueSet& propertiesOf (juce::Component& control)
{
    return control.getProperties();
}
} // namespace

// A layout sets colour id N through the attribute named by N + 100 in decimal. The list order only
// fixes the order in which those colours are applied.
const std::array<int, 15> CPlayerGUI::colourIds{
    juce::Slider::rotarySliderOutlineColourId,
    juce::Slider::rotarySliderFillColourId,
    juce::TextButton::buttonColourId,
    juce::TextButton::buttonOnColourId,
    juce::Label::textColourId,
    juce::MidiKeyboardComponent::whiteNoteColourId,
    juce::MidiKeyboardComponent::blackNoteColourId,
    juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId,
    juce::MidiKeyboardComponent::keyDownOverlayColourId,
    juce::MidiKeyboardComponent::keySeparatorLineColourId,
    juce::ComboBox::textColourId,
    juce::ComboBox::outlineColourId,
    juce::ComboBox::buttonColourId,
    juce::ComboBox::arrowColourId,
    juce::ComboBox::backgroundColourId,
};

CPlayerGUI::CPlayerGUI (MInstrument* instrumentToShow, CHLVGUI* owner)
    : instrument (instrumentToShow), editor (owner)
{
    // With no editor, nothing hears the keyboard state.
    if (editor != nullptr)
        keyboardState.addListener (editor);
    setColour (juce::Slider::backgroundColourId, juce::Colour (kPanelGrey));
    // Opaque because paint fills the whole panel first.
    setOpaque (true);
}

CPlayerGUI::~CPlayerGUI()
{
    // Keyboards release the keys they hold as they go; the editor still hears those note-offs.
    removeAllChildren();
    // Children are detached before the lists that hold them are cleared.
    clearControls();
    backgroundImage = {};
    if (editor != nullptr)
        keyboardState.removeListener (editor);
}

//==================================================================================================
CPlayerGUI::BuildResult CPlayerGUI::buildLayout()
{
    // What the build needs of the engine, copied while no load can free it.
    std::string layoutText;
    std::vector<uint8_t> pictureBytes;
    juce::uint32 colour = kPanelGrey;
    // With no instrument, the build uses an empty layout, which then fails to parse or lacks a
    // Player root.
    if (instrument != nullptr)
    {
        const std::unique_lock structure (instrument->structureLock, std::try_to_lock);
        // Returns busy before touching anything, so the current panel stays as it is.
        if (!structure.owns_lock())
            return BuildResult::busy;
        layoutText = instrument->layoutXml;
        pictureBytes = instrument->backgroundImage;
        colour = loadField (instrument->settings.colour);
    }

    // Children are removed from last to first, so the remaining indices stay valid.
    for (int i = getNumChildComponents(); --i >= 0;)
        removeChildComponent (i);
    clearControls();
    panelColour = juce::Colour (colour);

    // One budget is shared by the background and each picture of the Images elements.
    PictureDecoder::Budget budget;
    // Empty picture bytes fall back to the built-in background.
    backgroundImage = pictureBytes.empty()
                          ? BuiltInPictures::get (BuiltInPictures::Kind::background)
                          : PictureImage::decode (pictureBytes.data(), pictureBytes.size(), budget);

    const auto parsed = LayoutReader::parse (layoutText.data(), layoutText.size());
    // The old controls are already gone here, so a failed parse leaves an empty panel with only
    // its colour and background.
    if (parsed.root == nullptr)
    {
        postAlert ("Layout XML Format Error", parsed.error);
        repaint();
        return BuildResult::failed;
    }
    const juce::XmlElement& root = *parsed.root;
    // The tag name is compared without regard to case.
    if (!root.getTagName().equalsIgnoreCase ("Player"))
    {
        postAlert ("Halvane", "No Player Node found");
        repaint();
        return BuildResult::failed;
    }

    // The defaults of 600 × 250 apply when an attribute is absent, and both sides pass through
    // limitRootSide.
    setSize (
        LayoutAttributes::limitRootSide (LayoutAttributes::intAttribute (root, "width", kDefaultPanelWidth)),
        LayoutAttributes::limitRootSide (
            LayoutAttributes::intAttribute (root, "height", kDefaultPanelHeight)));
    website = LayoutAttributes::textAttribute (root, "website");

    int controlCount = 0;
    // Controls look up their pictures when they are created, so an Images element must come before
    // the controls that name its pictures. A control placed earlier gets no picture, and buttons,
    // faders and meters then use a built-in one.
    for (const auto* element : root.getChildIterator())
    {
        if (element->isTextElement())
            continue;
        if (element->getTagName().equalsIgnoreCase ("Images"))
        {
            addPictures (*element, budget);
            continue;
        }
        // A layout of thousands of controls is not a panel; the rest is left out.
        if (controlCount >= LayoutAttributes::kMaxControls)
            continue;
        auto* control = createControl (*element);
        if (control == nullptr)
            continue;
        ++controlCount;
        applyBoundsAttributes (*control, *element, kDefaultControlSide, kDefaultControlSide);
        applyJustificationAttribute (*control, *element);
        applyFontAttributes (*control, *element);
        applyRangeAttribute (*control, *element);
        applyNoteAttribute (*control, *element);
        applyColourAttributes (*control, *element);
        applyTextAttribute (*control, *element);
        applyFlagAttribute (*control, *element);
        applyBindingAttributes (*control, *element);
        applyFrameCountAttribute (*control, *element);
        addAndMakeVisible (control);
    }

    setColour (juce::Slider::backgroundColourId, panelColour);
    // A fully transparent panel colour leaves the popup-menu highlight alone. Otherwise the
    // default look and feel changes, which affects each menu drawn with it.
    if (panelColour.getAlpha() != 0)
    {
        auto& menus = juce::LookAndFeel::getDefaultLookAndFeel();
        menus.setColour (juce::PopupMenu::highlightedBackgroundColourId, panelColour);
        // contrasting(1.0) gives the fully contrasting colour for the highlighted text.
        menus.setColour (juce::PopupMenu::highlightedTextColourId, panelColour.contrasting (1.0f));
    }

    // This runs after each control has stored its picture id in property "1", so the check sees
    // them all.
    releaseUnusedImages();
    repaint();
    return BuildResult::built;
}

void CPlayerGUI::addPictures (const juce::XmlElement& imagesElement, PictureDecoder::Budget& budget)
{
    for (const auto* child : imagesElement.getChildIterator())
    {
        if (child->isTextElement())
            continue;
        juce::MemoryBlock bytes;
        // Each child holds base64 text. A child that fails to decode as base64, or as a picture,
        // is skipped.
        if (!PictureDecoder::decodeBase64 (child->getAllSubText().trim(), bytes))
            continue;
        juce::Image image = PictureImage::decode (bytes.getData(), bytes.getSize(), budget);
        if (!image.isValid())
            continue;
        // The tag name is kept as "path", and getImage later reads it as an integer id.
        image.getProperties()->set ("path", child->getTagName());
        images.add (image);
    }
}

// Returns the first picture whose path reads as the given id; with no match it returns an invalid
// image, which callers test with isValid.
juce::Image CPlayerGUI::getImage (int id) const
{
    for (const auto& image : images)
        if (LayoutAttributes::readInt (image.getProperties()->getWithDefault ("path", {}).toString()) == id)
            return image;
    return {};
}

void CPlayerGUI::releaseUnusedImages()
{
    // A picture is kept only if a knob, button, meter or fader stores its id in property "1".
    // Plain sliders and text buttons never set that property.
    const auto named = [this] (int id)
    {
        const auto namesIt = [id] (const auto& controls)
        {
            for (auto* control : controls)
            {
                const auto* value = control->getProperties().getVarPointer ("1");
                if (value != nullptr && LayoutAttributes::readInt (value->toString()) == id)
                    return true;
            }
            return false;
        };
        return namesIt (knobs) || namesIt (buttons) || namesIt (meters) || namesIt (faders);
    };

    // The loop runs backward, so removing a picture does not shift pictures not yet checked.
    for (int i = images.size(); --i >= 0;)
        if (!named (LayoutAttributes::readInt (
                images.getReference (i).getProperties()->getWithDefault ("path", {}).toString())))
            images.remove (i);
}

void CPlayerGUI::clearControls()
{
    knobs.clear();
    comboBoxes.clear();
    buttons.clear();
    labels.clear();
    keyboards.clear();
    faders.clear();
    meters.clear();
    // Pictures are cleared too, because a layout's pictures belong to that layout.
    images.clear();
}

void CPlayerGUI::paint (juce::Graphics& g)
{
    g.fillAll (panelColour);
    // The background is stretched to the panel's size, ignoring its aspect ratio.
    if (backgroundImage.isValid())
        g.drawImageWithin (backgroundImage, 0, 0, getWidth(), getHeight(),
                           juce::RectanglePlacement::stretchToFit);
}

//==================================================================================================
juce::Component* CPlayerGUI::createControl (const juce::XmlElement& element)
{
    const juce::String& tag = element.getTagName();
    // The picture id is attribute "1", or -1 when it is absent.
    const auto pictureId = [&element] { return LayoutAttributes::intAttribute (element, "1", -1); };

    // Tags are matched without regard to case, and an unknown tag returns null, which buildLayout
    // skips.
    if (tag.equalsIgnoreCase ("Label"))
    {
        auto* label = labels.add (std::make_unique<juce::Label>());
        if (editor != nullptr)
            label->addMouseListener (editor, false);
        return label;
    }
    if (tag.equalsIgnoreCase ("keyboard"))
        return keyboards.add (std::make_unique<CPlayerKeyboard> (keyboardState));
    if (tag.equalsIgnoreCase ("knob"))
    {
        const int id = pictureId();
        juce::Slider* knob = nullptr;
        if (id == -1)
        {
            knob = knobs.add (
                std::make_unique<juce::Slider> (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox));
            // The plain knob's continuous 0..1 range matches the positions that the refresh
            // writes.
            knob->setRange (0.0, 1.0, 0.0);
        }
        else
        {
            // CKnob is created with new and handed to knobs; the other branches pass a unique_ptr.
            auto* filmstrip = new CKnob();
            knobs.add (filmstrip);
            filmstrip->setImage (getImage (id));
            filmstrip->getProperties().set ("1", id);
            knob = filmstrip;
        }
        if (editor != nullptr)
            knob->addListener (editor);
        return knob;
    }
    if (tag.equalsIgnoreCase ("Combo"))
    {
        auto* comboBox = comboBoxes.add (std::make_unique<juce::ComboBox>());
        fillComboItems (*comboBox, element);
        if (editor != nullptr)
            comboBox->addListener (editor);
        return comboBox;
    }
    if (tag.equalsIgnoreCase ("Button"))
    {
        const int id = pictureId();
        juce::Button* button = nullptr;
        if (id == -1)
        {
            button = buttons.add (std::make_unique<juce::TextButton>());
        }
        else
        {
            auto* imageButton = new juce::ImageButton ("button");
            buttons.add (imageButton);
            juce::Image picture = getImage (id);
            if (!picture.isValid())
                picture = BuiltInPictures::get (BuiltInPictures::Kind::button);
            // The picture is split into two halves: the left half is the normal image and the
            // right half the pressed image. A 120 × 40 picture gives two 60 × 40 halves.
            const int halfWidth = picture.getWidth() / 2;
            const int height = picture.getHeight();
            const juce::Colour clear = juce::Colours::transparentBlack;
            imageButton->setImages (true, false, true, picture.getClippedImage ({0, 0, halfWidth, height}),
                                    1.0f, clear, juce::Image(), 1.0f, clear,
                                    picture.getClippedImage ({halfWidth, 0, halfWidth, height}), 1.0f, clear,
                                    0.0f);
            imageButton->getProperties().set ("1", id);
            button = imageButton;
        }
        if (editor != nullptr)
            button->addListener (editor);
        return button;
    }
    if (tag.equalsIgnoreCase ("fader"))
    {
        const int id = pictureId();
        // A missing "1" attribute looks up id -1, which normally finds nothing, so the built-in
        // handle is used.
        juce::Image handle = getImage (id);
        if (!handle.isValid())
            handle = BuiltInPictures::get (BuiltInPictures::Kind::faderHandle);
        auto* fader = faders.add (std::make_unique<RFader>());
        fader->setImage (handle);
        // A fader reports to the editor through its delegate rather than a listener; with no
        // editor, this is null.
        fader->delegate = editor;
        fader->getProperties().set ("1", id);
        return fader;
    }
    if (tag.equalsIgnoreCase ("meter") || tag.equalsIgnoreCase ("vu"))
    {
        const bool vu = tag.equalsIgnoreCase ("vu");
        const int id = pictureId();
        juce::Image picture = getImage (id);
        if (!picture.isValid())
            picture =
                BuiltInPictures::get (vu ? BuiltInPictures::Kind::vuStrip : BuiltInPictures::Kind::meter);
        // RVUMeter is used where an RLevelMeter is expected, so the meter-only steps below also
        // apply to VU meters.
        RLevelMeter* meter = vu ? new RVUMeter (picture) : new RLevelMeter (picture);
        meters.add (meter);
        meter->getProperties().set ("1", id);
        return meter;
    }
    return nullptr;
}

//==================================================================================================
void CPlayerGUI::applyBoundsAttributes (juce::Component& control, const juce::XmlElement& element,
                                        int defaultWidth, int defaultHeight)
{
    using A = LayoutAttributes;
    // x and y default to 0, and width and height to the sizes passed in. Each value is limited
    // separately.
    control.setBounds (A::limitPosition (A::intAttribute (element, "x", 0)),
                       A::limitPosition (A::intAttribute (element, "y", 0)),
                       A::limitSize (A::intAttribute (element, "width", defaultWidth)),
                       A::limitSize (A::intAttribute (element, "height", defaultHeight)));
}

void CPlayerGUI::applyJustificationAttribute (juce::Component& control, const juce::XmlElement& element)
{
    if (auto* label = as<juce::Label> (control))
    {
        // Attribute "5" is taken as juce::Justification bit flags, and 0 when absent. Only labels
        // use it.
        const int flags = LayoutAttributes::intAttribute (element, "5", 0);
        label->setJustificationType (juce::Justification (flags));
        propertiesOf (control).set ("5", flags);
    }
}

void CPlayerGUI::applyFontAttributes (juce::Component& control, const juce::XmlElement& element)
{
    const juce::String typeface = LayoutAttributes::textAttribute (element, "6", kDefaultFontName);
    const double height =
        LayoutAttributes::numberAttribute (element, "7", LayoutAttributes::kDefaultFontHeight);
    // The height is limited to 0.1..10000 only for the label's font; the stored "7" keeps the
    // unlimited value.
    if (auto* label = as<juce::Label> (control))
        label->setFont (juce::Font (typeface, static_cast<float> (juce::jlimit (0.1, 10000.0, height)),
                                    juce::Font::plain));
    propertiesOf (control).set ("6", typeface);
    propertiesOf (control).set ("7", height);
}

void CPlayerGUI::applyRangeAttribute (juce::Component& control, const juce::XmlElement& element)
{
    const juce::String text = LayoutAttributes::textAttribute (element, "4");
    if (text.isEmpty())
        return;

    // "36,96" gives 36 and 96, while "48" with no comma gives 48 and 0.
    const int comma = text.indexOfChar (',');
    const int lo = LayoutAttributes::readInt (comma < 0 ? text : text.substring (0, comma));
    const int hi = comma < 0 ? 0 : LayoutAttributes::readInt (text.substring (comma + 1));
    if (auto* keyboard = as<CPlayerKeyboard> (control))
        keyboard->setKeyRange (lo, hi);
    else if (auto* meter = as<RLevelMeter> (control))
        meter->setRange (static_cast<float> (lo), static_cast<float> (hi));
    propertiesOf (control).set ("4", text);
}

void CPlayerGUI::applyNoteAttribute (juce::Component& control, const juce::XmlElement& element)
{
    // Only buttons with a non-empty "10" attribute get a note.
    if (as<juce::Button> (control) == nullptr || element.getStringAttribute ("10").isEmpty())
        return;
    const int note = LayoutAttributes::intAttribute (element, "10", 0);
    // A note of 0 is stored as 60, so "0" stores 60.
    propertiesOf (control).set ("10", note == 0 ? 60 : note);
}

void CPlayerGUI::applyColourAttributes (juce::Component& control, const juce::XmlElement& element)
{
    for (const int id : colourIds)
    {
        // For example, id 5 reads the attribute named "105".
        const juce::String key (id + 100);
        const juce::String text = element.getStringAttribute (key);
        if (text.isEmpty())
            continue;
        const juce::uint32 argb = LayoutAttributes::readColour (text);
        control.setColour (id, juce::Colour (argb));
        // The parsed colour is stored back as hex text, not as the layout's original text.
        propertiesOf (control).set (key, juce::String::toHexString (static_cast<int> (argb)));
    }
}

void CPlayerGUI::applyTextAttribute (juce::Component& control, const juce::XmlElement& element)
{
    // An absent "8" gives empty text, which is set on buttons and labels and stored for each
    // control.
    const juce::String text = LayoutAttributes::textAttribute (element, "8");
    if (auto* button = as<juce::Button> (control))
        button->setButtonText (text);
    else if (auto* label = as<juce::Label> (control))
        label->setText (text, juce::dontSendNotification);
    propertiesOf (control).set ("8", text);
}

void CPlayerGUI::applyFlagAttribute (juce::Component& control, const juce::XmlElement& element)
{
    const bool flag = LayoutAttributes::boolAttribute (element, "3");
    if (auto* button = as<juce::Button> (control))
        button->setClickingTogglesState (flag);
    else if (auto* keyboard = as<CPlayerKeyboard> (control))
        keyboard->setShowCLabels (flag);
    else if (auto* meter = as<RLevelMeter> (control))
        meter->setLedMode (flag);
    else if (auto* fader = as<RFader> (control))
        fader->setVertical (!flag);
    propertiesOf (control).set ("3", flag);
}

void CPlayerGUI::applyBindingAttributes (juce::Component& control, const juce::XmlElement& element)
{
    const int code = LayoutAttributes::intAttribute (element, "2", -1);
    // The group list is read at event time; it is never cut (any length reads in one pass).
    const juce::String groups = element.getStringAttribute ("9", "-1");
    // A group list of "-1", given or defaulted, is not stored. Any other list is stored even when
    // the control has no code.
    if (groups != "-1")
        propertiesOf (control).set ("9", groups);
    // A negative code binds nothing; web addresses come only from the root's "website".
    if (code < 0)
        return;
    propertiesOf (control).set ("2", code);
    if (auto* keyboard = as<CPlayerKeyboard> (control))
        keyboard->setMidiChannel (juce::jlimit (1, 16, code));
}

void CPlayerGUI::applyFrameCountAttribute (juce::Component& control, const juce::XmlElement& element)
{
    const int frames = LayoutAttributes::intAttribute (element, "11", 0);
    // A count of 0, or an absent attribute, leaves the frame count as the control set it.
    if (frames == 0)
        return;
    if (auto* vu = as<RVUMeter> (control))
        vu->setNumFrames (frames);
    else if (auto* knob = as<CKnob> (control))
        knob->setNumFrames (frames);
    propertiesOf (control).set ("11", frames);
}

void CPlayerGUI::fillComboItems (juce::ComboBox& comboBox, const juce::XmlElement& element)
{
    // The binding is applied here, before buildLayout's own pass, so that the code is known.
    // Setting it again later stores the same values.
    applyBindingAttributes (comboBox, element);
    const auto* code = comboBox.getProperties().getVarPointer ("2");
    // With no code, the box stays empty.
    if (code == nullptr)
        return;
    const juce::StringArray items = ControlCodes::comboItems (static_cast<int> (*code));
    for (int i = 0; i < items.size(); ++i)
        comboBox.addItem (items[i], i + 1);
}
