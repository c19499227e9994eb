/*
 * Checks two meters. RLevelMeter shows a decibel level either as the share of a picture that a bar
 * reveals or, in LED mode, as the whole picture faded. RVUMeter shows one frame of a needle strip.
 * Each meter registers with the shared RLevelMeterDriver on construction and leaves it on
 * destruction; the driver's 50 ms timer lowers each meter's level a decibel a tick, while setLevel
 * and setLevelFromGain only raise it. Probe exposes the protected level so a test can place a
 * meter anywhere. Colour-coded VU strips let frameOfColour report the painted frame, and drawnBar
 * measures how much bar shows.
 */
#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "RLevelMeter.h"
#include "RLevelMeterDriver.h"
#include "RVUMeter.h"
#include "WidgetTestSupport.h"

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Solid bar pictures use this colour, so drawnBar can tell picture pixels from empty ones.
const juce::Colour barColour{0xff30d158};

// Meters whose level a test sets directly (the level otherwise only rises, or falls by ticks).
template <typename Meter>
class Probe : public Meter
{
public:
    using Meter::Meter;
    // Writes the level directly, bypassing setLevel's raise-only rule and its clamping, so levels
    // below the range or at extremes can be placed.
    void forceLevel (float levelDb) { this->level = levelDb; }
};
using MeterProbe = Probe<RLevelMeter>;
using VUProbe = Probe<RVUMeter>;

// Frame j of a VU test strip is filled with a colour that names it: red j, green 255 - j.
juce::Colour frameColour (int frame)
{
    // Same encoding as the knob strips but with blue 0xa5: red is the frame, and red plus green is
    // 255.
    return juce::Colour (static_cast<juce::uint8> (frame), static_cast<juce::uint8> (255 - frame),
                         static_cast<juce::uint8> (0xa5));
}

int frameOfColour (juce::Colour colour)
{
    if (colour.getAlpha() != 255 || colour.getBlue() != 0xa5 || colour.getRed() + colour.getGreen() != 255)
        return -1;
    return colour.getRed();
}

juce::Image vuStrip (int width, int frames, int frameHeight)
{
    // Frames of frameHeight rows are stacked downward, so vuStrip (10, 6, 10) is a 10 x 60 image.
    juce::Image strip (juce::Image::ARGB, width, frames * frameHeight, true);
    for (int frame = 0; frame < frames; ++frame)
        strip.clear ({0, frame * frameHeight, width, frameHeight}, frameColour (frame));
    return strip;
}

// Rows (vertical) or columns (horizontal) of the snapshot that show the picture.
struct Drawn
{
    // first stays -1 and count stays 0 when no pixel of the picture shows.
    int first = -1, count = 0;
};

Drawn drawnBar (RLevelMeter& meter)
{
    const auto image = snapshotOf (meter);
    const bool horizontal = meter.isHorizontal();
    // A horizontal meter is scanned along its middle row, a vertical one down column 0.
    const int length = horizontal ? image.getWidth() : image.getHeight();
    Drawn drawn;
    for (int i = 0; i < length; ++i)
    {
        const auto pixel = horizontal ? image.getPixelAt (i, image.getHeight() / 2) : image.getPixelAt (0, i);
        // Exact equality, since an unfaded bar copies the picture's pixels unchanged.
        if (pixel == barColour)
        {
            if (drawn.first < 0)
                drawn.first = i;
            ++drawn.count;
        }
        else
        {
            // Every pixel that is not the bar must be fully transparent, so nothing else is drawn
            // on the meter.
            EXPECT_EQ (pixel.getAlpha(), 0) << i;
        }
    }
    return drawn;
}

class LevelMeterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureGui();
        // Each test starts with no meter registered.
        if (auto* driver = RLevelMeterDriver::getInstanceWithoutCreating())
        {
            // Meters must leave the driver when destroyed; a meter left over from an earlier test
            // fails here.
            ASSERT_EQ (driver->getNumMeters(), 0);
        }
    }
};
} // namespace

