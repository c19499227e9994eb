#include <gtest/gtest.h>

#include "CLookAndFeel.h"
#include "GuiTestSupport.h"
#include "WidgetTestSupport.h"

namespace
{
const juce::Colour background = juce::Colours::white;
const juce::Colour outline{0xff000080};
const juce::Colour button{0xff3070ff};
const juce::Colour arrow{0xffff0000};

class LookAndFeelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        box.setColour (juce::ComboBox::backgroundColourId, background);
        box.setColour (juce::ComboBox::outlineColourId, outline);
        box.setColour (juce::ComboBox::buttonColourId, button);
        box.setColour (juce::ComboBox::arrowColourId, arrow);
        box.setColour (juce::ComboBox::focusedOutlineColourId, juce::Colours::lime);
        box.setSize (100, 20);
    }

    // The box drawn by the look and feel into a 100 x 20 picture, its button at (80, 0, 20, 20).
    juce::Image drawBox (bool buttonDown = false)
    {
        juce::Image image (juce::Image::ARGB, 100, 20, true);
        juce::Graphics g (image);
        lookAndFeel.drawComboBox (g, 100, 20, buttonDown, 80, 0, 20, 20, box);
        return image;
    }

    // Pixels of the button area that are neither background nor outline.
    static juce::Rectangle<int> markedInButton (const juce::Image& image, int top, int bottom)
    {
        juce::Rectangle<int> marked;
        bool any = false;
        for (int y = top; y <= bottom; ++y)
            for (int x = 80; x < 99; ++x)
                if (image.getPixelAt (x, y) != background)
                {
                    const juce::Rectangle<int> pixel (x, y, 1, 1);
                    marked = any ? marked.getUnion (pixel) : pixel;
                    any = true;
                }
        return marked;
    }

    static int countPixels (const juce::Image& image, juce::Colour colour)
    {
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) == colour)
                    ++count;
        return count;
    }

    // First: the members below already ask the desktop for colours.
    struct Gui
    {
        Gui() { ensureGui(); }
    } gui;
    CLookAndFeel lookAndFeel;
    juce::ComboBox box;
};
} // namespace

TEST_F (LookAndFeelTest, FourColoursDifferFromTheV3Look)
{
    const std::pair<int, juce::uint32> colours[] = {
        {juce::TextButton::buttonColourId, 0xfffffafa},
        {juce::ScrollBar::thumbColourId, 0xffd3d3d3},
        {juce::ProgressBar::backgroundColourId, 0xff00ffff},
        {juce::ProgressBar::foregroundColourId, 0xff87ceeb},
    };
    juce::LookAndFeel_V3 plain;
    for (const auto& [id, argb] : colours)
        EXPECT_EQ (lookAndFeel.findColour (id).getARGB(), argb) << std::hex << id;
    // The rest is V3's.
    for (const int id : {static_cast<int> (juce::ComboBox::backgroundColourId),
                         static_cast<int> (juce::PopupMenu::backgroundColourId),
                         static_cast<int> (juce::Slider::thumbColourId),
                         static_cast<int> (juce::TextButton::textColourOffId)})
        EXPECT_EQ (lookAndFeel.findColour (id), plain.findColour (id)) << std::hex << id;
}

TEST_F (LookAndFeelTest, MenusUseAFifteenPixelPlainFontAndALightGreyBar)
{
    const auto font = lookAndFeel.getPopupMenuFont();
    EXPECT_EQ (font.getHeight(), 15.0f);
    EXPECT_EQ (font.getStyleFlags(), juce::Font::plain);

    juce::MenuBarComponent menuBar;
    for (const bool mouseOver : {false, true})
    {
        juce::Image image (juce::Image::ARGB, 120, 24, true);
        {
            juce::Graphics g (image);
            lookAndFeel.drawMenuBarBackground (g, 120, 24, mouseOver, menuBar);
        }
        EXPECT_EQ (countPixels (image, juce::Colour (0xffd3d3d3)), 120 * 24) << mouseOver;
    }
}

