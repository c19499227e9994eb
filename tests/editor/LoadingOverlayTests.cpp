#include <memory>

#include <gtest/gtest.h>

#include "CLoadingComponent.h"
#include "CLookAndFeel.h"
#include "GuiTestSupport.h"
#include "WidgetTestSupport.h"

namespace
{
class LoadingOverlayTest : public ::testing::Test
{
protected:
    void SetUp() override { ensureGui(); }

    // The overlay on screen in a window of its own.
    void putOnDesktop (CLoadingComponent& overlay)
    {
        overlay.setSize (600, 250);
        overlay.addToDesktop (0);
        overlay.setVisible (true);
        ASSERT_TRUE (pumpUntil ([&] { return overlay.getSpinner().isShowing(); }));
    }

    static bool hasPetal (CSpinner& spinner)
    {
        for (auto* child : spinner.getChildren())
            if (dynamic_cast<CSpinner::ProgressPetal*> (child) != nullptr)
                return true;
        return false;
    }
};
} // namespace

TEST_F (LoadingOverlayTest, ANewOverlayIsAGreySheetWithABusyBarAHintAndASpinner)
{
    CLoadingComponent overlay;
    EXPECT_FALSE (overlay.isOpaque());
    EXPECT_EQ (overlay.progress, -1.0);
    EXPECT_EQ (overlay.getBackgroundColour(), juce::Colour (0xffd3d3d3));

    ASSERT_EQ (overlay.getNumChildComponents(), 3);
    EXPECT_EQ (overlay.getChildComponent (0), &overlay.getProgressBar());
    EXPECT_EQ (overlay.getChildComponent (1), &overlay.getHintLabel());
    EXPECT_EQ (overlay.getChildComponent (2), &overlay.getSpinner());
    for (auto* child : overlay.getChildren())
        EXPECT_TRUE (child->isVisible());

    auto& hint = overlay.getHintLabel();
    EXPECT_EQ (hint.getName(), "Hint");
    EXPECT_EQ (hint.getText(), "Please wait...");
    EXPECT_EQ (hint.getJustificationType(), juce::Justification::centred);
    // Label and bar keep the look and feel's colours until a colour is set.
    EXPECT_FALSE (hint.isColourSpecified (juce::Label::textColourId));
    EXPECT_FALSE (overlay.getProgressBar().isColourSpecified (juce::ProgressBar::foregroundColourId));
    EXPECT_FALSE (overlay.getProgressBar().isColourSpecified (juce::ProgressBar::backgroundColourId));

    overlay.setSize (40, 30);
    EXPECT_EQ (snapshotOf (overlay).getPixelAt (0, 0), juce::Colour (0xffd3d3d3));
}

TEST_F (LoadingOverlayTest, LaysOutSpinnerHintAndBarDownTheMiddle)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> spinner, hint, bar;
    };
    const Case cases[] = {
        {600, 250, {275, 62, 50, 50}, {0, 122, 600, 50}, {50, 182, 500, 25}},
        {720, 320, {335, 97, 50, 50}, {0, 157, 720, 50}, {50, 217, 620, 25}},
        {593, 242, {271, 58, 50, 50}, {0, 118, 593, 50}, {50, 178, 493, 25}},
        // Smaller than the column: divisions truncate towards zero, the bar has no width left.
        {80, 60, {15, -32, 50, 50}, {0, 28, 80, 50}, {50, 88, 0, 25}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        CLoadingComponent overlay;
        overlay.setSize (c.width, c.height);
        EXPECT_EQ (overlay.getSpinner().getBounds(), c.spinner);
        EXPECT_EQ (overlay.getHintLabel().getBounds(), c.hint);
        EXPECT_EQ (overlay.getProgressBar().getBounds(), c.bar);
    }
}

