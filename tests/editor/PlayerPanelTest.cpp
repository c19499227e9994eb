// The player panel as a layout builds it: the built-in default, every element kind and
// attribute, and hostile layouts through the editor's own door (a loaded instrument).

#include <random>

#include <gtest/gtest.h>

#include "CHLVGUI.h"
#include "CKnob.h"
#include "CPlayerGUI.h"
#include "CPlayerKeyboard.h"
#include "DefaultLayout.h"
#include "EditorRig.h"
#include "LayoutAttributes.h"
#include "LayoutWriter.h"
#include "PictureDecoder.h"
#include "PictureWriter.h"
#include "RFader.h"
#include "RLevelMeter.h"
#include "RVUMeter.h"
#include "WidgetTestSupport.h"

using namespace std::chrono_literals;

namespace
{
// The layout text is built from its byte array and explicit size, so the whole array is kept
// whatever bytes it holds.
const std::string kDefaultLayout (kDefaultLayoutXml, kDefaultLayoutXmlSize);

// A strip of `frames` frames of `side` pixels laid out along one axis, frame i of colour i + 1.
std::vector<uint8_t> strip (int frames, int side, bool vertical)
{
    // A vertical strip stacks its frames downwards, so 10 frames of side 50 give 50 x 500; a
    // horizontal one lines them up, so 3 frames of side 40 give 120 x 40, as the knob strip below
    // uses.
    const int width = vertical ? side : side * frames;
    const int height = vertical ? side * frames : side;
    // Pixels are row-major, and the size is taken as a size_t product so a large strip cannot
    // overflow int.
    std::vector<uint32_t> pixels (size_t (width) * size_t (height));
    // The frame is the coordinate along the strip divided by the side, and it is stored in the low
    // byte of an opaque colour: with side 40, x = 85 is frame 2 and gets 0xff000003.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t (y) * size_t (width) + size_t (x)] =
                0xff000000u | uint32_t ((vertical ? y : x) / side + 1);
    return PictureWriter::png (width, height, pixels);
}

// Reads a property the panel stored on a control under an attribute's name; a name that was never
// set gives a void var, so the casts below read 0, false or an empty string.
juce::var property (const juce::Component& control, const char* name)
{
    return control.getProperties()[name];
}

// Counts the knobs whose dynamic type is Kind, to tell CKnob instances from other sliders.
template <typename Kind>
int countOf (const juce::OwnedArray<juce::Slider>& knobs)
{
    int n = 0;
    for (auto* knob : knobs)
        n += dynamic_cast<Kind*> (knob) != nullptr ? 1 : 0;
    return n;
}

// Opens an editor on an instrument with this layout; the panel, or null when none was built.
struct OpenLayout
{
    // Each OpenLayout owns a fresh rig with one instrument, so every case starts from a new
    // processor and editor; an empty background means no picture is passed.
    explicit OpenLayout (const std::string& layout, const std::vector<uint8_t>& background = {},
                         uint32_t colour = 0xff336699u)
    {
        rig.addInstrument ("Layout.hlx", layout, background, colour);
        rig.createProcessor();
        rig.openEditor();
        // Lets alerts posted while the layout loads appear before a test reads alertTitles.
        pumpMessages (10ms); // posted alerts show
    }

    // Dismissing alerts here keeps one case's alerts from being seen by the next case in the same
    // loop.
    ~OpenLayout() { dismissAlerts(); }

    CPlayerGUI& panel() { return *rig.editor().playerPanel; }

    // As a member, the rig is destroyed only after the destructor's body, so alerts are dismissed
    // while the editor still exists.
    EditorRig rig;
};
} // namespace