TEST_F (LookAndFeelTest, ToolbarsGetNoBackground)
{
    juce::Toolbar toolbar;
    const auto before = juce::Colour (0xff123456);
    auto image = solidImage (80, 30, before);
    {
        juce::Graphics g (image);
        lookAndFeel.paintToolbarBackground (g, 80, 30, toolbar);
    }
    EXPECT_EQ (countPixels (image, before), 80 * 30);
}

TEST_F (LookAndFeelTest, ButtonBaseColourScalesSaturationByFocusAndStandsOffWhenDown)
{
    struct Case
    {
        float saturation;
        bool focus;
        float expected;
    };
    const Case cases[] = {
        {0.5f, false, 0.45f}, {0.5f, true, 0.65f}, {0.9f, true, 1.0f},
        {0.0f, true, 0.0f},   {1.0f, false, 0.9f},
    };
    for (const auto& c : cases)
    {
        const auto colour = juce::Colour::fromHSV (0.6f, c.saturation, 0.7f, 1.0f);
        const auto base = CLookAndFeel::createButtonBaseColour (colour, c.focus, false);
        EXPECT_NEAR (base.getSaturation(), c.expected, 0.01f) << c.saturation << " " << c.focus;
        EXPECT_NEAR (base.getHue(), c.saturation > 0.0f ? 0.6f : base.getHue(), 0.01f);

        // Down: a fifth of the way to white or black, whichever stands off the colour.
        const auto down = CLookAndFeel::createButtonBaseColour (colour, c.focus, true);
        const auto towards =
            base.getPerceivedBrightness() >= 0.5f ? juce::Colours::black : juce::Colours::white;
        const auto expected = base.interpolatedWith (towards, 0.2f);
        EXPECT_NEAR (down.getRed(), expected.getRed(), 1) << c.saturation << " " << c.focus;
        EXPECT_NEAR (down.getGreen(), expected.getGreen(), 1) << c.saturation << " " << c.focus;
        EXPECT_NEAR (down.getBlue(), expected.getBlue(), 1) << c.saturation << " " << c.focus;
    }
}

TEST_F (LookAndFeelTest, ComboArrowsPointUpAndDownInTheButton)
{
    // No lozenge (a transparent button), so only the arrows mark the button area.
    box.setColour (juce::ComboBox::buttonColourId, juce::Colours::transparentBlack);
    const auto image = drawBox();

    // Up arrow through (90, 5), (94, 9), (86, 9); down arrow through (90, 15), (94, 11), (86, 11).
    EXPECT_EQ (markedInButton (image, 1, 9), juce::Rectangle<int> (86, 5, 8, 4));
    EXPECT_EQ (markedInButton (image, 10, 18), juce::Rectangle<int> (86, 11, 8, 4));
    for (const auto& [x, y] : {std::pair{89, 8}, {90, 8}, {87, 8}, {89, 11}, {90, 11}, {92, 11}})
        EXPECT_EQ (image.getPixelAt (x, y), arrow) << x << ", " << y;
    // The outline, one pixel, in the outline colour; the rest background.
    EXPECT_EQ (image.getPixelAt (0, 10), outline);
    EXPECT_EQ (image.getPixelAt (99, 10), outline);
    EXPECT_EQ (image.getPixelAt (50, 0), outline);
    EXPECT_EQ (image.getPixelAt (1, 10), background);
    EXPECT_EQ (countPixels (image, outline), 2 * 100 + 2 * 18);
}

