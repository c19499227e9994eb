#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <juce_audio_utils/juce_audio_utils.h>

#include "PictureDecoder.h"

class CHLVGUI;
class CPlayerKeyboard;
class MInstrument;
class RFader;
class RLevelMeter;

// The player panel: the controls of an instrument's layout description over its background
// picture. The editor creates one for its whole life and rebuilds it after every load.
//
// A control keeps its layout attributes ("1" .. "11" and the colour keys) as component
// properties of the same names; the editor's handlers read them when the user touches the
// control, so a binding is decided at event time.
//
// Message thread only.
class CPlayerGUI : public juce::Component
{
public:
    // Either may be null; without an editor no listener is registered.
    CPlayerGUI (MInstrument* instrument, CHLVGUI* editor);
    ~CPlayerGUI() override;

    enum class BuildResult
    {
        built,  // the layout's controls are up
        failed, // the layout was refused (its alert is posted); no controls
        busy    // the instrument's structure is locked by a load or a refill: nothing changed
    };

    // Rebuilds the panel from the instrument's layout, picture and colour. The layout text and
    // picture are copied under the engine's structure lock (tried, never waited for) and
    // parsed outside it; a busy lock leaves the panel as it was.
    BuildResult buildLayout();

    juce::Component* createControl (const juce::XmlElement& element);

    // The attribute appliers, in the order buildLayout runs them; each does nothing for kinds
    // its attribute does not shape.
    void applyBoundsAttributes (juce::Component& control, const juce::XmlElement& element, int defaultWidth,
                                int defaultHeight);
    void applyJustificationAttribute (juce::Component& control, const juce::XmlElement& element);
    void applyFontAttributes (juce::Component& control, const juce::XmlElement& element);
    void applyRangeAttribute (juce::Component& control, const juce::XmlElement& element);
    void applyNoteAttribute (juce::Component& control, const juce::XmlElement& element);
    void applyColourAttributes (juce::Component& control, const juce::XmlElement& element);
    void applyTextAttribute (juce::Component& control, const juce::XmlElement& element);
    void applyFlagAttribute (juce::Component& control, const juce::XmlElement& element);
    void applyBindingAttributes (juce::Component& control, const juce::XmlElement& element);
    void applyFrameCountAttribute (juce::Component& control, const juce::XmlElement& element);
    void fillComboItems (juce::ComboBox& comboBox, const juce::XmlElement& element);

    // The first picture of `images` whose tag reads as `id`; null when there is none.
    juce::Image getImage (int id) const;
    void releaseUnusedImages();
    void clearControls();

    void paint (juce::Graphics& g) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}

    // The framework colour ids a layout may set, each by the attribute named id + 100.
    static const std::array<int, 15> colourIds;

    juce::MidiKeyboardState keyboardState;
    juce::OwnedArray<CPlayerKeyboard> keyboards;
    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::Slider> knobs;
    juce::OwnedArray<juce::ComboBox> comboBoxes;
    juce::OwnedArray<juce::Button> buttons;
    juce::OwnedArray<RFader> faders;
    juce::OwnedArray<RLevelMeter> meters;
    juce::Array<juce::Image> images;
    juce::Image backgroundImage;
    juce::String website;
    MInstrument* const instrument;
    CHLVGUI* const editor;

private:
    void addPictures (const juce::XmlElement& imagesElement, PictureDecoder::Budget& budget);

    // What the last build copied of the instrument: paint never reads the engine.
    juce::Colour panelColour{0xffd3d3d3};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPlayerGUI)
};