TEST_F (LoadingOverlayTest, TheHintAndBarStandOffTheBackgroundColour)
{
    struct Case
    {
        juce::Colour colour;
        bool light; // text and bar drawn light
    };
    const Case cases[] = {
        {juce::Colours::black, true},
        {juce::Colours::white, false},
        {juce::Colour (0xff1d2b53), true},
        {juce::Colour (0xffffd54f), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.colour.toDisplayString (true));
        CLoadingComponent overlay;
        overlay.setBounds (0, 0, 600, 250);
        overlay.setBackgroundColour (c.colour);
        EXPECT_EQ (overlay.getBackgroundColour(), c.colour);

        const auto text = overlay.getHintLabel().findColour (juce::Label::textColourId);
        const auto bar = overlay.getProgressBar().findColour (juce::ProgressBar::foregroundColourId);
        const auto barBackground =
            overlay.getProgressBar().findColour (juce::ProgressBar::backgroundColourId);
        EXPECT_EQ (barBackground, c.colour);
        const float brightness = c.colour.getPerceivedBrightness();
        // The hint stands off further (0.7 of the way) than the bar (0.5).
        EXPECT_NEAR (std::abs (text.getPerceivedBrightness() - brightness),
                     0.7f * (c.light ? 1.0f - brightness : brightness), 0.02f);
        EXPECT_NEAR (std::abs (bar.getPerceivedBrightness() - brightness),
                     0.5f * (c.light ? 1.0f - brightness : brightness), 0.02f);
        EXPECT_EQ (text.getPerceivedBrightness() > brightness, c.light);
        EXPECT_EQ (bar.getPerceivedBrightness() > brightness, c.light);

        const auto image = snapshotOf (overlay);
        EXPECT_EQ (image.getPixelAt (2, 2), c.colour);
        EXPECT_EQ (image.getPixelAt (597, 247), c.colour);
    }
}

TEST_F (LoadingOverlayTest, ShowsOverAParentAndHidesWithoutLeavingIt)
{
    juce::Component editor;
    editor.setSize (600, 250);
    juce::Component panel;
    editor.addAndMakeVisible (panel);

    CLoadingComponent overlay;
    overlay.showOver (editor);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getParentComponent(), &editor);
    EXPECT_EQ (editor.getIndexOfChildComponent (&overlay), 1); // on top of the panel
    EXPECT_EQ (overlay.getBounds(), juce::Rectangle<int> (0, 0, 600, 250));

    overlay.hide();
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.getParentComponent(), &editor);

    editor.setSize (720, 320);
    overlay.showOver (editor);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (editor.getNumChildComponents(), 2);
    EXPECT_EQ (overlay.getBounds(), juce::Rectangle<int> (0, 0, 720, 320));
    editor.removeChildComponent (&overlay);
}

TEST_F (LoadingOverlayTest, SpinnerPetalsStandAroundItsCentre)
{
    CSpinner spinner;
    spinner.setSize (50, 50);
    EXPECT_TRUE (snapshotOf (spinner).isValid()); // paint derives the petal anew

    const auto petal = spinner.getPetalBounds();
    EXPECT_NEAR (petal.getWidth(), 4.545f, 1e-3f);
    EXPECT_NEAR (petal.getHeight(), 13.158f, 1e-3f);
    EXPECT_NEAR (petal.getX(), 22.727f, 1e-3f);
    EXPECT_NEAR (petal.getY(), 36.842f, 1e-3f);
    juce::Path expected;
    expected.addRoundedRectangle (petal.getX(), petal.getY(), petal.getWidth(), petal.getHeight(), 1.25f,
                                  1.25f, true, true, true, true);
    EXPECT_TRUE (spinner.getPetalPath() == expected);

    const auto pivot = spinner.getPivot();
    EXPECT_NEAR (pivot.x, 25.0f, 1e-3f);
    EXPECT_NEAR (pivot.y, 24.880f, 1e-3f);

    const auto& angles = spinner.getAngles();
    ASSERT_EQ (angles.size(), 13u);
    EXPECT_EQ (angles.front(), 0.0f);
    EXPECT_NEAR (angles.back(), 0.9996f, 1e-4f);

    // Petal 0 stands upright below the pivot; petal 3 (a quarter turn, clockwise on screen)
    // lies to the pivot's left; petal 6 above it; petal 12 where petal 0 stands.
    const juce::Point<float> below{pivot.x, pivot.y + 10.0f};
    const std::pair<int, juce::Point<float>> cases[] = {
        {0, below},
        {3, {pivot.x - 10.0f, pivot.y}},
        {6, {pivot.x, pivot.y - 10.0f}},
        {12, below},
    };
    for (const auto& [index, point] : cases)
    {
        auto moved = below;
        moved.applyTransform (spinner.getPetalTransform (index));
        EXPECT_NEAR (moved.x, point.x, 0.05f) << index;
        EXPECT_NEAR (moved.y, point.y, 0.05f) << index;
    }
}