TEST_F (LevelMeterTest, StartsAtZeroDecibelsWithThePicturesSizeAndShape)
{
    // 2 x 14 is taller than wide, so vertical. A new meter sits at 0 dB over -30..0, not in LED
    // mode, not opaque, and sized to its picture.
    RLevelMeter vertical (solidImage (2, 14, barColour));
    EXPECT_EQ (vertical.getLevel(), 0.0f);
    EXPECT_EQ (vertical.getMinimum(), -30.0f);
    EXPECT_EQ (vertical.getMaximum(), 0.0f);
    EXPECT_FALSE (vertical.isLedMode());
    EXPECT_FALSE (vertical.isHorizontal());
    EXPECT_FALSE (vertical.isOpaque());
    EXPECT_EQ (vertical.getBounds(), juce::Rectangle<int> (0, 0, 2, 14));

    RLevelMeter horizontal (solidImage (100, 20, barColour));
    EXPECT_TRUE (horizontal.isHorizontal());
    horizontal.setTopLeftPosition (7, 9);
    // setImage resizes the meter to the new picture, keeping its position, and a taller picture
    // turns it vertical.
    horizontal.setImage (solidImage (3, 30, barColour));
    EXPECT_EQ (horizontal.getBounds(), juce::Rectangle<int> (7, 9, 3, 30));
    EXPECT_FALSE (horizontal.isHorizontal());

    // An empty picture gives empty bounds, a bar of 0 rows and a snapshot with nothing in it.
    RLevelMeter empty{juce::Image()};
    EXPECT_EQ (empty.getBounds(), juce::Rectangle<int>());
    EXPECT_EQ (empty.levelToHeight (0.0f), 0);
    EXPECT_TRUE (snapshotOf (empty).isNull() || snapshotOf (empty).getWidth() == 0);
}

TEST_F (LevelMeterTest, TheBarShowsItsShareOfThePictureFromTheBottomOrTheLeft)
{
    struct Case
    {
        int width, height;
        float level;
        int shown;
    };
    // Over the default -30..0 the bar shows (level + 30) / 30 of the picture's length, clamped and
    // truncated. For 14 rows: -15 dB gives 7; -1 dB gives 14 x 29 / 30 = 13.5, so 13; -29 dB gives
    // 0.47, so 0; anything above 0 dB gives all 14. For 100 columns: -3 dB gives 90, and -15 dB
    // gives 50.
    const Case cases[] = {
        {2, 14, 0.0f, 14},      {2, 14, -15.0f, 7},    {2, 14, -30.0f, 0},    {2, 14, -31.0f, 0},
        {2, 14, 5.0f, 14},      {2, 14, -1.0f, 13},    {2, 14, -29.0f, 0}, // trunc (14 / 30)
        {100, 20, -30.0f, 0},   {100, 20, -3.0f, 90},  {100, 20, -15.0f, 50}, {100, 20, 0.0f, 100},
        {100, 20, 100.0f, 100}, {100, 20, -101.0f, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + " at " +
                      juce::String (c.level));
        MeterProbe meter (solidImage (c.width, c.height, barColour));
        meter.forceLevel (c.level);
        const bool horizontal = c.width > c.height;
        EXPECT_EQ (horizontal ? meter.levelToWidth (c.level) : meter.levelToHeight (c.level), c.shown);
        const auto drawn = drawnBar (meter);
        EXPECT_EQ (drawn.count, c.shown);
        if (c.shown > 0)
        {
            // A vertical bar fills from the bottom, so its first row is height - shown; a
            // horizontal bar starts at column 0.
            EXPECT_EQ (drawn.first, horizontal ? 0 : c.height - c.shown);
        }
    }
}

