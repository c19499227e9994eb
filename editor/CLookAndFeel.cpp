/*
 * Implements the look declared in the header. The constructor sets colours once, and the framework
 * calls the overrides while painting. drawComboBox builds its button colour through
 * createButtonBaseColour, and its outline width and inset depend on focus, press and enabled
 * state.
 */
#include "CLookAndFeel.h"

namespace
{
const juce::Colour lightGrey{0xffd3d3d3};
constexpr float popupMenuFontHeight = 15.0f;
} // namespace

CLookAndFeel::CLookAndFeel()
{
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xfffffafa));
    setColour (juce::ScrollBar::thumbColourId, lightGrey);
    setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xff00ffff));
    setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff87ceeb));
}

CLookAndFeel::~CLookAndFeel() = default;

juce::Font CLookAndFeel::getPopupMenuFont()
{
    return juce::Font (popupMenuFontHeight, juce::Font::plain);
}

void CLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool,
                                          juce::MenuBarComponent&)
{
    g.setColour (lightGrey);
    g.fillRect (0, 0, width, height);
}

// Left empty, so a toolbar shows whatever lies behind it.
void CLookAndFeel::paintToolbarBackground (juce::Graphics&, int, int, juce::Toolbar&) {}

juce::Colour CLookAndFeel::createButtonBaseColour (juce::Colour colour, bool hasFocus, bool isButtonDown)
{
    // A saturation of 0.5 becomes 0.65 with focus and 0.45 without. Pressing then shifts that
    // colour 0.2 toward its contrast.
    const juce::Colour base = colour.withMultipliedSaturation (hasFocus ? 1.3f : 0.9f);
    return isButtonDown ? base.contrasting (0.2f) : base;
}

void CLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX,
                                 int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    // isEnabled also asks the parents.
    const bool enabled = box.isEnabled();

    g.fillAll (box.findColour (juce::ComboBox::backgroundColourId));

    // A layout sets the outline colour; the focus only thickens it.
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    // The border is 2 pixels while an enabled box has focus, and 1 pixel otherwise.
    g.drawRect (0, 0, width, height, enabled && box.hasKeyboardFocus (false) ? 2 : 1);

    // This is the inset of the lozenge on each side: 1.2 while pressed, 0.5 when idle and 0.3 when
    // disabled. The lozenge shrinks by twice that.
    const float outline = enabled ? (isButtonDown ? 1.2f : 0.5f) : 0.3f;
    const juce::Colour buttonColour = box.findColour (juce::ComboBox::buttonColourId);
    const juce::Colour base = createButtonBaseColour (buttonColour, box.hasKeyboardFocus (true), isButtonDown)
                                  .withMultipliedAlpha (enabled ? 1.0f : 0.5f);

    // A layout hides the button by making its colour transparent.
    if (buttonColour.getAlpha() > 0)
        drawGlassLozenge (g, static_cast<float> (buttonX) + outline, static_cast<float> (buttonY) + outline,
                          static_cast<float> (buttonW) - outline * 2.0f,
                          static_cast<float> (buttonH) - outline * 2.0f, base, outline, -1.0f, true, true,
                          true, true);

    // A disabled box shows no arrows.
    if (!enabled)
        return;

    const auto x = static_cast<float> (buttonX);
    const auto y = static_cast<float> (buttonY);
    const auto w = static_cast<float> (buttonW);
    const auto h = static_cast<float> (buttonH);
    juce::Path arrows;
    // Two triangles span 30–70% of the button width. The upper one runs from 25% to 45% of the
    // height and the lower one from 55% to 75%. With a height of 20, the upper triangle runs from
    // y+5 to y+9.
    arrows.addTriangle (x + w * 0.5f, y + h * 0.25f, x + w * 0.7f, y + h * 0.45f, x + w * 0.3f,
                        y + h * 0.45f);
    arrows.addTriangle (x + w * 0.5f, y + h * 0.75f, x + w * 0.7f, y + h * 0.55f, x + w * 0.3f,
                        y + h * 0.55f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.fillPath (arrows);
}