TEST_F (LoadingOverlayTest, EachTickLightsTheNextPetalFromOneToTwelve)
{
    CSpinner spinner;
    spinner.setSize (50, 50);
    EXPECT_EQ (spinner.getCurrentIndex(), 0);
    for (int tick = 1; tick <= 26; ++tick)
    {
        spinner.timerCallback();
        EXPECT_EQ (spinner.getCurrentIndex(), (tick - 1) % 12 + 1) << tick;
        // Not showing: the petal is freed at once, without a fade.
        EXPECT_EQ (spinner.getNumChildComponents(), 0);
    }
}

TEST_F (LoadingOverlayTest, TheSpinnersTimerFollowsItsOwnVisibility)
{
    CLoadingComponent overlay;
    auto& spinner = overlay.getSpinner();
    EXPECT_TRUE (spinner.isTimerRunning());
    EXPECT_EQ (spinner.getTimerInterval(), 75);

    overlay.hide(); // hiding the sheet leaves the spinner's own flag set
    EXPECT_TRUE (spinner.isTimerRunning());
    spinner.setVisible (false);
    EXPECT_FALSE (spinner.isTimerRunning());
    spinner.setVisible (true);
    EXPECT_TRUE (spinner.isTimerRunning());
}

TEST_F (LoadingOverlayTest, ALitPetalFadesOutThroughTheAnimatorWhileShowing)
{
    auto overlay = std::make_unique<CLoadingComponent>();
    putOnDesktop (*overlay);
    auto& spinner = overlay->getSpinner();
    spinner.stopTimer(); // ticks by hand
    auto& animator = juce::Desktop::getInstance().getAnimator();
    ASSERT_TRUE (pumpUntil ([&] { return !animator.isAnimating(); })); // fades of earlier ticks

    spinner.timerCallback();
    // The petal itself is gone; the animator's proxy image of it fades in its place.
    EXPECT_FALSE (hasPetal (spinner));
    ASSERT_EQ (spinner.getNumChildComponents(), 1);
    EXPECT_TRUE (animator.isAnimating());
    juce::Component::SafePointer<juce::Component> proxy (spinner.getChildComponent (0));
    EXPECT_FLOAT_EQ (proxy->getAlpha(), 1.0f);
    EXPECT_TRUE (pumpUntil ([&] { return proxy == nullptr || proxy->getAlpha() < 0.9f; }));
    EXPECT_TRUE (pumpUntil ([&] { return !animator.isAnimating(); }));
    EXPECT_EQ (proxy, nullptr);
    EXPECT_EQ (spinner.getNumChildComponents(), 0);

    // Hidden with its sheet: no fade.
    overlay->hide();
    spinner.timerCallback();
    EXPECT_FALSE (animator.isAnimating());
    EXPECT_EQ (spinner.getNumChildComponents(), 0);

    // A spinner destroyed mid-fade takes the proxies with it; the animator lets them go.
    overlay->setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return spinner.isShowing(); }));
    spinner.timerCallback();
    spinner.timerCallback();
    EXPECT_TRUE (animator.isAnimating());
    overlay.reset();
    EXPECT_TRUE (pumpUntil ([&] { return !animator.isAnimating(); }));
}