TEST_F (LevelMeterTest, LedModeFadesTheWholePictureByTheLevel)
{
    struct Case
    {
        float minimum, maximum, level;
        float opacity;
    };
    // The expected opacities follow 1 - |level| / |minimum|, clamped to 0..1. -15 over a -30
    // minimum gives 0.5; +5 gives 1 - 5 / 30 = 25 / 30; -15 over -60 gives 0.75. A minimum of 0
    // gives 0.
    const Case cases[] = {
        {-30.0f, 0.0f, 0.0f, 1.0f},    {-30.0f, 0.0f, -15.0f, 0.5f},        {-30.0f, 0.0f, -30.0f, 0.0f},
        {-30.0f, 0.0f, -31.0f, 0.0f},  {-30.0f, 0.0f, 5.0f, 25.0f / 30.0f}, // above 0 dB: as its negative
        {-60.0f, 6.0f, -15.0f, 0.75f},                                      // the maximum plays no part
        {0.0f, 6.0f, 0.0f, 0.0f}, // the minimum is where the LED is dark; never 0 / 0
        {0.0f, 6.0f, 3.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.minimum) + ".." + juce::String (c.maximum) + " at " +
                      juce::String (c.level));
        MeterProbe meter (solidImage (2, 14, barColour));
        meter.setLedMode (true);
        ASSERT_TRUE (meter.setRange (c.minimum, c.maximum));
        meter.forceLevel (c.level);
        EXPECT_NEAR (meter.ledOpacity(), c.opacity, 1e-6f);
        const auto image = snapshotOf (meter);
        // A corner, the opposite corner and the middle, so the whole picture is faded alike rather
        // than a bar share of it.
        for (const auto& [x, y] : {std::pair{0, 0}, {1, 13}, {0, 7}})
        {
            const auto pixel = image.getPixelAt (x, y);
            // Premultiplied pixels round a little.
            EXPECT_NEAR (pixel.getAlpha(), 255.0f * c.opacity, 1.5f);
            if (pixel.getAlpha() > 0)
            {
                // Colour is compared only where something shows; fading changes alpha, not hue.
                EXPECT_NEAR (pixel.getRed(), barColour.getRed(), 3);
                EXPECT_NEAR (pixel.getGreen(), barColour.getGreen(), 3);
                EXPECT_NEAR (pixel.getBlue(), barColour.getBlue(), 3);
            }
        }
    }
}

TEST_F (LevelMeterTest, SetLevelOnlyRaisesAndHoldsEveryLevelWithinAHundredDecibels)
{
    struct Case
    {
        float value, expected;
    };
    // Starting from -5 dB: lower values, NaN and minus infinity leave it at -5. -2 and 99.5 raise
    // it. Infinity and 150 raise it but are held at 100.
    const Case cases[] = {
        {-10.0f, -5.0f},    {-2.0f, -2.0f},   {-5.0f, -5.0f},     {notANumber, -5.0f},
        {infinity, 100.0f}, {150.0f, 100.0f}, {-infinity, -5.0f}, {99.5f, 99.5f},
    };
    for (const auto& c : cases)
    {
        MeterProbe meter (solidImage (2, 14, barColour));
        meter.forceLevel (-5.0f);
        meter.setLevel (c.value);
        EXPECT_EQ (meter.getLevel(), c.expected) << c.value;
    }
}

TEST_F (LevelMeterTest, GainsBecomeDecibelsWithSilenceAndNonsenseAtMinusAHundred)
{
    struct Case
    {
        float gain, expected;
    };
    // Gain g becomes 20 log10 g, held within -100..100. 0.5 gives -6.0206, 2 gives +6.0206 and 0.1
    // gives -20, while 1e-6 would be -120 and is held at -100. Zero, negatives, NaN and minus
    // infinity count as silence, -100; infinity gives 100.
    const Case cases[] = {
        {0.0f, -100.0f}, {-1.0f, -100.0f}, {notANumber, -100.0f}, {-infinity, -100.0f}, {1e-6f, -100.0f},
        {1.0f, 0.0f},    {0.5f, -6.0206f}, {2.0f, 6.0206f},       {0.1f, -20.0f},       {infinity, 100.0f},
    };
    for (const auto& c : cases)
    {
        // A meter resting at its lowest, below -100 dB, shows every raise.
        MeterProbe meter (solidImage (2, 14, barColour));
        ASSERT_TRUE (meter.setRange (-100.0f, 0.0f));
        meter.forceLevel (-101.0f);
        meter.setLevelFromGain (c.gain);
        EXPECT_NEAR (meter.getLevel(), c.expected, 1e-4f) << c.gain;
    }
}