TEST_F (LookAndFeelTest, ComboButtonIsAGlassLozengeUnlessItsColourIsTransparent)
{
    const auto withLozenge = drawBox();
    // Left of the arrows, inside the button: lozenge, not background.
    EXPECT_NE (withLozenge.getPixelAt (83, 10), background);
    EXPECT_NE (withLozenge.getPixelAt (96, 3), background);

    // The box draws background, outline, a lozenge inset by its outline thickness, arrows.
    auto reference = [&] (bool down)
    {
        juce::Image image (juce::Image::ARGB, 100, 20, true);
        juce::Graphics g (image);
        g.fillAll (background);
        g.setColour (outline);
        g.drawRect (0, 0, 100, 20, 1);
        const float t = down ? 1.2f : 0.5f;
        const auto base = down ? button.withMultipliedSaturation (0.9f).contrasting (0.2f)
                               : button.withMultipliedSaturation (0.9f);
        juce::LookAndFeel_V2::drawGlassLozenge (g, 80.0f + t, t, 20.0f - 2.0f * t, 20.0f - 2.0f * t, base, t,
                                                -1.0f, true, true, true, true);
        juce::Path arrows;
        arrows.addTriangle (90.0f, 5.0f, 94.0f, 9.0f, 86.0f, 9.0f);
        arrows.addTriangle (90.0f, 15.0f, 94.0f, 11.0f, 86.0f, 11.0f);
        g.setColour (arrow);
        g.fillPath (arrows);
        return image;
    };
    for (const bool down : {false, true})
    {
        const auto drawn = drawBox (down);
        const auto expected = reference (down);
        int differing = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 100; ++x)
                differing += drawn.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << (down ? "down" : "up");
    }

    box.setColour (juce::ComboBox::buttonColourId, juce::Colours::transparentBlack);
    const auto transparent = drawBox();
    EXPECT_EQ (transparent.getPixelAt (83, 10), background);
    EXPECT_EQ (transparent.getPixelAt (96, 3), background);
}

TEST_F (LookAndFeelTest, ADisabledComboShowsAHalfAlphaLozengeAndNoArrows)
{
    auto reference = [&]
    {
        juce::Image image (juce::Image::ARGB, 100, 20, true);
        juce::Graphics g (image);
        g.fillAll (background);
        g.setColour (outline);
        g.drawRect (0, 0, 100, 20, 1);
        const auto base = button.withMultipliedSaturation (0.9f).withAlpha (0.5f);
        juce::LookAndFeel_V2::drawGlassLozenge (g, 80.3f, 0.3f, 19.4f, 19.4f, base, 0.3f, -1.0f, true, true,
                                                true, true);
        return image;
    }();

    box.setEnabled (false);
    const auto disabled = drawBox();
    box.setEnabled (true);

    juce::Component parent; // disabled through a parent alike
    parent.addAndMakeVisible (box);
    parent.setEnabled (false);
    const auto inDisabledParent = drawBox();
    parent.removeChildComponent (&box);

    for (const auto* image : {&disabled, &inDisabledParent})
    {
        EXPECT_EQ (countPixels (*image, arrow), 0);
        int differing = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 100; ++x)
                differing += image->getPixelAt (x, y) != reference.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);
    }
    // Half the alpha: on a transparent background, the lozenge's most opaque pixel (its fill,
    // shine and outline overlap, each at half alpha).
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
    auto mostOpaque = [] (const juce::Image& image)
    {
        int alpha = 0;
        for (int y = 2; y < 18; ++y)
            for (int x = 82; x < 98; ++x)
                alpha = juce::jmax (alpha, static_cast<int> (image.getPixelAt (x, y).getAlpha()));
        return alpha;
    };
    EXPECT_EQ (mostOpaque (drawBox()), 255);
    box.setEnabled (false);
    EXPECT_GE (mostOpaque (drawBox()), 120);
    EXPECT_LE (mostOpaque (drawBox()), 160);
}

