#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in's look: the framework's V3 look with four colours changed, a 15-pixel popup-menu
// font, a light grey menu bar, the glass-lozenge combo box of the V2 look (its focused outline
// in the outline colour, and no lozenge for a transparent button colour) and no toolbar
// background. Made the framework's default, so the editor, its menus and choosers draw with
// it. Message thread only.
class CLookAndFeel : public juce::LookAndFeel_V3
{
public:
    CLookAndFeel();
    ~CLookAndFeel() override;

    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground (juce::Graphics& g, int width, int height, bool isMouseOverBar,
                                juce::MenuBarComponent& menuBar) override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    void paintToolbarBackground (juce::Graphics& g, int width, int height, juce::Toolbar& toolbar) override;

    // A button's colour: saturation times 1.3 with focus, else times 0.9 (at most 1); when
    // down, that colour contrasting by 0.2.
    static juce::Colour createButtonBaseColour (juce::Colour colour, bool hasFocus, bool isButtonDown);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CLookAndFeel)
};