TEST_F (LevelMeterTest, EachTickLowersTheLevelOneDecibelUntilItLiesBelowTheMinimum)
{
    RLevelMeter bar (solidImage (2, 14, barColour)); // -30 dB
    RVUMeter vu (vuStrip (10, 6, 10));               // -20 dB
    RLevelMeter narrow (solidImage (2, 14, barColour));
    ASSERT_TRUE (narrow.setRange (-10.5f, 0.0f));
    auto* driver = RLevelMeterDriver::getInstance();
    // Constructing each meter registered it with the driver.
    ASSERT_EQ (driver->getNumMeters(), 3);

    for (int tick = 1; tick <= 40; ++tick)
    {
        SCOPED_TRACE (tick);
        // Called directly, so ticks are counted exactly without waiting on the timer.
        driver->timerCallback();
        // Each tick takes one decibel until the level falls below the minimum, then stops. The bar
        // stops at -31 under -30, the VU at -21 under -20, and the narrow meter at -11, the first
        // whole step below -10.5.
        EXPECT_EQ (bar.getLevel(), static_cast<float> (-juce::jmin (tick, 31)));
        EXPECT_EQ (vu.getLevel(), static_cast<float> (-juce::jmin (tick, 21)));
        EXPECT_EQ (narrow.getLevel(), static_cast<float> (-juce::jmin (tick, 11)));
    }

    // From an infinite peak, held at +100 dB, it falls again.
    bar.setLevelFromGain (infinity);
    driver->timerCallback();
    EXPECT_EQ (bar.getLevel(), 99.0f);
}

TEST_F (LevelMeterTest, TheDriversTimerRunsExactlyWhileMetersAreRegistered)
{
    auto* driver = RLevelMeterDriver::getInstance();
    EXPECT_EQ (RLevelMeterDriver::getInstance(), driver);
    EXPECT_FALSE (driver->isTimerRunning());

    auto first = std::make_unique<RLevelMeter> (solidImage (2, 14, barColour));
    EXPECT_TRUE (driver->isTimerRunning());
    // The first registration starts a 50 ms timer.
    EXPECT_EQ (driver->getTimerInterval(), 50);
    auto second = std::make_unique<RVUMeter> (vuStrip (10, 6, 10));
    EXPECT_EQ (driver->getNumMeters(), 2);

    // Removing one of two meters leaves the timer running.
    first.reset();
    EXPECT_TRUE (driver->isTimerRunning());
    EXPECT_EQ (driver->getNumMeters(), 1);
    driver->removeMeter (nullptr); // not registered: nothing
    EXPECT_EQ (driver->getNumMeters(), 1);
    second.reset();
    // Destroying the last meter stops the timer.
    EXPECT_FALSE (driver->isTimerRunning());
    EXPECT_EQ (driver->getNumMeters(), 0);

    // The timer itself ticks: 50 ms apart, so a few hundred ms bring a fresh meter down.
    RLevelMeter meter (solidImage (2, 14, barColour));
    // pumpUntil runs the message loop until the condition holds; going from 0 to -2 dB takes at
    // least two real ticks.
    EXPECT_TRUE (pumpUntil ([&] { return meter.getLevel() <= -2.0f; }));
}