TEST_F (LookAndFeelTest, AFocusedComboThickensItsOutlineInTheOutlineColour)
{
    juce::Component window;
    window.setSize (200, 60);
    window.addAndMakeVisible (box);
    box.setTopLeftPosition (10, 10);
    window.addToDesktop (0);
    window.setVisible (true);
    box.grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            box.grabKeyboardFocus();
            return box.hasKeyboardFocus (false);
        }));

    const auto image = drawBox();
    EXPECT_EQ (image.getPixelAt (0, 10), outline);
    EXPECT_EQ (image.getPixelAt (1, 10), outline);
    EXPECT_EQ (image.getPixelAt (2, 10), background);
    EXPECT_EQ (image.getPixelAt (50, 1), outline);
    EXPECT_EQ (countPixels (image, juce::Colours::lime), 0);
    window.removeFromDesktop();
}

TEST_F (LookAndFeelTest, Screenshot)
{
    juce::Component panel;
    panel.setLookAndFeel (&lookAndFeel);
    panel.setSize (360, 160);
    juce::ComboBox plain, painted, disabled;
    for (auto* combo : {&plain, &painted, &disabled})
    {
        combo->addItemList ({"Grand Piano", "Soft Piano", "Felt Piano"}, 1);
        combo->setSelectedId (1, juce::dontSendNotification);
        panel.addAndMakeVisible (combo);
    }
    plain.setBounds (10, 10, 160, 24);
    painted.setBounds (190, 10, 160, 24);
    const juce::Colour paintedBackground{0xff24344d};
    const juce::Colour paintedOutline{0xff8fa3bf};
    const juce::Colour paintedArrow{0xffffa630};
    painted.setColour (juce::ComboBox::backgroundColourId, paintedBackground);
    painted.setColour (juce::ComboBox::textColourId, juce::Colours::white);
    painted.setColour (juce::ComboBox::outlineColourId, paintedOutline);
    painted.setColour (juce::ComboBox::buttonColourId, juce::Colours::transparentBlack);
    painted.setColour (juce::ComboBox::arrowColourId, paintedArrow);
    disabled.setBounds (10, 50, 160, 24);
    disabled.setEnabled (false);

    juce::TextButton text ("Choose folder...");
    text.setBounds (190, 50, 160, 24);
    panel.addAndMakeVisible (text);
    juce::MenuBarComponent menuBar;
    menuBar.setBounds (10, 90, 340, 24);
    panel.addAndMakeVisible (menuBar);
    double progress = 0.5;
    juce::ProgressBar bar (progress);
    bar.setBounds (10, 128, 160, 20);
    panel.addAndMakeVisible (bar);
    juce::ScrollBar scrollBar (false);
    scrollBar.setRangeLimits (0.0, 100.0);
    scrollBar.setCurrentRange (30.0, 40.0); // the thumb in the middle: 64 of 160 from 48
    scrollBar.setBounds (190, 130, 160, 16);
    panel.addAndMakeVisible (scrollBar);

    // At twice the size, as on a high-density screen, so the lozenges show.
    constexpr float scale = 2.0f;
    const juce::Colour sheetColour{0xffe9e9e9};
    auto sheet = solidImage (720, 320, sheetColour);
    {
        juce::Graphics g (sheet);
        g.drawImageAt (panel.createComponentSnapshot (panel.getLocalBounds(), true, scale), 0, 0);
    }
    EXPECT_TRUE (saveScreenshot (sheet, "look-and-feel").existsAsFile());

    // Probes in the panel's pixels, looked up in the sheet: a point, or a small square around it.
    auto sheetPoint = [&] (juce::Component& c, juce::Point<float> inside)
    { return ((c.getPosition().toFloat() + inside) * scale).toInt(); };
    auto around = [&] (juce::Component& c, juce::Point<float> inside)
    { return juce::Rectangle<int> (5, 5).withCentre (sheetPoint (c, inside)); };
    auto sheetArea = [&] (juce::Rectangle<int> area) { return (area.toFloat() * scale).toNearestInt(); };
    auto countNear = [&] (juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        return surveyPixels (sheet, area, [&] (juce::Colour c) { return nearColour (c, colour, tolerance); })
            .count;
    };

    // A combo box's button stands right of its text label, as high as the box; its up arrow's
    // middle lies at (0.5, 0.38) of the button, a lozenge shows left of the arrows.
    auto buttonArea = [] (juce::ComboBox& combo)
    {
        const auto* label = combo.getChildComponent (0);
        return juce::Rectangle<float> (float (label->getRight()), 0.0f,
                                       float (combo.getWidth() - label->getRight()),
                                       float (combo.getHeight()));
    };
    auto upArrow = [&] (juce::ComboBox& combo)
    {
        const auto b = buttonArea (combo);
        return around (combo, {b.getX() + 0.5f * b.getWidth(), b.getY() + 0.38f * b.getHeight()});
    };
    // Left of the arrows at the up arrow's height.
    auto besideArrows = [&] (juce::ComboBox& combo)
    {
        const auto b = buttonArea (combo);
        return around (combo, {b.getX() + 0.15f * b.getWidth(), b.getY() + 0.38f * b.getHeight()});
    };

    // The painted box: its own background, outline and arrows, and no lozenge.
    EXPECT_EQ (countNear (besideArrows (painted), paintedBackground, 2), 25);
    EXPECT_EQ (countNear (upArrow (painted), paintedArrow, 2), 25);
    EXPECT_GT (countNear (sheetArea (painted.getBounds().withWidth (1)), paintedOutline, 2), 40);
    EXPECT_GT (countNear (sheetArea (painted.getBounds()), paintedBackground, 2),
               painted.getWidth() * painted.getHeight() * 4 / 2);
    // The plain box: a lozenge beside its arrows; the disabled one: no arrows.
    const auto plainBackground = plain.findColour (juce::ComboBox::backgroundColourId);
    EXPECT_EQ (countNear (besideArrows (plain), plainBackground, 8), 0);
    // Its arrows, in a colour that lets the lozenge through, darken the lozenge by that colour.
    const auto arrowOverLozenge = meanColour (sheet, besideArrows (plain))
                                      .overlaidWith (plain.findColour (juce::ComboBox::arrowColourId));
    EXPECT_GT (countNear (upArrow (plain), arrowOverLozenge, 16), 0);
    EXPECT_EQ (
        countNear (sheetArea (disabled.getBounds()), disabled.findColour (juce::ComboBox::arrowColourId), 8),
        0);

    // The menu bar: light grey, all of it.
    const auto menuArea = sheetArea (menuBar.getBounds());
    EXPECT_EQ (countNear (menuArea, juce::Colour (0xffd3d3d3), 0),
               menuArea.getWidth() * menuArea.getHeight());

    // The text button, left of its text: near white, and warm as the look's snow white (the
    // framework's own button colour is a cool one).
    const auto buttonFill = meanColour (sheet, around (text, {8.0f, 12.0f}));
    EXPECT_GT (buttonFill.getPerceivedBrightness(), 0.85f) << buttonFill.toDisplayString (true);
    EXPECT_GT (buttonFill.getRed(), buttonFill.getBlue()) << buttonFill.toDisplayString (true);

    // The progress bar: the look's cyan beyond the fill, sky blue in the fill's left half.
    EXPECT_EQ (countNear (around (bar, {150.0f, 10.0f}), juce::Colour (0xff00ffff), 0), 25);
    const auto fill = meanColour (sheet, around (bar, {20.0f, 10.0f}));
    EXPECT_TRUE (nearColour (fill, juce::Colour (0xff87ceeb), 48)) << fill.toDisplayString (true);

    // The scroll bar's thumb, light grey in the middle of the bar; not at its ends.
    EXPECT_EQ (countNear (around (scrollBar, {80.0f, 8.0f}), juce::Colour (0xffd3d3d3), 0), 25);
    EXPECT_EQ (countNear (around (scrollBar, {20.0f, 8.0f}), juce::Colour (0xffd3d3d3), 0), 0);
    panel.setLookAndFeel (nullptr);
}
