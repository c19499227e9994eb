/*
 * Tests for RFader, a handle image that slides along a vertical or horizontal track and maps a
 * value from 0 to 1 onto the handle's position. The fixture builds a fader 200 long with a solid
 * 31 x 34 handle and hooks up a delegate that records each notification as a Change. Its helpers
 * feed press, drag, release and wheel events straight into the fader's mouse handlers, in the
 * order the framework would send them. The tests then check the value, the handle position, the
 * drawn pixels and which notifications arrived, marked as click or drag.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "RFader.h"
#include "WidgetTestSupport.h"

namespace
{
// One delegate notification: the fader's value read back at that moment, and whether it was
// reported as a click rather than a drag.
struct Change
{
    float value;
    bool byClick;
    // Floats are compared exactly, so the expected values must be computed the same way the fader
    // computes them.
    bool operator== (const Change& other) const { return value == other.value && byClick == other.byClick; }
};

// GoogleTest uses this to print a Change in failure messages, for example {0.5, click}.
void PrintTo (const Change& change, std::ostream* os)
{
    *os << "{" << change.value << (change.byClick ? ", click}" : ", drag}");
}

class RecordingDelegate : public RFaderDelegate
{
public:
    void faderValueChanged (RFader* fader, bool byClick) override
    {
        // Reads the value from the fader during the callback, so each record holds the value after
        // the change, including any limiting.
        changes.push_back ({fader->getValue(), byClick});
    }
    std::vector<Change> changes;
};

// An opaque flat colour, so every pixel the handle draws compares exactly equal to it.
const juce::Colour handleColour{0xff3366cc};

// A vertical fader 200 high with a 31 x 34 handle: travel 166. Horizontal: 200 wide, 34 high,
// travel 169.
class FaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Handle 31 wide and 34 high: vertical travel is 200 - 34 = 166 and horizontal travel is
        // 200 - 31 = 169.
        fader.setImage (solidImage (31, 34, handleColour));
        fader.setBounds (0, 0, 31, 200);
        fader.delegate = &delegate;
    }

    void makeHorizontal()
    {
        fader.setVertical (false);
        fader.setSize (200, 34);
    }

    void press (float x, float y) { fader.mouseDown (mouseEventOn (fader, {x, y}, {x, y})); }
    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        // The event carries `to` as the pointer and `from` as where the press began, so the fader
        // can measure the drag from its start.
        fader.mouseDrag (mouseEventOn (fader, to, from, 1, true));
    }
    void release (juce::Point<float> from, juce::Point<float> to, bool dragged)
    {
        fader.mouseUp (mouseEventOn (fader, to, from, 1, dragged));
    }
    void wheel (float deltaX, float deltaY)
    {
        juce::MouseWheelDetails details{};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        // The pointer position does not matter here; only the wheel deltas are under test.
        fader.mouseWheelMove (mouseEventOn (fader, {5.0f, 5.0f}, {5.0f, 5.0f}), details);
    }

    // Rows (vertical) or columns (horizontal) of the snapshot covered by the handle.
    std::pair<int, int> drawnHandleSpan()
    {
        // The snapshot is cut through the handle's middle (column or row 15). Every pixel that is
        // not the handle must be fully transparent, which shows the handle is drawn unscaled and
        // nothing else is drawn.
        const auto image = snapshotOf (fader);
        const bool vertical = fader.isVertical();
        const int length = vertical ? image.getHeight() : image.getWidth();
        int first = -1, last = -1;
        for (int i = 0; i < length; ++i)
        {
            const auto pixel = vertical ? image.getPixelAt (15, i) : image.getPixelAt (i, 15);
            if (pixel == handleColour)
            {
                if (first < 0)
                    first = i;
                last = i;
            }
            else
            {
                EXPECT_EQ (pixel.getAlpha(), 0) << i;
            }
        }
        return {first, last};
    }

    struct Gui
    {
        // Declared before `fader` so that members, built in declaration order, call ensureGui
        // before any RFader is constructed.
        Gui() { ensureGui(); }
    } gui;
    RFader fader;
    RecordingDelegate delegate;
};
} // namespace

TEST_F (FaderTest, StartsAtOneVerticalWithoutDelegateOrHandle)
{
    RFader fresh;
    EXPECT_EQ (fresh.getValue(), 1.0f);
    EXPECT_EQ (fresh.getDefaultValue(), 1.0f);
    EXPECT_TRUE (fresh.isVertical());
    EXPECT_FALSE (fresh.isDragging());
    EXPECT_EQ (fresh.delegate, nullptr);
    EXPECT_FALSE (fresh.getImage().isValid());
    EXPECT_TRUE (fresh.getTooltip().isEmpty());
    // Without a handle the travel is the whole length.
    fresh.setSize (20, 120);
    // With no image the handle has no length, so the travel equals the height.
    EXPECT_EQ (fresh.getTravel(), 120);
}

TEST_F (FaderTest, DrawsTheHandleUnscaledAtItsValuesPosition)
{
    struct Case
    {
        bool vertical;
        float value;
        int position;
    };
    // Vertical top = truncated 166 x (1 - value), so 0.25 gives 124.5, which becomes 124.
    // Horizontal left = truncated 169 x value, so 0.5 gives 84.5, which becomes 84. The drawn span
    // ends 33 or 30 pixels later.
    const Case cases[] = {
        {true, 1.0f, 0},    {true, 0.0f, 166}, {true, 0.5f, 83},  {true, 0.25f, 124},
        {false, 1.0f, 169}, {false, 0.0f, 0},  {false, 0.5f, 84},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.vertical ? "vertical " : "horizontal ") + juce::String (c.value));
        if (!c.vertical)
            makeHorizontal();
        fader.setValue (c.value, true, false);
        EXPECT_EQ (fader.getHandlePosition(), c.position);
        const auto [first, last] = drawnHandleSpan();
        EXPECT_EQ (first, c.position);
        EXPECT_EQ (last, c.position + (c.vertical ? 33 : 30));
    }
}

TEST_F (FaderTest, DisabledOrWithoutHandleDrawsNothing)
{
    auto isBlank = [] (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;
        return true;
    };

    // A fader that is disabled itself, or through its parent, draws nothing even though it has a
    // handle.
    fader.setEnabled (false);
    EXPECT_TRUE (isBlank (snapshotOf (fader)));
    fader.setEnabled (true);

    juce::Component parent;
    parent.addAndMakeVisible (fader);
    parent.setEnabled (false);
    EXPECT_TRUE (isBlank (snapshotOf (fader)));
    parent.setEnabled (true);
    EXPECT_FALSE (isBlank (snapshotOf (fader)));
    parent.removeChildComponent (&fader);

    fader.setImage (juce::Image());
    EXPECT_TRUE (isBlank (snapshotOf (fader)));
    // Clearing the image brings the travel back to the whole 200.
    EXPECT_EQ (fader.getTravel(), 200);
}

TEST_F (FaderTest, SetValueLimitsNotifiesOnRequestAndRefusesNonFiniteValues)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float start, newValue;
        bool byClick, notify;
        float expected;
        bool told;
    };
    // A value outside 0..1 is limited and still reported, with the limited value. Non-finite
    // values leave the value as it was and report nothing.
    const Case cases[] = {
        {0.4f, 0.4f, true, true, 0.4f, false},  // equal: nothing
        {0.4f, 0.6f, true, true, 0.6f, true},   //
        {0.4f, 0.6f, false, true, 0.6f, true},  // the flag passes through
        {0.4f, 0.6f, true, false, 0.6f, false}, // silent
        {1.0f, 1.5f, true, true, 1.0f, true},   // outside: limited, still told
        {0.0f, -0.5f, false, true, 0.0f, true}, //
        {0.4f, nan, true, true, 0.4f, false},   // non-finite: refused
        {0.4f, inf, true, true, 0.4f, false},   //
        {0.4f, -inf, true, true, 0.4f, false},  //
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.start) + " -> " + juce::String (c.newValue));
        fader.setValue (c.start, true, false);
        delegate.changes.clear();
        fader.setValue (c.newValue, c.byClick, c.notify);
        EXPECT_EQ (fader.getValue(), c.expected);
        if (c.told)
            EXPECT_EQ (delegate.changes, (std::vector<Change>{{c.expected, c.byClick}}));
        else
            EXPECT_TRUE (delegate.changes.empty());
    }

    // With no delegate, a notifying setValue still stores the value.
    fader.delegate = nullptr;
    fader.setValue (0.1f, true, true);
    EXPECT_EQ (fader.getValue(), 0.1f);
}

TEST_F (FaderTest, AClickWithoutDragJumpsTheHandleOnRelease)
{
    // Handle at 0..34; the press at 83 misses it: nothing until the release, whose point marks
    // the handle's top edge.
    press (15.0f, 83.0f);
    EXPECT_FALSE (fader.isDragging());
    EXPECT_TRUE (delegate.changes.empty());
    // The expected 0.5 is 1 - 83/166: the release at 83.4 lands on the same value as pixel 83. The
    // release point, not the press point, decides the value.
    release ({15.0f, 83.0f}, {15.0f, 83.4f}, false);
    EXPECT_EQ (fader.getValue(), 0.5f);
    EXPECT_EQ (fader.getHandlePosition(), 83);
    EXPECT_EQ (delegate.changes, (std::vector<Change>{{0.5f, true}}));

    // A click on the spot the value already has changes nothing.
    press (15.0f, 150.0f);
    // The release at 83 gives 0.5 again, which equals the current value, so no second notification
    // arrives.
    release ({15.0f, 150.0f}, {15.0f, 83.0f}, false);
    EXPECT_EQ (delegate.changes.size(), 1u);
}

TEST_F (FaderTest, ADragFromTheHandleKeepsItsOffsetUnderThePointer)
{
    fader.setValue (0.5f, true, false); // handle at 83 .. 117
    // The press lands 7 below the handle's top at 83. Dragging to 107 puts the top at 100, giving
    // a value of 1 - 100/166.
    press (15.0f, 90.0f);
    EXPECT_TRUE (fader.isDragging());

    drag ({15.0f, 90.0f}, {15.0f, 107.0f});
    EXPECT_FLOAT_EQ (fader.getValue(), 1.0f - 100.0f / 166.0f);
    EXPECT_EQ (fader.getHandlePosition(), 100);
    // Drag points past either end are clamped, to 0 at the bottom and 1 at the top.
    drag ({15.0f, 90.0f}, {15.0f, 400.0f}); // past the bottom
    EXPECT_EQ (fader.getValue(), 0.0f);
    drag ({15.0f, 90.0f}, {15.0f, -300.0f}); // past the top
    EXPECT_EQ (fader.getValue(), 1.0f);
    release ({15.0f, 90.0f}, {15.0f, -300.0f}, true);
    EXPECT_FALSE (fader.isDragging());

    // Only the three drag moves notify, each as a drag; the release after a drag adds nothing.
    ASSERT_EQ (delegate.changes.size(), 3u);
    EXPECT_EQ (delegate.changes[0], (Change{1.0f - 100.0f / 166.0f, false}));
    EXPECT_EQ (delegate.changes[1], (Change{0.0f, false}));
    EXPECT_EQ (delegate.changes[2], (Change{1.0f, false}));
}

TEST_F (FaderTest, AHorizontalDragMovesRightwardsUp)
{
    makeHorizontal(); // travel 169
    fader.setValue (0.0f, true, false);
    // The handle starts at 0, so the press at 10 grabs it 10 in. Dragging to 60 puts its left edge
    // at 50, giving 50/169.
    press (10.0f, 15.0f);
    drag ({10.0f, 15.0f}, {60.0f, 15.0f});
    EXPECT_FLOAT_EQ (fader.getValue(), 50.0f / 169.0f);
    release ({10.0f, 15.0f}, {60.0f, 15.0f}, true);
    EXPECT_EQ (delegate.changes, (std::vector<Change>{{50.0f / 169.0f, false}}));

    // A press on the handle's far edge still counts as on it.
    press (50.0f + 31.0f, 15.0f);
    EXPECT_TRUE (fader.isDragging());
}

TEST_F (FaderTest, APressBesideTheHandleThenADragMovesNothingUntilRelease)
{
    press (15.0f, 100.0f);
    drag ({15.0f, 100.0f}, {15.0f, 150.0f});
    EXPECT_EQ (fader.getValue(), 1.0f);
    EXPECT_TRUE (delegate.changes.empty());
    // The value jumps only on release, to 1 - 150/166, and is reported as a click even though the
    // mouse moved.
    release ({15.0f, 100.0f}, {15.0f, 150.0f}, true);
    EXPECT_FLOAT_EQ (fader.getValue(), 1.0f - 150.0f / 166.0f);
    ASSERT_EQ (delegate.changes.size(), 1u);
    EXPECT_TRUE (delegate.changes[0].byClick);
}

TEST_F (FaderTest, ADoubleClickRestoresOne)
{
    fader.setValue (0.3f, true, false);
    fader.mouseDoubleClick (mouseEventOn (fader, {15.0f, 150.0f}, {15.0f, 150.0f}, 2));
    EXPECT_EQ (fader.getValue(), 1.0f);
    EXPECT_EQ (delegate.changes, (std::vector<Change>{{1.0f, true}}));
    fader.mouseDoubleClick (mouseEventOn (fader, {15.0f, 150.0f}, {15.0f, 150.0f}, 2));
    // The value is already 1, so a second double click reports nothing.
    EXPECT_EQ (delegate.changes.size(), 1u);
}

TEST_F (FaderTest, TheWheelStepsByItsDelta)
{
    struct Case
    {
        bool vertical;
        float start, deltaX, deltaY;
        float expected;
        bool told;
    };
    // The value changes by the delta and is clamped. A change is reported whenever the unclamped
    // target differs from the current value, so 1.0 + 0.1 is reported even though the value stays
    // 1.0. A horizontal fader uses deltaX once its magnitude passes a small threshold between
    // 0.0005 and 0.002; otherwise it uses deltaY.
    const Case cases[] = {
        {true, 0.95f, 0.0f, 0.1f, 1.0f, true},    // limited at the top, told
        {true, 1.0f, 0.0f, 0.1f, 1.0f, true},     // 1.1 differs from 1.0: told again
        {true, 0.5f, 0.0f, 0.0f, 0.5f, false},    // no step
        {true, 0.5f, 0.3f, 0.0f, 0.5f, false},    // a vertical fader ignores deltaX
        {true, 0.5f, 0.0f, -0.25f, 0.25f, true},  // towards the user: down
        {false, 0.5f, 0.0005f, 0.2f, 0.7f, true}, // sideways jitter: deltaY counts
        {false, 0.5f, 0.3f, 0.2f, 0.8f, true},    // a real sideways turn: deltaX
        {false, 0.5f, -0.002f, 0.2f, 0.498f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.vertical ? "vertical " : "horizontal ") + juce::String (c.start) +
                      " + (" + juce::String (c.deltaX) + ", " + juce::String (c.deltaY) + ")");
        fader.setVertical (c.vertical);
        fader.setValue (c.start, true, false);
        delegate.changes.clear();
        wheel (c.deltaX, c.deltaY);
        EXPECT_FLOAT_EQ (fader.getValue(), c.expected);
        if (c.told)
            EXPECT_EQ (delegate.changes, (std::vector<Change>{{fader.getValue(), true}}));
        else
            EXPECT_TRUE (delegate.changes.empty());
    }
}

TEST_F (FaderTest, WithoutTravelMouseButtonsDoNothingWhileWheelAndDoubleClickWork)
{
    // A height of 34 gives travel 0, and 20 gives -14. Both leave the handle with no room to move.
    for (const int height : {34, 20}) // handle as long as the fader, or longer
    {
        SCOPED_TRACE (height);
        fader.setSize (31, height);
        fader.setValue (0.4f, true, false);
        delegate.changes.clear();
        EXPECT_LE (fader.getTravel(), 0);

        press (15.0f, 5.0f);
        EXPECT_FALSE (fader.isDragging());
        drag ({15.0f, 5.0f}, {15.0f, 15.0f});
        release ({15.0f, 5.0f}, {15.0f, 15.0f}, true);
        press (15.0f, 10.0f);
        release ({15.0f, 10.0f}, {15.0f, 10.0f}, false);
        EXPECT_EQ (fader.getValue(), 0.4f);
        EXPECT_TRUE (delegate.changes.empty());

        // With no travel, the handle is drawn at the top.
        EXPECT_EQ (fader.getHandlePosition(), 0);
        const auto image = snapshotOf (fader);
        EXPECT_EQ (image.getPixelAt (15, 0), handleColour);

        // The wheel still works, 0.4 + 0.1 = 0.5, and so does the double click, to 1. These make
        // the two notifications counted below.
        wheel (0.0f, 0.1f);
        EXPECT_FLOAT_EQ (fader.getValue(), 0.5f);
        fader.mouseDoubleClick (mouseEventOn (fader, {15.0f, 5.0f}, {15.0f, 5.0f}, 2));
        EXPECT_EQ (fader.getValue(), 1.0f);
        EXPECT_EQ (delegate.changes.size(), 2u);
    }
}

TEST_F (FaderTest, ScreenshotOnATrack)
{
    // A handle with a dark grip line across rows 16 and 17, over a track drawn behind the
    // fader as a panel background would.
    const juce::Colour gripColour{0xff202226};
    const juce::Colour trackColour{0xff101114};
    const juce::Rectangle<int> grip (4, 16, 23, 2);
    juce::Image handle (juce::Image::ARGB, 31, 34, true);
    {
        juce::Graphics g (handle);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe8e8e8), 0.0f, 0.0f,
                                                 juce::Colour (0xff8a8f96), 0.0f, 34.0f, false));
        g.fillRoundedRectangle (1.0f, 1.0f, 29.0f, 32.0f, 4.0f);
        g.setColour (gripColour);
        g.drawRoundedRectangle (1.0f, 1.0f, 29.0f, 32.0f, 4.0f, 1.0f);
        g.fillRect (grip);
    }
    fader.setImage (handle);

    // The handle's top at (200 - 34) x (1 - value), truncated.
    const std::pair<float, int> cases[] = {{0.0f, 166}, {0.5f, 83}, {0.8f, 33}, {1.0f, 0}};
    juce::Array<juce::Image> shots;
    for (const auto& [value, top] : cases)
    {
        SCOPED_TRACE (value);
        fader.setValue (value, true, false);
        juce::Image shot (juce::Image::ARGB, 31, 200, true);
        {
            juce::Graphics g (shot);
            g.setColour (trackColour);
            g.fillRoundedRectangle (13.0f, 8.0f, 5.0f, 184.0f, 2.0f);
            g.drawImageAt (snapshotOf (fader), 0, 0);
        }
        shots.add (shot);

        // The rows whose whole grip width is the grip's colour: the handle's two, nothing else.
        juce::Array<int> gripRows;
        for (int y = 0; y < shot.getHeight(); ++y)
        {
            const auto row = juce::Rectangle<int> (grip.getX(), y, grip.getWidth(), 1);
            if (surveyPixels (shot, row, [&] (juce::Colour c) { return nearColour (c, gripColour); }).count ==
                grip.getWidth())
                gripRows.add (y);
        }
        // The grip covers handle rows 16 and 17 (getBottom is 18), so the matching screenshot rows
        // are top + 16 and top + 17.
        EXPECT_EQ (gripRows, juce::Array<int> ({top + grip.getY(), top + grip.getBottom() - 1}));

        // The handle's body covers the track across its own rows, beside them the track shows.
        const int middle = top + handle.getHeight() / 2 - 4;
        EXPECT_TRUE (nearColour (shot.getPixelAt (15, middle), handle.getPixelAt (15, middle - top)));
        // The handle covers top..top + 33, so row 40 or row 160 always falls outside it. The track
        // spans columns 13..18, so column 3 is outside the track and stays transparent.
        const int away = top > 100 ? 40 : 160;
        EXPECT_EQ (shot.getPixelAt (15, away), trackColour);
        EXPECT_EQ (shot.getPixelAt (3, away).getAlpha(), 0);
    }
    EXPECT_TRUE (saveScreenshot (sideBySide (shots, juce::Colour (0xff3a3f47), 14), "fader").existsAsFile());
}