TEST_F (LevelMeterTest, TheRangeKeepsTheMinimumBelowTheMaximum)
{
    struct Case
    {
        float low, high;
        bool applied;
        float minimum, maximum;
    };
    // Both ends are set only when each is finite and, after clamping to -100..100, low is strictly
    // below high. So -200 becomes -100 and 500 becomes 100, but -300..-200 clamps to -100..-100
    // and is refused. Equal or reversed ends, NaN and infinity are refused and leave -30..0.
    const Case cases[] = {
        {-60.0f, 6.0f, true, -60.0f, 6.0f},
        {10.0f, 20.0f, true, 10.0f, 20.0f}, // above the old range: whole
        {0.0f, 0.0f, false, -30.0f, 0.0f},
        {20.0f, 10.0f, false, -30.0f, 0.0f},
        {notANumber, 0.0f, false, -30.0f, 0.0f},
        {-10.0f, infinity, false, -30.0f, 0.0f},
        {-200.0f, 0.0f, true, -100.0f, 0.0f},
        {-10.0f, 500.0f, true, -10.0f, 100.0f},
        {-300.0f, -200.0f, false, -30.0f, 0.0f}, // both end at -100: no range left
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.low) + ", " + juce::String (c.high));
        RLevelMeter meter (solidImage (2, 14, barColour));
        EXPECT_EQ (meter.setRange (c.low, c.high), c.applied);
        EXPECT_EQ (meter.getMinimum(), c.minimum);
        EXPECT_EQ (meter.getMaximum(), c.maximum);
    }

    // One end at a time, from -30 .. 0: never crossing.
    RLevelMeter meter (solidImage (2, 14, barColour));
    // Setting one end alone is refused if it would meet or pass the other: a minimum of 5 or 0
    // against a maximum of 0, or a maximum of -40 or -30 against a minimum of -30.
    EXPECT_FALSE (meter.setMinimum (5.0f));
    EXPECT_FALSE (meter.setMinimum (0.0f));
    EXPECT_FALSE (meter.setMaximum (-40.0f));
    EXPECT_FALSE (meter.setMaximum (-30.0f));
    EXPECT_FALSE (meter.setMinimum (notANumber));
    EXPECT_EQ (meter.getMinimum(), -30.0f);
    EXPECT_EQ (meter.getMaximum(), 0.0f);
    // Ends moved apart are accepted; setting -10 first and then 6 never crosses.
    EXPECT_TRUE (meter.setMinimum (-10.0f));
    EXPECT_TRUE (meter.setMaximum (6.0f));
    EXPECT_EQ (meter.getMinimum(), -10.0f);
    EXPECT_EQ (meter.getMaximum(), 6.0f);
}

TEST_F (LevelMeterTest, EveryFractionDrawnIsFiniteWithinZeroAndOne)
{
    // Wide, narrow and off-zero ranges, each tried with levels inside and outside them.
    const std::pair<float, float> ranges[] = {
        {-100.0f, 100.0f}, {-1.0f, 0.0f}, {99.0f, 100.0f}, {-100.0f, -99.0f}, {0.0f, 1e-3f}};
    const float levels[] = {-101.0f, -100.0f, -50.0f, 0.0f, 0.5f, 100.0f};
    for (const auto& [low, high] : ranges)
    {
        for (const float level : levels)
        {
            SCOPED_TRACE (juce::String (low) + ".." + juce::String (high) + " at " + juce::String (level));
            // Sixty frames of 4 x 4, so any chosen frame can be recognised by its colour.
            VUProbe vu (vuStrip (4, 60, 4));
            ASSERT_TRUE (vu.setRange (low, high));
            vu.forceLevel (level);
            // Both the bar share and the LED opacity must be finite and within 0..1 for every
            // range and level.
            for (const float fraction : {vu.barFraction (level), vu.ledOpacity()})
            {
                EXPECT_TRUE (std::isfinite (fraction));
                EXPECT_GE (fraction, 0.0f);
                EXPECT_LE (fraction, 1.0f);
            }
            EXPECT_GE (vu.getFrameIndex(), 0);
            EXPECT_LT (vu.getFrameIndex(), 60);
            // Whatever frame is chosen, the painted pixel is a real frame's colour.
            EXPECT_NE (frameOfColour (snapshotOf (vu).getPixelAt (1, 1)), -1);
        }
    }
}