TEST (PlayerPanel, DefaultLayoutBuildsTheDefaultPanel)
{
    OpenLayout open (kDefaultLayout);
    auto& panel = open.panel();

    // The default layout fixes the panel at 593 x 242, and the background picture below has the
    // same width.
    EXPECT_EQ (panel.getWidth(), 593);
    EXPECT_EQ (panel.getHeight(), 242);
    ASSERT_EQ (panel.labels.size(), 2);
    ASSERT_EQ (panel.keyboards.size(), 1);
    ASSERT_EQ (panel.knobs.size(), 6);
    // All six default knobs are sliders of another kind; none is a CKnob.
    EXPECT_EQ (countOf<CKnob> (panel.knobs), 0);
    ASSERT_EQ (panel.buttons.size(), 1);
    ASSERT_EQ (panel.meters.size(), 2);
    EXPECT_TRUE (panel.images.isEmpty());
    EXPECT_TRUE (panel.backgroundImage.isValid());
    EXPECT_EQ (panel.backgroundImage.getWidth(), 593);

    // Both labels share every attribute except "2", which runs 1 and 2 in layout order.
    for (int i = 0; i < 2; ++i)
    {
        const auto& label = *panel.labels[i];
        EXPECT_EQ (static_cast<int> (property (label, "2")), i + 1);
        EXPECT_EQ (static_cast<int> (property (label, "5")), 0);
        EXPECT_EQ (property (label, "8").toString(), "");
        // A colour attribute reads back as an eight-digit hex string, here opaque white, agreeing
        // with the text colour checked below.
        EXPECT_EQ (property (label, "16777957").toString(), "ffffffff");
        EXPECT_FALSE (static_cast<bool> (property (label, "3")));
        EXPECT_EQ (property (label, "6").toString(), "<Sans-Serif>");
        EXPECT_EQ (static_cast<double> (property (label, "7")), 12.0);
        EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colours::white);
    }
    EXPECT_EQ (panel.labels[0]->getBounds(), juce::Rectangle<int> (173, 62, 286, 21));

    const auto& keyboard = *panel.keyboards[0];
    EXPECT_EQ (keyboard.getRangeStart(), 36);
    EXPECT_EQ (keyboard.getRangeEnd(), 95);
    // Notes 36 to 95 span five octaves, which hold 35 white keys, so each key is 574 / 35, about
    // 16.4 pixels wide.
    EXPECT_NEAR (keyboard.getKeyWidth(), 574.0f / 35.0f, 1e-4f);

    // The expected "2" values of the six knobs, in layout order.
    const int codes[] = {101, 102, 103, 104, 2, 3};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (static_cast<int> (property (*panel.knobs[i], "2")), codes[i]);
        EXPECT_EQ (panel.knobs[i]->findColour (juce::Slider::rotarySliderOutlineColourId).getARGB(),
                   0x66dfc4c4u);
    }

    // The single default button is an image button whose 17 x 17 picture is smaller than its 24 x
    // 22 bounds.
    auto* button = dynamic_cast<juce::ImageButton*> (panel.buttons[0]);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getNormalImage().getWidth(), 17);
    EXPECT_EQ (button->getNormalImage().getHeight(), 17);
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (471, 82, 24, 22));
    EXPECT_EQ (static_cast<int> (property (*button, "2")), 9);

    for (auto* meter : panel.meters)
    {
        EXPECT_EQ (meter->getWidth(), 2);
        EXPECT_EQ (meter->getHeight(), 14);
    }
    EXPECT_EQ (static_cast<int> (property (*panel.meters[1], "2")), 2);
}