TEST_F (LoadingOverlayTest, Screenshot)
{
    CLookAndFeel lookAndFeel;
    CLoadingComponent overlay;
    overlay.setLookAndFeel (&lookAndFeel);
    putOnDesktop (overlay);

    const auto bar = overlay.getProgressBar().getBounds();
    const auto hint = overlay.getHintLabel().getBounds();
    const auto spinner = overlay.getSpinner().getBounds();
    struct Case
    {
        juce::Colour colour;
        double progress;
        const char* name;
    };
    const Case cases[] = {
        {juce::Colour (0xff24344d), 0.42, "loading-overlay"},
        {juce::Colour (0xffd3d3d3), 0.8, "loading-overlay-grey"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        overlay.setBackgroundColour (c.colour);
        overlay.progress = c.progress;
        const auto standsOff = [&] (juce::Colour pixel) { return !nearColour (pixel, c.colour, 8); };

        // The bar's fill runs from one pixel in for its share of the width less two; a row
        // above its percentage text shows how far. The bar glides to a new value at its own
        // pace.
        const int expectedLit = juce::roundToInt (c.progress * (bar.getWidth() - 2));
        const juce::Rectangle<int> row (bar.getX(), bar.getY() + 2, bar.getWidth(), 1);
        juce::Image shot;
        PixelSurvey lit;
        pumpUntil (
            [&]
            {
                shot = snapshotOf (overlay);
                lit = surveyPixels (shot, row, standsOff);
                return std::abs (lit.count - expectedLit) <= 2;
            },
            std::chrono::seconds (5));
        EXPECT_TRUE (saveScreenshot (shot, c.name).existsAsFile());
        EXPECT_NEAR (lit.count, expectedLit, 2);
        EXPECT_NEAR (lit.bounds.getX(), bar.getX() + 1, 1);
        EXPECT_NEAR (lit.bounds.getWidth(), lit.count, 1); // in one piece
        // The rest of the row is the bar's background: the overlay's colour.
        const auto unlit = row.withLeft (lit.bounds.getRight() + 2).withTrimmedRight (2);
        EXPECT_EQ (surveyPixels (shot, unlit, standsOff).count, 0);

        // The sheet is the colour wherever no child draws: above the spinner, beside and
        // below the bar.
        for (const auto& area :
             {overlay.getLocalBounds().withBottom (spinner.getY()),
              overlay.getLocalBounds().withTop (bar.getBottom()),
              juce::Rectangle<int>::leftTopRightBottom (0, bar.getY(), bar.getX(), bar.getBottom())})
            EXPECT_EQ (surveyPixels (shot, area, standsOff).count, 0) << area.toString();

        // The hint's text, in its own colour, centred in its label.
        const auto textColour = overlay.getHintLabel().findColour (juce::Label::textColourId);
        const auto text = surveyPixels (
            shot, hint, [&] (juce::Colour pixel) { return nearColour (pixel, textColour, 60); });
        EXPECT_GT (text.count, 40);
        EXPECT_NEAR (text.bounds.getCentreX(), hint.getCentreX(), 6);
        EXPECT_NEAR (text.bounds.getCentreY(), hint.getCentreY(), 6);

        // The spinner's petals stand off the sheet inside the spinner, around its middle.
        const auto petals = surveyPixels (shot, spinner, standsOff);
        EXPECT_GT (petals.count, 100);
        EXPECT_NEAR (petals.bounds.getCentreX(), spinner.getCentreX(), 3);
    }
    overlay.removeFromDesktop();
    overlay.setLookAndFeel (nullptr);
}