TEST_F (LevelMeterTest, TheNeedleMeterShowsTheFrameOfItsLevel)
{
    // 100 x 6000: 60 frames of 100 x 100. 0 dB shows frame 59 (source y 5900), -10 dB frame
    // 29, -20 dB and below frame 0; above 0 dB the needle comes back as its negative would.
    VUProbe vu (vuStrip (100, 60, 100));
    // Frames are squares the picture's width on a side, so 6000 / 100 gives 60 frames.
    EXPECT_EQ (vu.getNumFrames(), 60);
    EXPECT_EQ (vu.getBounds(), juce::Rectangle<int> (0, 0, 100, 100));
    EXPECT_EQ (vu.getMinimum(), -20.0f);

    // Per the formula in the screenshot test: at -1 dB, g = 0.05, and 5900 x 0.95 / 100 = 56.05,
    // so frame 56. +10 dB reads as -10: g = 0.5, giving 29.5, so frame 29.
    const std::pair<float, int> cases[] = {{0.0f, 59},  {-10.0f, 29}, {-20.0f, 0},
                                           {-21.0f, 0}, {10.0f, 29},  {-1.0f, 56}};
    for (const auto& [level, frame] : cases)
    {
        vu.forceLevel (level);
        EXPECT_EQ (vu.getFrameIndex(), frame) << level;
        const auto image = snapshotOf (vu);
        // The top middle and bottom-right pixels of the 100 x 100 view both carry the chosen
        // frame's colour.
        EXPECT_EQ (frameOfColour (image.getPixelAt (50, 0)), frame) << level;
        EXPECT_EQ (frameOfColour (image.getPixelAt (99, 99)), frame) << level;
    }

    // 30 frames of 100 x 200: at 0 dB the last, source y 5800 (the strip's frame 58 on top).
    vu.setNumFrames (30);
    // setNumFrames also resizes the meter to one new frame.
    EXPECT_EQ (vu.getBounds(), juce::Rectangle<int> (0, 0, 100, 200));
    vu.forceLevel (0.0f);
    const auto image = snapshotOf (vu);
    // One new frame covers two of the strip's old ones, 58 above 59, so the top and bottom rows
    // show different colours.
    EXPECT_EQ (frameOfColour (image.getPixelAt (50, 0)), 58);
    EXPECT_EQ (frameOfColour (image.getPixelAt (50, 199)), 59);
}

TEST_F (LevelMeterTest, AnyNeedlePictureGivesFramesOfAtLeastOnePixel)
{
    struct Case
    {
        int width, height;
        int count; // setNumFrames, 0 for none
        int frames, frameHeight;
        juce::Rectangle<int> bounds;
    };
    const Case cases[] = {
        {100, 6000, 1, 60, 100, {0, 0, 100, 100}},   // below 2: ignored
        {100, 6000, -3, 60, 100, {0, 0, 100, 100}},  //
        {100, 6000, 10000, 6000, 1, {0, 0, 100, 1}}, // at most one frame per row
        {200, 50, 0, 1, 50, {0, 0, 200, 50}},        // wider than high: one frame, whole
        {200, 50, 5, 5, 10, {0, 0, 200, 10}},        //
        {100, 150, 0, 1, 150, {0, 0, 100, 100}},     // square size, the frame clipped
        {3, 10, 0, 3, 3, {0, 0, 3, 3}},              //
        {1, 1, 0, 1, 1, {0, 0, 1, 1}},               //
        {1, 1, 7, 1, 1, {0, 0, 1, 1}},               //
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + " / " +
                      juce::String (c.count));
        VUProbe vu (solidImage (c.width, c.height, barColour));
        if (c.count != 0)
            vu.setNumFrames (c.count);
        // Without a count, the frame count is the height over the width, truncated and at least 1:
        // 10 / 3 gives 3 frames of 3, and 150 / 100 gives one frame. With a count, the frame
        // height is height / count: 50 / 5 = 10.
        EXPECT_EQ (vu.getNumFrames(), c.frames);
        EXPECT_EQ (vu.getFrameHeight(), c.frameHeight);
        EXPECT_EQ (vu.getBounds(), c.bounds);
        for (const float level : {-100.0f, -20.0f, -7.0f, 0.0f, 100.0f})
        {
            vu.forceLevel (level);
            EXPECT_GE (vu.getFrameIndex(), 0);
            EXPECT_LT (vu.getFrameIndex(), c.frames);
            // At every level the bottom-right pixel of the view is the solid picture, so the
            // painted frame fills the bounds.
            EXPECT_EQ (snapshotOf (vu).getPixelAt (c.bounds.getWidth() - 1, c.bounds.getHeight() - 1),
                       barColour);
        }
    }

    // Uneven frames never index past the last: 11 rows as 4 frames of 2.
    VUProbe uneven (vuStrip (5, 11, 1));
    uneven.setNumFrames (4);
    uneven.forceLevel (0.0f);
    // Four frames of 2 rows use 8 of the 11 rows; 0 dB must pick index 3, the last, and not one
    // past it.
    EXPECT_EQ (uneven.getFrameIndex(), 3);

    VUProbe empty{juce::Image()};
    // An empty picture still counts one frame and has empty bounds.
    EXPECT_EQ (empty.getNumFrames(), 1);
    EXPECT_EQ (empty.getBounds(), juce::Rectangle<int>());
    empty.setNumFrames (5);
    // With nothing to show, any frame count still gives index 0.
    EXPECT_EQ (empty.getFrameIndex(), 0);
}