// Exercises each element kind in turn; element names are given in mixed case ("Knob", "knob",
// "KEYBOARD", "vu"), and each still builds its control.
TEST (PlayerPanel, EveryElementKindTakesItsAttributes)
{
    LayoutWriter layout;
    layout.rootAttributes = {{"website", "https://example.org/kit"}};
    // Pictures are keyed by id, and controls name them through their "1" attribute; the last entry
    // repeats "3".
    layout.elements.push_back (LayoutWriter::images ({
        LayoutWriter::picture ("3", strip (3, 40, false)),                          // 120 x 40 knob strip
        LayoutWriter::picture ("4", PictureWriter::solidPng (40, 20, 0xff0000ffu)), // button
        LayoutWriter::picture ("5", PictureWriter::solidPng (20, 10, 0xffff0000u)), // fader handle
        LayoutWriter::picture ("6", PictureWriter::solidPng (10, 40, 0xff00ff00u)), // meter
        LayoutWriter::picture ("7", strip (10, 50, true)),                          // 50 x 500 VU strip
        LayoutWriter::picture ("8", PictureWriter::solidPng (4, 4, 0xffffffffu)),   // named by nothing
        LayoutWriter::picture ("3", PictureWriter::solidPng (9, 9, 0xff123456u)),   // a second "3": unused
    }));
    layout.add ("Label", {{"x", "10"},
                          {"y", "20"},
                          {"width", "100"},
                          {"height", "30"},
                          {"5", "36"},
                          {"6", "Serif"},
                          {"7", "14"},
                          {"8", "Hello"},
                          {"2", "4"},
                          {"16777957", "ff00ff00"}});
    // This keyboard sets no x or height, and it comes out at x 0 and 50 high; the "2" of 17 is
    // read back below as MIDI channel 16.
    layout.add (
        "KEYBOARD",
        {{"y", "200"}, {"width", "300"}, {"4", "48,72"}, {"2", "17"}, {"3", "0"}, {"16797796", "ffeeeeee"}});
    // Naming the 120 x 40 strip with "11" of 4 gives a CKnob of 4 frames, each 120 / 4 = 30 wide
    // and 40 high, which is its size below.
    layout.add ("Knob", {{"x", "5"}, {"y", "5"}, {"1", "3"}, {"2", "2"}, {"11", "4"}});
    // Without a picture this knob stays a plain rotary slider, and its colour "00ff0000" reads
    // back as "ff0000".
    layout.add ("knob", {{"x", "10"}, {"2", "3"}, {"9", "5"}, {"16782197", "00ff0000"}});
    // The three items come from the panel, not from the layout, which gives only size and colours.
    layout.add ("Combo", {{"width", "80"}, {"height", "20"}, {"2", "3"}, {"16780132", "ff202020"}});
    // The three buttons become a text button from "8", an image button from the 40-wide picture
    // "4" (its normal image is 20 wide), and a toggle whose "10" of 0 reads back as 60.
    layout.add ("Button", {{"8", "Go"}, {"2", "5"}});
    layout.add ("Button", {{"1", "4"}, {"2", "9"}});
    layout.add ("Button", {{"2", "10"}, {"10", "0"}, {"3", "1"}});
    // A "3" of 1 leaves this fader horizontal, and it takes the 20-wide handle picture "5".
    layout.add ("fader",
                {{"1", "5"}, {"3", "1"}, {"2", "100"}, {"9", "5"}, {"width", "120"}, {"height", "10"}});
    // The range "-60,6" becomes the meter's minimum and maximum, and "3" of "y" turns on LED mode.
    layout.add ("meter", {{"1", "6"}, {"4", "-60,6"}, {"3", "y"}, {"2", "33"}});
    // The 50 x 500 strip cut into "11" = 5 frames gives a meter 50 wide and 500 / 5 = 100 high.
    layout.add ("vu", {{"1", "7"}, {"11", "5"}, {"2", "34"}});
    // A vu naming no picture falls back to a built-in strip of 60 frames, 100 wide, with "1" read
    // as -1.
    layout.add ("vu", {{"2", "34"}});
    layout.add ("Slider", {{"2", "2"}});
    OpenLayout open (layout.text());
    auto& panel = open.panel();

    // The root gives no width or height, so the panel takes 600 x 250.
    EXPECT_EQ (panel.getWidth(), 600);
    EXPECT_EQ (panel.getHeight(), 250);
    EXPECT_EQ (panel.website, "https://example.org/kit");

    const auto& label = *panel.labels[0];
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (10, 20, 100, 30));
    // The justification flags are the "5" value written in the layout.
    EXPECT_EQ (label.getJustificationType().getFlags(), 36);
    EXPECT_EQ (label.getText(), "Hello");
    EXPECT_EQ (label.getFont().getTypefaceName(), "Serif");
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 14.0f);
    EXPECT_EQ (label.findColour (juce::Label::textColourId).getARGB(), 0xff00ff00u);

    const auto& keyboard = *panel.keyboards[0];
    EXPECT_EQ (keyboard.getBounds(), juce::Rectangle<int> (0, 200, 300, 50));
    EXPECT_EQ (keyboard.getRangeStart(), 48);
    EXPECT_EQ (keyboard.getRangeEnd(), 72);
    EXPECT_EQ (keyboard.getMidiChannel(), 16);
    EXPECT_FALSE (keyboard.getShowCLabels());
    EXPECT_EQ (property (keyboard, "4").toString(), "48,72");

    auto* knob = dynamic_cast<CKnob*> (panel.knobs[0]);
    ASSERT_NE (knob, nullptr);
    EXPECT_EQ (knob->getNumFrames(), 4);
    EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (5, 5, 30, 40));
    EXPECT_EQ (static_cast<int> (property (*knob, "1")), 3);
    EXPECT_EQ (static_cast<int> (property (*knob, "11")), 4);
    EXPECT_EQ (dynamic_cast<CKnob*> (panel.knobs[1]), nullptr);
    EXPECT_EQ (property (*panel.knobs[1], "9").toString(), "5");
    EXPECT_EQ (property (*panel.knobs[1], "16782197").toString(), "ff0000");
    EXPECT_EQ (panel.knobs[1]->getSliderStyle(), juce::Slider::RotaryVerticalDrag);

    const auto& combo = *panel.comboBoxes[0];
    ASSERT_EQ (combo.getNumItems(), 3);
    EXPECT_EQ (combo.getItemText (0), "Poly");
    EXPECT_EQ (combo.getItemId (2), 3);
    EXPECT_EQ (combo.getSelectedId(), 1); // the refresh shows the engine's play mode, Poly
    EXPECT_EQ (combo.getBounds(), juce::Rectangle<int> (0, 0, 80, 20));

    ASSERT_EQ (panel.buttons.size(), 3);
    EXPECT_NE (dynamic_cast<juce::TextButton*> (panel.buttons[0]), nullptr);
    EXPECT_EQ (panel.buttons[0]->getButtonText(), "Go");
    auto* imageButton = dynamic_cast<juce::ImageButton*> (panel.buttons[1]);
    ASSERT_NE (imageButton, nullptr);
    EXPECT_EQ (imageButton->getNormalImage().getWidth(), 20);
    EXPECT_EQ (static_cast<int> (property (*panel.buttons[2], "10")), 60);
    EXPECT_TRUE (panel.buttons[2]->getClickingTogglesState());

    const auto& fader = *panel.faders[0];
    EXPECT_FALSE (fader.isVertical());
    EXPECT_EQ (fader.getImage().getWidth(), 20);
    EXPECT_EQ (property (fader, "9").toString(), "5");

    auto& meter = *panel.meters[0];
    EXPECT_EQ (meter.getMinimum(), -60.0f);
    EXPECT_EQ (meter.getMaximum(), 6.0f);
    EXPECT_TRUE (meter.isLedMode());
    EXPECT_EQ (meter.getImage().getWidth(), 10);
    // Without "width" and "height" a meter takes the common 50 x 50, whatever its picture.
    EXPECT_EQ (meter.getBounds(), juce::Rectangle<int> (0, 0, 50, 50));
    auto* vu = dynamic_cast<RVUMeter*> (panel.meters[1]);
    ASSERT_NE (vu, nullptr);
    EXPECT_EQ (vu->getNumFrames(), 5);
    EXPECT_EQ (vu->getWidth(), 50);
    EXPECT_EQ (vu->getHeight(), 100);
    auto* builtInVu = dynamic_cast<RVUMeter*> (panel.meters[2]);
    ASSERT_NE (builtInVu, nullptr);
    EXPECT_EQ (builtInVu->getNumFrames(), 60);
    EXPECT_EQ (builtInVu->getImage().getWidth(), 100);
    EXPECT_EQ (static_cast<int> (property (*builtInVu, "1")), -1);

    // Only pictures that a knob, button, meter or fader names stay; of two "3", the first is
    // the one controls get.
    juce::StringArray kept;
    // Each kept image carries its id from the Images block in its "path" property.
    for (const auto& image : panel.images)
        kept.add (image.getProperties()->getWithDefault ("path", {}).toString());
    EXPECT_EQ (kept, juce::StringArray ({"3", "4", "5", "6", "7", "3"}));
    // Id 3 resolves to the 120-wide strip, the first "3", not the 9 x 9 picture.
    EXPECT_EQ (panel.getImage (3).getWidth(), 120);
}

