/*
 * Checks CKnob, a rotary slider that paints one frame of a film-strip image, chosen by its value.
 * Two kinds of strip are used. indexedStrip strips encode each frame's index in its fill colour,
 * so frameShown and frameOfColour read back which frame the knob drew. drawnKnobStrip draws a
 * realistic knob whose pointer angle follows knobAngle, so the screenshot test can find the arc in
 * the pixels. setImage derives the frame count, direction and size from the picture, setNumFrames
 * splits it differently, and setValue picks the frame.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "CKnob.h"
#include "GuiTestSupport.h"
#include "WidgetTestSupport.h"

namespace
{
// Frame j of the test strips is filled with a colour that names it: red j, green 255 - j.
juce::Colour frameColour (int frame)
{
    // Red and green always sum to 255 and blue is fixed at 0x5a, which frameOfColour checks before
    // trusting red. A uint8 keeps only frames 0 to 255, enough for the largest strip here, 100
    // frames.
    return juce::Colour (static_cast<juce::uint8> (frame), static_cast<juce::uint8> (255 - frame),
                         static_cast<juce::uint8> (0x5a));
}

// The frame whose colour `colour` is, or -1.
int frameOfColour (juce::Colour colour)
{
    // A pixel that is not fully opaque or not of this family, such as a transparent or blended
    // one, reports -1 instead of a frame.
    if (colour.getAlpha() != 255 || colour.getBlue() != 0x5a || colour.getRed() + colour.getGreen() != 255)
        return -1;
    return colour.getRed();
}

// Frames are squares of frameSize laid end to end, down the image when vertical and across it
// otherwise. Three horizontal frames of 40 give a 120 x 40 image.
juce::Image indexedStrip (int frames, int frameSize, bool vertical)
{
    juce::Image strip (juce::Image::ARGB, vertical ? frameSize : frames * frameSize,
                       vertical ? frames * frameSize : frameSize, true);
    for (int frame = 0; frame < frames; ++frame)
        strip.clear (vertical ? juce::Rectangle<int> (0, frame * frameSize, frameSize, frameSize)
                              : juce::Rectangle<int> (frame * frameSize, 0, frameSize, frameSize),
                     frameColour (frame));
    return strip;
}

// The frame a knob shows, read from the centre of its snapshot.
int frameShown (CKnob& knob)
{
    const auto image = snapshotOf (knob);
    // The centre pixel lies inside the drawn frame for every frame size tested.
    return frameOfColour (image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2));
}

// A strip a musician would recognise: a dark cap, a grey track over 270 degrees, the value
// arc in amber up to the pointer. Frame j's pointer stands at knobAngle (j, frames).
const juce::Colour knobTrackColour{0xff5a5f66};
const juce::Colour knobValueColour{0xffffa630};
// The arc spans 270 degrees, from -0.75 pi to 0.75 pi in JUCE's angle convention, where 0 points
// straight up and angles grow clockwise.
constexpr float knobStartAngle = -0.75f * juce::MathConstants<float>::pi;
constexpr float knobEndAngle = 0.75f * juce::MathConstants<float>::pi;

float knobAngle (int frame, int frames)
{
    // Spread evenly, so frame 0 stands at the start and frame frames - 1 at the end. With 64
    // frames each step is 1.5 pi / 63, about 0.075 radians. frames must be at least 2.
    return knobStartAngle +
           (knobEndAngle - knobStartAngle) * static_cast<float> (frame) / static_cast<float> (frames - 1);
}

// The radius of the track and value arcs in a frame of `size` pixels (centred in the frame).
float knobArcRadius (int size)
{
    // Half the frame, less the 3-pixel inset and the 2 pixels the arcs sit inside it; a 48-pixel
    // frame gives 19.
    return static_cast<float> (size) * 0.5f - 3.0f - 2.0f;
}

juce::Image drawnKnobStrip (int frames, int size)
{
    juce::Image strip (juce::Image::ARGB, size, frames * size, true);
    juce::Graphics g (strip);
    const float start = knobStartAngle;
    const float end = knobEndAngle;
    for (int frame = 0; frame < frames; ++frame)
    {
        // Each frame's square is inset by 3, so the 3-pixel stroke stays inside it.
        const auto area = juce::Rectangle<float> (0.0f, static_cast<float> (frame * size),
                                                  static_cast<float> (size), static_cast<float> (size))
                              .reduced (3.0f);
        const float angle = knobAngle (frame, frames);
        const auto centre = area.getCentre();
        const float radius = area.getWidth() * 0.5f;

        juce::Path track;
        // The full grey track is drawn first, then the amber value arc over it from the start to
        // this frame's angle.
        track.addCentredArc (centre.x, centre.y, radius - 2.0f, radius - 2.0f, 0.0f, start, end, true);
        g.setColour (knobTrackColour);
        g.strokePath (
            track, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, radius - 2.0f, radius - 2.0f, 0.0f, start, angle, true);
        g.setColour (knobValueColour);
        g.strokePath (
            value, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4b5058), centre.x, area.getY(),
                                                 juce::Colour (0xff1e2024), centre.x, area.getBottom(),
                                                 false));
        g.fillEllipse (area.reduced (7.0f));
        // The white pointer runs from a fifth of the radius to 9 pixels short of it, at the same
        // angle where the amber arc ends.
        const auto tip = centre.getPointOnCircumference (radius - 9.0f, angle);
        g.setColour (juce::Colours::white);
        g.drawLine ({centre.getPointOnCircumference (radius * 0.2f, angle), tip}, 2.5f);
    }
    return strip;
}

class KnobTest : public ::testing::Test
{
protected:
    void SetUp() override { ensureGui(); }
};
} // namespace

TEST_F (KnobTest, ConstructsAsARotaryZeroToOneSliderWithoutTextBox)
{
    CKnob knob;
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_FALSE (knob.isTextBoxEditable());
    EXPECT_EQ (knob.getMinimum(), 0.0);
    EXPECT_EQ (knob.getMaximum(), 1.0);
    EXPECT_EQ (knob.getInterval(), 0.0);
    EXPECT_FALSE (knob.getImage().isValid());
    EXPECT_EQ (knob.getNumChildComponents(), 0);
}

TEST_F (KnobTest, SetImageDerivesSquareFramesAlongTheLongerSideAndKeepsThePosition)
{
    struct Case
    {
        int width, height;
        int frames;
        bool vertical;
        int frameSize;
    };
    // The longer side holds the frames and the shorter gives their square size: 120 x 40 is 3
    // horizontal frames of 40, and 32 x 3200 is 100 vertical frames of 32. A square picture counts
    // as vertical. The count truncates, so 41 x 40 is one frame of 40 and 40 x 81 is two.
    const Case cases[] = {
        {120, 40, 3, false, 40}, {32, 3200, 100, true, 32}, {40, 40, 1, true, 40},
        {41, 40, 1, false, 40},  {40, 81, 2, true, 40},     {1, 1, 1, true, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        CKnob knob;
        // A position set first shows that setImage resizes the knob to one frame but keeps its
        // top-left corner.
        knob.setBounds (10, 20, 5, 5);
        knob.setImage (solidImage (c.width, c.height, juce::Colours::red));
        EXPECT_EQ (knob.getNumFrames(), c.frames);
        EXPECT_EQ (knob.isVertical(), c.vertical);
        EXPECT_EQ (knob.getFrameWidth(), c.frameSize);
        EXPECT_EQ (knob.getFrameHeight(), c.frameSize);
        EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (10, 20, c.frameSize, c.frameSize));
    }
}

TEST_F (KnobTest, SetNumFramesSplitsTheStripAlongItsDirection)
{
    struct Case
    {
        int width, height;
        int count;
        int frames, frameWidth, frameHeight;
    };
    const Case cases[] = {
        {120, 40, 4, 4, 30, 40},    // horizontal: frames need not be square
        {120, 40, 0, 3, 40, 40},    // below 1: ignored
        {120, 40, -7, 3, 40, 40},   //
        {32, 3200, 50, 50, 32, 64}, // vertical
        {32, 3200, 1, 1, 32, 3200}, // one frame: the whole strip
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + " / " +
                      juce::String (c.count));
        CKnob knob;
        knob.setImage (solidImage (c.width, c.height, juce::Colours::red));
        // The strip's length along its direction is divided by the count, and the other side is
        // kept: 120 / 4 = 30 wide, and 3200 / 50 = 64 high. A count below 1 keeps the frames
        // setImage derived, and the knob is resized to the new frame.
        knob.setNumFrames (c.count);
        EXPECT_EQ (knob.getNumFrames(), c.frames);
        EXPECT_EQ (knob.getFrameWidth(), c.frameWidth);
        EXPECT_EQ (knob.getFrameHeight(), c.frameHeight);
        EXPECT_EQ (knob.getWidth(), c.frameWidth);
        EXPECT_EQ (knob.getHeight(), c.frameHeight);
    }
}

TEST_F (KnobTest, WithoutPictureItPaintsThePlaceholderAndAFrameCountSizesItToNothing)
{
    CKnob knob;
    knob.setBounds (4, 5, 30, 20);
    knob.setImage (juce::Image());
    EXPECT_EQ (knob.getNumFrames(), 0);
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (4, 5, 30, 20));

    const auto image = snapshotOf (knob);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), 0xffd3d3d3u) << x << ", " << y;

    // A frame count is still taken without a picture, but with nothing to divide, the knob shrinks
    // to 0 x 0 at the same position.
    knob.setNumFrames (11);
    EXPECT_EQ (knob.getNumFrames(), 11);
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (4, 5, 0, 0));
}

// The frame for proportion p of N frames is trunc (p * N) - 1 when above 0; worked out here
// in integers with p in thousandths, away from the frame boundaries except 0 and 1.
TEST_F (KnobTest, ShowsTheFrameOfItsProportionAndTheLastFrameAtOne)
{
    const int frameCounts[] = {60, 93, 99, 100};
    const int thousandths[] = {0, 31, 500, 999, 1000};
    for (const int frames : frameCounts)
    {
        for (const bool vertical : {true, false})
        {
            CKnob knob;
            knob.setImage (indexedStrip (frames, 6, vertical));
            for (const int p : thousandths)
            {
                SCOPED_TRACE ("N " + juce::String (frames) + (vertical ? " vertical" : " horizontal") +
                              ", p " + juce::String (p) + "/1000");
                // Integer arithmetic gives the rule without float rounding. For 60 frames, 500
                // thousandths give 30, so frame 29. 31 thousandths give 1.86, truncated to 1, so
                // frame 0. 1000 thousandths give 60, so frame 59, the last.
                const int exact = p * frames / 1000;
                const int expected = exact > 0 ? exact - 1 : 0;
                knob.setValue (p / 1000.0, juce::dontSendNotification);
                EXPECT_EQ (knob.getFrameIndex(), expected);
                EXPECT_EQ (frameShown (knob), expected);
            }
        }
    }
}

TEST_F (KnobTest, ExamplesOfTheSixtyFrameStrip)
{
    CKnob knob;
    knob.setImage (indexedStrip (60, 6, true));
    // 0.03 of 60 frames is 1.8, truncated to 1, so frame 0; 0.999 gives 59.94, so frame 58.
    const std::pair<double, int> cases[] = {{0.0, 0}, {0.03, 0}, {0.5, 29}, {0.999, 58}, {1.0, 59}};
    for (const auto& [value, frame] : cases)
    {
        knob.setValue (value, juce::dontSendNotification);
        EXPECT_EQ (frameShown (knob), frame) << value;
    }

    // The slider's skew applies before the frame is picked: 0.5^5 lies at half the travel.
    knob.setSkewFactor (0.2);
    // With skew 0.2 the proportion is the value to the power 0.2, so 0.5^5 maps back to 0.5 and
    // shows the same frame 29 as an unskewed 0.5.
    knob.setValue (std::pow (0.5, 5.0), juce::dontSendNotification);
    EXPECT_EQ (frameShown (knob), 29);
}

TEST_F (KnobTest, DrawsOneFrameUnscaledAtTheTopLeft)
{
    // 40 x 4000: 100 frames of 40 x 40; frame 49 starts at source y 1960, frame 99 at 3960.
    CKnob knob;
    knob.setImage (indexedStrip (100, 40, true));
    for (const auto& [value, frame] : {std::pair{0.0, 0}, {0.5, 49}, {1.0, 99}})
    {
        knob.setValue (value, juce::dontSendNotification);
        const auto image = snapshotOf (knob);
        // The top-left pixel and the frame's last pixel at 39, 39 carry the same frame, so no
        // neighbouring frame is offset into view.
        EXPECT_EQ (frameOfColour (image.getPixelAt (0, 0)), frame) << value;
        EXPECT_EQ (frameOfColour (image.getPixelAt (39, 39)), frame) << value;
    }

    // Larger than a frame: the rest stays empty; smaller: the frame is clipped, not scaled.
    knob.setValue (0.5, juce::dontSendNotification);
    knob.setSize (60, 60);
    auto image = snapshotOf (knob);
    EXPECT_EQ (frameOfColour (image.getPixelAt (39, 39)), 49);
    // Just past the 40-pixel frame on either axis, nothing is drawn.
    EXPECT_EQ (image.getPixelAt (40, 10).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (10, 40).getAlpha(), 0);
    knob.setSize (20, 20);
    image = snapshotOf (knob);
    EXPECT_EQ (frameOfColour (image.getPixelAt (19, 19)), 49);
}

TEST_F (KnobTest, ValuesItCannotShowDrawTheNearestEndAndNaNTheFirstFrame)
{
    CKnob knob;
    knob.setImage (indexedStrip (60, 6, true));
    // NaN shows frame 0. Infinity and 2.0 show the last frame, 59. Minus infinity and -1.0 show
    // the first.
    const std::pair<double, int> cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 59},
        {-std::numeric_limits<double>::infinity(), 0},
        {2.0, 59},
        {-1.0, 0},
    };
    for (const auto& [value, frame] : cases)
    {
        // Each case starts from 0.5, frame 29, so a correct result shows the frame moved rather
        // than a leftover one.
        knob.setValue (0.5, juce::dontSendNotification);
        knob.setValue (value, juce::dontSendNotification);
        EXPECT_EQ (knob.getFrameIndex(), frame) << value;
        EXPECT_EQ (frameShown (knob), frame) << value;
    }
}

TEST_F (KnobTest, ScreenshotOfADrawnStrip)
{
    constexpr int frames = 64;
    constexpr int size = 48;
    const auto strip = drawnKnobStrip (frames, size);
    CKnob knob;
    knob.setImage (strip);

    // Frame j shows the proportions from (j + 1) / 64 up to (j + 2) / 64; 0 shows frame 0 and
    // 1 the last frame.
    const std::pair<double, int> cases[] = {{0.0, 0}, {0.25, 15}, {0.5, 31}, {0.75, 47}, {1.0, 63}};
    juce::Array<juce::Image> shots;
    // Starts below any count, so the first case, with the least amber, always passes the rising
    // check.
    int litBefore = -1;
    for (const auto& [value, frame] : cases)
    {
        SCOPED_TRACE (value);
        knob.setValue (value, juce::dontSendNotification);
        const auto shot = snapshotOf (knob);
        shots.add (shot);

        // The knob shows that frame of the strip, pixel for pixel.
        ASSERT_EQ (shot.getBounds(), juce::Rectangle<int> (size, size));
        // A tolerance of 1 per channel allows for rounding; beyond that, no pixel may differ from
        // the strip's frame.
        EXPECT_EQ (countDifferingPixels (shot, strip.getClippedImage ({0, frame * size, size, size}), 1), 0);

        // And so the amber arc ends at the frame's pointer: amber a little before its angle,
        // the grey track a little past it.
        const juce::Point<float> centre (size * 0.5f, size * 0.5f);
        const float angle = knobAngle (frame, frames);
        // True when any pixel of the 3 x 3 square on the arc radius at angle `at` is within 24 of
        // the colour.
        auto shows = [&] (float at, juce::Colour colour)
        {
            const auto point = centre.getPointOnCircumference (knobArcRadius (size), at).toInt();
            return surveyPixels (shot, juce::Rectangle<int> (3, 3).withCentre (point),
                                 [&] (juce::Colour c) { return nearColour (c, colour, 24); })
                       .count > 0;
        };
        // Frame 0's value arc is empty, so there is no amber to find before its pointer.
        if (frame > 0)
        {
            // 0.15 radians back, about two frame steps, lies on the amber part.
            EXPECT_TRUE (shows (angle - 0.15f, knobValueColour));
            EXPECT_FALSE (shows (angle - 0.15f, knobTrackColour));
        }
        // The last frame's track is covered all the way, so no grey lies past its pointer.
        if (frame < frames - 1)
        {
            // Grey is sought 0.25 radians ahead, farther than the 0.15 behind used for amber.
            EXPECT_TRUE (shows (angle + 0.25f, knobTrackColour));
            EXPECT_FALSE (shows (angle + 0.25f, knobValueColour));
        }

        // The further the value, the more of the arc is lit.
        const int lit = surveyPixels (shot, shot.getBounds(),
                                      [] (juce::Colour c) { return nearColour (c, knobValueColour, 24); })
                            .count;
        // Strictly more amber pixels each time, as the cases rise through 0, 0.25, 0.5, 0.75 and
        // 1.
        EXPECT_GT (lit, litBefore);
        litBefore = lit;
    }
    EXPECT_TRUE (saveScreenshot (sideBySide (shots, juce::Colour (0xff2d3138)), "knob").existsAsFile());
}