TEST_F (LevelMeterTest, Screenshot)
{
    // A green-to-red bar of stripes three rows high with a clear row between them, the same
    // picture as LEDs, and a needle strip of 60 frames of 120 x 120.
    constexpr int barWidth = 12, barHeight = 120;
    // Stripes three rows tall every four rows, with colour running from red at the top to green at
    // the bottom.
    juce::Image barPicture (juce::Image::ARGB, barWidth, barHeight, true);
    {
        juce::Graphics g (barPicture);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffff3b30), 0.0f, 0.0f,
                                                 juce::Colour (0xff30d158), 0.0f, float (barHeight), false));
        for (int y = 0; y < barHeight; y += 4)
            g.fillRect (0, y, barWidth, 3);
    }
    constexpr int needleFrames = 60, needleSize = 120;
    const juce::Colour needleColour{0xffc0392b};
    const juce::Point<float> pivot (60.0f, 100.0f);
    // Frames sweep evenly from -0.8 to 0.8 radians, the span of the drawn scale.
    auto needleAngle = [] (int frame) { return -0.8f + 1.6f * float (frame) / float (needleFrames - 1); };
    juce::Image needles (juce::Image::ARGB, needleSize, needleFrames * needleSize, true);
    {
        juce::Graphics g (needles);
        for (int frame = 0; frame < needleFrames; ++frame)
        {
            // Each frame paints its own 120-pixel square: a cream face, a dark scale arc of radius
            // 70 about the pivot, and a needle 78 long at that frame's angle.
            const float top = float (frame * needleSize);
            g.setColour (juce::Colour (0xfff4ecd8));
            g.fillRect (0.0f, top, float (needleSize), float (needleSize));
            g.setColour (juce::Colour (0xff3a3a3a));
            juce::Path scale;
            scale.addCentredArc (pivot.x, top + pivot.y, 70.0f, 70.0f, 0.0f, -0.8f, 0.8f, true);
            g.strokePath (scale, juce::PathStrokeType (2.0f));
            const auto base = pivot.translated (0.0f, top);
            g.setColour (needleColour);
            g.drawLine ({base, base.getPointOnCircumference (78.0f, needleAngle (frame))}, 2.0f);
        }
    }

    // Worked out by hand. Bar, -30 .. 0 dB: 120 x (level + 30) / 30 rows from the bottom. LED:
    // opacity 1 - level / -30. Needle, -20 .. 0 dB: frame (7200 - 120) x (1 - g) / 120 with
    // g = min (1, level / -20).
    struct Case
    {
        float level;
        int barRows;
        float ledOpacity;
        int needleFrame;
    };
    // -24 dB: 120 x 6 / 30 = 24 rows, opacity 0.2, and g = 1, so frame 0. -9 dB: 84 rows, opacity
    // 0.7, g = 0.45, and 7080 x 0.55 / 120 = 32.45, so frame 32. -2 dB: 112 rows, opacity 28 / 30,
    // g = 0.1, giving 53.1, so frame 53.
    const Case cases[] = {
        {-24.0f, 24, 0.2f, 0},
        {-9.0f, 84, 0.7f, 32},
        {-2.0f, 112, 28.0f / 30.0f, 53},
    };
    juce::Array<juce::Image> shots;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        MeterProbe bar (barPicture);
        bar.forceLevel (c.level);
        const auto barShot = snapshotOf (bar);
        shots.add (barShot);
        // The picture's bottom rows as they are; nothing above them.
        const int top = barHeight - c.barRows;
        const auto opaque = [] (juce::Colour colour) { return colour.getAlpha() > 0; };
        EXPECT_EQ (surveyPixels (barShot, {0, 0, barWidth, top}, opaque).count, 0);
        // The picture's bottom row, 119, is a gap between stripes, so the opaque bounds stop one
        // row short of the bottom.
        EXPECT_EQ (surveyPixels (barShot, barShot.getBounds(), opaque).bounds,
                   juce::Rectangle<int> (0, top, barWidth, c.barRows - 1)); // the last row is clear
        const juce::Rectangle<int> lit (0, top, barWidth, c.barRows);
        // Within the revealed rows the snapshot must equal the picture pixel for pixel.
        EXPECT_EQ (countDifferingPixels (barShot.getClippedImage (lit), barPicture.getClippedImage (lit)), 0);

        MeterProbe led (barPicture);
        led.setLedMode (true);
        led.forceLevel (c.level);
        const auto ledShot = snapshotOf (led);
        shots.add (ledShot);
        // The whole picture, faded: its first and last stripes alike.
        for (const int y : {0, barHeight - 4})
            for (const int x : {0, barWidth - 1})
            {
                const auto pixel = ledShot.getPixelAt (x, y);
                EXPECT_NEAR (pixel.getAlpha(), 255.0f * c.ledOpacity, 2.0f) << x << ", " << y;
                // With alpha restored, the colour matches the picture, so fading changes only
                // transparency.
                EXPECT_TRUE (nearColour (pixel.withAlpha (1.0f), barPicture.getPixelAt (x, y), 4));
            }

        VUProbe vu (needles);
        vu.forceLevel (c.level);
        const auto vuShot = snapshotOf (vu);
        shots.add (vuShot);
        const juce::Rectangle<int> frame (0, c.needleFrame * needleSize, needleSize, needleSize);
        // The meter shows exactly the chosen frame of the strip.
        EXPECT_EQ (countDifferingPixels (vuShot, needles.getClippedImage (frame)), 0);
        // So the needle points at the frame's angle, and not at its neighbours' a few frames off.
        auto needleNear = [&] (int shownFrame)
        {
            // A point 60 from the pivot lies on the 78-long needle but short of the scale arc at
            // 70, so only needle colour should be found there.
            const auto point = pivot.getPointOnCircumference (60.0f, needleAngle (shownFrame)).toInt();
            return surveyPixels (vuShot, juce::Rectangle<int> (3, 3).withCentre (point),
                                 [&] (juce::Colour colour) { return nearColour (colour, needleColour, 24); })
                       .count > 0;
        };
        EXPECT_TRUE (needleNear (c.needleFrame));
        // Four frames either way is about 0.11 radians, about 6.5 pixels at radius 60, enough for
        // a 2-pixel needle to miss the 3 x 3 square. Neighbours off the strip are skipped.
        for (const int off : {c.needleFrame - 4, c.needleFrame + 4})
            if (off >= 0 && off < needleFrames)
            {
                EXPECT_FALSE (needleNear (off)) << off;
            }
    }
    // Bar, LED and needle shots for every level are joined on a dark background and must be
    // written to a file.
    EXPECT_TRUE (saveScreenshot (sideBySide (shots, juce::Colour (0xff25272b)), "meters").existsAsFile());
}