TEST (PlayerPanel, PanelColourFillsAndSetsTheMenuHighlight)
{
    // A background whose left half is opaque and right half clear: the panel's colour shows
    // through on the right.
    constexpr int width = 20, height = 10;
    // The left half is this opaque colour; the right half stays zero, which is fully transparent.
    const juce::Colour picture{0xff2040a0};
    std::vector<uint32_t> pixels (size_t (width * height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            pixels[size_t (y * width + x)] = picture.getARGB();
    const auto background = PictureWriter::png (width, height, pixels);
    const juce::Rectangle<int> left (0, 0, width / 2, height), right (width / 2, 0, width / 2, height);

    // A LookAndFeel_V3 that nothing changes, the reference for the menu colours a transparent
    // panel colour must leave alone.
    const juce::LookAndFeel_V3 untouched;
    // A light grey whose perceived brightness is above 0.5, a darker blue below it, and a red with
    // zero alpha.
    const uint32_t colours[] = {0xffd3d3d3u, 0xff336699u, 0x00ff0000u};
    for (const uint32_t argb : colours)
    {
        const juce::Colour colour (argb);
        SCOPED_TRACE (colour.toDisplayString (true));
        // The layout gives only the size, so the panel draws nothing but its colour and the
        // background.
        OpenLayout open ("<Player width=\"20\" height=\"10\"/>", background, argb);
        // Drawn over a sheet of a colour of its own, which shows wherever the panel draws nothing.
        const juce::Colour sheet{0xffff00ff};
        auto shot = solidImage (width, height, sheet);
        {
            juce::Graphics g (shot);
            // Paints the panel and its children into the shot over the magenta sheet, without
            // ignoring alpha.
            open.panel().paintEntireComponent (g, false);
        }
        // Counts the pixels in an area within 1 of the expected colour; this lambda hides the
        // file's countOf template inside the loop.
        auto countOf = [&] (juce::Rectangle<int> area, juce::Colour expected) {
            return surveyPixels (shot, area, [&] (juce::Colour c) { return nearColour (c, expected, 1); })
                .count;
        };
        // All 20 * 10 / 2 = 100 pixels of the left half show the picture.
        EXPECT_EQ (countOf (left, picture), width * height / 2);
        // A colour without alpha fills nothing.
        const auto expectedRight = colour.getAlpha() == 0 ? sheet : colour;
        EXPECT_EQ (countOf (right, expectedRight), width * height / 2);

        // The menu colours live on the default look-and-feel, which is global, so they show what
        // the panel just built has set.
        auto& menus = juce::LookAndFeel::getDefaultLookAndFeel();
        const auto highlight = menus.findColour (juce::PopupMenu::highlightedBackgroundColourId);
        const auto highlightText = menus.findColour (juce::PopupMenu::highlightedTextColourId);
        if (colour.getAlpha() == 0)
        {
            EXPECT_EQ (highlight, untouched.findColour (juce::PopupMenu::highlightedBackgroundColourId));
            EXPECT_EQ (highlightText, untouched.findColour (juce::PopupMenu::highlightedTextColourId));
        }
        else
        {
            EXPECT_EQ (highlight, colour);
            EXPECT_EQ (highlightText,
                       colour.getPerceivedBrightness() >= 0.5f ? juce::Colours::black : juce::Colours::white);
        }
    }
}

//==================================================================================================
// Hostile layouts: each builds within the limits or is refused with its alert, never a crash.

namespace
{
// One hostile layout: its text, the alert title it must raise, and an optional check on the built
// panel.
struct HostileCase
{
    const char* name;
    std::function<std::string()> layout;
    // An empty title means the layout must build silently and within the limits.
    const char* alert; // the alert's title, or "" for none
    std::function<void (CPlayerGUI&)> check;
};

std::string repeated (const std::string& piece, size_t times)
{
    std::string out;
    // Reserving the full size up front avoids repeated regrowth when building the tens of
    // megabytes some cases need.
    out.reserve (piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Checks the root side, every child's position and size, each picture's pixel count and the total
// pixels of all kept pictures against their limits; only the width is checked to be at least 1.
void expectWithinLimits (CPlayerGUI& panel)
{
    EXPECT_LE (panel.getWidth(), LayoutAttributes::kMaxRootSide);
    EXPECT_LE (panel.getHeight(), LayoutAttributes::kMaxRootSide);
    EXPECT_GE (panel.getWidth(), 1);
    // A 64-bit sum, since one 4096 x 4096 picture is 16,777,216 pixels, so 128 of them would
    // already pass the int range.
    int64_t pixels = 0;
    for (auto* child : panel.getChildren())
    {
        const auto b = child->getBounds();
        EXPECT_LE (std::abs (b.getX()), LayoutAttributes::kMaxPosition);
        EXPECT_LE (std::abs (b.getY()), LayoutAttributes::kMaxPosition);
        EXPECT_LE (b.getWidth(), LayoutAttributes::kMaxSize);
        EXPECT_LE (b.getHeight(), LayoutAttributes::kMaxSize);
    }
    for (const auto& image : panel.images)
    {
        EXPECT_LE (int64_t (image.getWidth()) * image.getHeight(), PictureDecoder::kMaxPixels);
        pixels += int64_t (image.getWidth()) * image.getHeight();
    }
    EXPECT_LE (pixels, PictureDecoder::kMaxPixelsPerBuild);
}

// One knob per id, so every picture is named by a control.
std::string knobsNaming (const std::vector<std::string>& ids)
{
    std::string out;
    for (const auto& id : ids)
        out += "<knob 1=\"" + id + "\"/>";
    return out;
}

std::vector<uint8_t> gifBytes()
{
    // GIF89a, 1 x 1, declaring the largest logical screen.
    return {'G', 'I', 'F', '8', '9', 'a', 0xff, 0xff, 0xff, 0xff, 0,    0, 0, 0x2c, 0,
            0,   0,   0,   1,   0,   1,   0,    0,    2,    2,    0x44, 1, 0, 0x3b};
}
} // namespace

TEST (PlayerPanel, HostileLayoutsBuildWithinLimitsOrShowTheirAlert)
{
    const std::vector<HostileCase> cases = {
        {"empty text", [] { return std::string(); }, "Layout XML Format Error", nullptr},
        {"malformed", [] { return std::string ("<Player><knob x=\"1\"></Player>"); },
         "Layout XML Format Error", nullptr},
        {"root Panel", [] { return std::string ("<Panel/>"); }, "Halvane", nullptr},
        {"doctype", [] { return std::string ("<!DOCTYPE p [<!ENTITY a \"aaaa\">]><Player/>"); },
         "Layout XML Format Error", nullptr},
        {"deep nesting",
         [] { return "<Player>" + repeated ("<a>", 100'000) + repeated ("</a>", 100'000) + "</Player>"; },
         "Layout XML Format Error", nullptr},
        {"48 MB of elements", [] { return "<Player>" + repeated ("<a/>", 12'000'000) + "</Player>"; },
         "Layout XML Format Error", nullptr},
        {"missing picture",
         [] { return std::string ("<Player><knob 1=\"7\"/><fader 1=\"7\"/><meter 1=\"7\"/></Player>"); }, "",
         [] (CPlayerGUI& panel)
         {
             // A knob naming a missing picture is still a CKnob, with no valid image, while the
             // fader and the meter fall back to built-in pictures.
             auto* knob = dynamic_cast<CKnob*> (panel.knobs[0]);
             ASSERT_NE (knob, nullptr);
             EXPECT_FALSE (knob->getImage().isValid());
             EXPECT_EQ (panel.faders[0]->getImage().getWidth(), 31); // the built-in handle
             EXPECT_EQ (panel.meters[0]->getImage().getWidth(), 2);
         }},
        {"lying base64 size",
         [] {
             // The size written before the dot claims far more bytes than the four characters
             // after it; no picture results.
             return std::string ("<Player><Images><1>999999999999.AAAA</1></Images><knob 1=\"1\"/></Player>");
         },
         "", [] (CPlayerGUI& panel) { EXPECT_TRUE (panel.images.isEmpty()); }},
        {"a GIF",
         []
         {
             // A GIF, however well formed, leaves no picture in the panel.
             return "<Player><Images><1>" + LayoutWriter::base64 (gifBytes()) +
                    "</1></Images><knob 1=\"1\"/></Player>";
         },
         "", [] (CPlayerGUI& panel) { EXPECT_TRUE (panel.images.isEmpty()); }},
        {"10,000 knobs", [] { return "<Player>" + repeated ("<knob/>", 10'000) + "</Player>"; }, "",
         [] (CPlayerGUI& panel) { EXPECT_EQ (panel.knobs.size(), LayoutAttributes::kMaxControls); }},
        {"huge numbers",
         []
         {
             // Values far out of range are clamped, not wrapped: x = 4294967297 is 2^32 + 1 and
             // comes out as kMaxPosition rather than 1, the height of -5 becomes 1, and a label
             // size of "nan" gives 12.
             return std::string (
                 "<Player width=\"1000000000\" height=\"-5\"><knob x=\"4294967297\" y=\"-2147483649\" "
                 "width=\"99999999999\" height=\"-3\"/><Label 7=\"nan\" 5=\"99999999999\"/></Player>");
         },
         "",
         [] (CPlayerGUI& panel)
         {
             EXPECT_EQ (panel.getWidth(), LayoutAttributes::kMaxRootSide);
             EXPECT_EQ (panel.getHeight(), 1);
             EXPECT_EQ (panel.knobs[0]->getX(), LayoutAttributes::kMaxPosition);
             EXPECT_EQ (panel.knobs[0]->getY(), -LayoutAttributes::kMaxPosition);
             EXPECT_EQ (static_cast<double> (panel.labels[0]->getProperties()["7"]), 12.0);
         }},
        {"40 MiB label text",
         [] { return "<Player><Label 8=\"" + std::string (40u << 20, 'x') + "\"/></Player>"; }, "",
         [] (CPlayerGUI& panel)
         { EXPECT_EQ (panel.labels[0]->getText().length(), LayoutAttributes::kMaxTextCharacters); }},
        {"odd meters and keyboards",
         []
         {
             // Covers a frame count far beyond the picture's 20 rows, a reversed and an empty
             // meter range, keyboard ranges of one black key and of reversed ends, and an
             // oversized button value.
             return "<Player><Images><1>" +
                    LayoutWriter::base64 (PictureWriter::solidPng (60, 20, 0xff00ff00u)) +
                    "</1></Images><vu 1=\"1\" 11=\"1000\"/><vu 1=\"1\" 4=\"10,-20\"/><meter 4=\"0,0\"/>"
                    "<keyboard 4=\"61,61\"/><keyboard 4=\"95,36\"/><Button 2=\"10\" 10=\"300\"/></Player>";
         },
         "",
         [] (CPlayerGUI& panel)
         {
             auto* vu = dynamic_cast<RVUMeter*> (panel.meters[0]);
             ASSERT_NE (vu, nullptr);
             EXPECT_GE (vu->getNumFrames(), 1);
             EXPECT_GE (vu->getHeight(), 1);
             EXPECT_LT (panel.meters[1]->getMinimum(), panel.meters[1]->getMaximum());
             EXPECT_LT (panel.meters[2]->getMinimum(), panel.meters[2]->getMaximum());
             EXPECT_EQ (panel.keyboards[0]->getRangeStart(), 0); // no white key: not applied
             EXPECT_EQ (panel.keyboards[0]->getRangeEnd(), 127);
             // The reversed pair "95,36" is taken as 36 to 95.
             EXPECT_EQ (panel.keyboards[1]->getRangeStart(), 36);
             EXPECT_EQ (panel.keyboards[1]->getRangeEnd(), 95);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OpenLayout open (c.layout());
        const auto alerts = alertTitles();
        // A refused layout must raise its alert and leave the panel with no children.
        if (*c.alert != '\0')
        {
            EXPECT_TRUE (alerts.contains (c.alert)) << alerts.joinIntoString (", ");
            EXPECT_TRUE (open.panel().getChildren().isEmpty());
        }
        else
        {
            EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString (", ");
            // An accepted layout must raise no alert and stay within every limit before its own
            // check runs.
            expectWithinLimits (open.panel());
            if (c.check)
                c.check (open.panel());
        }
    }
}

// Each picture is 4096 x 4096, and only four of the 300 are kept, so the per-build budget is
// exhausted before a fifth.
TEST (PlayerPanel, ThreeHundredGiantPicturesKeepFourWithinTheBudget)
{
    // One encoded picture is reused under all 300 ids.
    const std::string picture = LayoutWriter::base64 (PictureWriter::solidPng (4096, 4096, 0xff204060u));
    std::string layout = "<Player><Images>";
    std::vector<std::string> ids;
    for (int id = 1; id <= 300; ++id)
    {
        ids.push_back (std::to_string (id));
        layout += "<" + ids.back() + ">" + picture + "</" + ids.back() + ">";
    }
    layout += "</Images>" + knobsNaming (ids) + "</Player>";

    OpenLayout open (layout);
    EXPECT_EQ (open.panel().images.size(), 4);
    expectWithinLimits (open.panel());
}

TEST (PlayerPanel, FortyMebibytesOfRandomPicturesBuildNothingAndEnd)
{
    // A fixed seed makes the random bytes the same on every run.
    std::mt19937 random (7);
    std::string layout = "<Player><Images>";
    std::vector<std::string> ids;
    std::vector<uint8_t> bytes (64 * 1024);
    // Adds 64 KiB blocks until the layout reaches 40 MiB; each block is about 87,400 base64
    // characters, so roughly 480 pictures.
    for (int id = 1; layout.size() < (40u << 20); ++id)
    {
        for (auto& b : bytes)
            b = uint8_t (random());
        // Some start like a PNG, to go past the signature check.
        if (id % 2 == 0)
            std::copy_n ("\x89PNG\r\n\x1a\n", 8, bytes.begin());
        ids.push_back (std::to_string (id));
        layout += "<" + ids.back() + ">" + LayoutWriter::base64 (bytes) + "</" + ids.back() + ">";
    }
    layout += "</Images>" + knobsNaming (ids) + "</Player>";

    OpenLayout open (layout);
    // None of the random blocks decodes to a picture, even those with a PNG signature.
    EXPECT_TRUE (open.panel().images.isEmpty());
    // Every id's knob is still built though none finds its picture.
    EXPECT_EQ (open.panel().knobs.size(), int (ids.size()));
}
