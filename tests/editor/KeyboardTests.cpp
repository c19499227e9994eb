/*
 * Checks CPlayerKeyboard, a MIDI keyboard component that plays into a shared
 * juce::MidiKeyboardState. It covers the defaults, how the key width follows the white keys of the
 * chosen range, which ranges setKeyRange accepts, the C note labels, releasing held notes on
 * destruction, and the colours it paints. The KeyboardTest fixture owns one state with a
 * RecordingListener attached from SetUp to TearDown, so every note on and off reaching the state
 * lands in listener.events in order. pressKey puts the keyboard on the desktop and sends it a
 * mouse-down low on a key.
 */
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "CPlayerKeyboard.h"
#include "GuiTestSupport.h"
#include "WidgetTestSupport.h"

namespace
{
// One note on or off as the listener saw it. operator== lets EXPECT_EQ compare whole vectors of
// events, so a test checks order and count as well as contents.
struct NoteEvent
{
    bool on;
    int channel, note;
    bool operator== (const NoteEvent& other) const
    {
        return on == other.on && channel == other.channel && note == other.note;
    }
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print a NoteEvent in
// a failure message, as on 1/60 or off 5/60.
void PrintTo (const NoteEvent& event, std::ostream* os)
{
    *os << (event.on ? "on " : "off ") << event.channel << "/" << event.note;
}

// Velocity is dropped, so only direction, channel and note are compared.
class RecordingListener : public juce::MidiKeyboardState::Listener
{
public:
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float) override
    {
        events.push_back ({true, channel, note});
    }
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float) override
    {
        events.push_back ({false, channel, note});
    }
    std::vector<NoteEvent> events;
};

class KeyboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureGui();
        state.addListener (&listener);
    }
    // state is declared before listener, so listener is destroyed first; detaching it here keeps
    // the state from holding a pointer to a destroyed listener.
    void TearDown() override { state.removeListener (&listener); }

    // A press in the lower half of a white key's rectangle (below the black keys).
    static void pressKey (CPlayerKeyboard& keyboard, int note)
    {
        // The framework finds the key by a hit test, which needs the keyboard on screen.
        keyboard.addToDesktop (0);
        keyboard.setVisible (true);
        const auto key = keyboard.getRectangleForKey (note);
        const juce::Point<float> at{key.getCentreX(), key.getY() + key.getHeight() * 0.8f};
        // Only a press is sent, never a release, so the note stays held until the keyboard lets go
        // of it itself; the destruction test relies on this.
        keyboard.mouseDown (mouseEventOn (keyboard, at, at));
    }

    juce::MidiKeyboardState state;
    RecordingListener listener;
};
} // namespace

TEST_F (KeyboardTest, StartsHorizontalOverAllNotesOnChannelOneWithoutScrollButtons)
{
    CPlayerKeyboard keyboard (state);
    keyboard.setSize (574, 60);
    EXPECT_EQ (keyboard.getOrientation(), juce::KeyboardComponentBase::horizontalKeyboard);
    EXPECT_EQ (keyboard.getMidiChannel(), 1);
    EXPECT_EQ (keyboard.getRangeStart(), 0);
    EXPECT_EQ (keyboard.getRangeEnd(), 127);
    EXPECT_TRUE (keyboard.getShowCLabels());
    for (auto* child : keyboard.getChildren())
        EXPECT_FALSE (child->isVisible()); // the scroll buttons
    // 0..127 holds 75 white keys: seven in each of the ten octaves from 0 to 119, plus 120, 122,
    // 124, 125 and 127. So 574 / 75 is about 7.65 pixels a key.
    EXPECT_FLOAT_EQ (keyboard.getKeyWidth(), static_cast<float> (574.0 / 75));
}

TEST_F (KeyboardTest, WhiteKeysOfTheRangeFillTheWidth)
{
    struct Case
    {
        int width, low, high;
        int whiteKeys;
    };
    // 36..95 is five octaves, 35 white keys, so 574 gives 16.4 each. 60..60 is one white key
    // taking the whole width. 59..61 holds B and C, 50 pixels each at width 100. Width 1 gives 1 /
    // 35.
    const Case cases[] = {
        {574, 36, 95, 35}, {574, 0, 127, 75}, {574, 60, 60, 1}, {100, 59, 61, 2}, {1, 36, 95, 35},
    };
    // The ends are clamped to 0..127, so a range far past both ends counts the same 75 as the full
    // range.
    EXPECT_EQ (CPlayerKeyboard::countWhiteKeys (-1000, std::numeric_limits<int>::max()), 75);
    // A reversed range is not put in order here; it counts no keys.
    EXPECT_EQ (CPlayerKeyboard::countWhiteKeys (95, 36), 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " over " + juce::String (c.low) + ".." +
                      juce::String (c.high));
        EXPECT_EQ (CPlayerKeyboard::countWhiteKeys (c.low, c.high), c.whiteKeys);
        const auto expected = static_cast<float> (static_cast<double> (c.width) / c.whiteKeys);

        // Whichever comes first, size or range.
        CPlayerKeyboard sizedFirst (state);
        sizedFirst.setSize (c.width, 60);
        ASSERT_TRUE (sizedFirst.setKeyRange (c.low, c.high));
        EXPECT_FLOAT_EQ (sizedFirst.getKeyWidth(), expected);

        CPlayerKeyboard rangedFirst (state);
        ASSERT_TRUE (rangedFirst.setKeyRange (c.low, c.high));
        rangedFirst.setSize (c.width, 60);
        EXPECT_FLOAT_EQ (rangedFirst.getKeyWidth(), expected);
        // A black key at an end sticks out past the white keys.
        if (c.high % 12 != 1 && c.high % 12 != 3 && c.high % 12 != 6 && c.high % 12 != 8 && c.high % 12 != 10)
        {
            // With a white key at the top end, the keys end flush with the component: for 36..95,
            // 95 is B, and 35 x 16.4 comes to 574. The 0.01 tolerance absorbs float rounding.
            EXPECT_NEAR (rangedFirst.getTotalKeyboardWidth(), static_cast<float> (c.width), 0.01f);
        }
    }
}

TEST_F (KeyboardTest, ALayoutRangeIsLimitedOrderedAndNeedsAWhiteKey)
{
    struct Case
    {
        int low, high;
        bool applied;
        int start, end;
    };
    // Ends are put in order and clamped to 0..127 before the white-key check: 95..36 becomes
    // 36..95, -5..200 becomes 0..127, and 128..300 becomes 127..127, a white G. A range of black
    // keys only, such as 61..61, 70..70 or 1..1, is refused and 40..80 stays. 61..62 passes
    // because 62 is white.
    const Case cases[] = {
        {36, 95, true, 36, 95},     {95, 36, true, 36, 95},  {-5, 200, true, 0, 127},
        {128, 300, true, 127, 127}, {-10, -1, true, 0, 0},   {60, 60, true, 60, 60},
        {61, 61, false, 40, 80},    {70, 70, false, 40, 80}, {1, 1, false, 40, 80},
        {127, 127, true, 127, 127}, {61, 62, true, 61, 62},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.low) + "," + juce::String (c.high));
        CPlayerKeyboard keyboard (state);
        keyboard.setSize (300, 50);
        ASSERT_TRUE (keyboard.setKeyRange (40, 80));
        const float widthBefore = keyboard.getKeyWidth();
        EXPECT_EQ (keyboard.setKeyRange (c.low, c.high), c.applied);
        EXPECT_EQ (keyboard.getRangeStart(), c.start);
        EXPECT_EQ (keyboard.getRangeEnd(), c.end);
        if (!c.applied)
        {
            // A refused range must leave the key width exactly as it was; exact equality because
            // nothing should recompute it.
            EXPECT_EQ (keyboard.getKeyWidth(), widthBefore);
        }
    }
}

TEST_F (KeyboardTest, ARangeOfBlackKeysSetDirectlyKeepsTheLastKeyWidth)
{
    CPlayerKeyboard keyboard (state);
    keyboard.setSize (574, 60);
    const float before = keyboard.getKeyWidth();
    // setAvailableRange is the base-class setter and skips setKeyRange's white-key check. With no
    // white key to divide the width among, the last width is kept.
    keyboard.setAvailableRange (61, 61);
    EXPECT_EQ (keyboard.getKeyWidth(), before);
    // A later resize keeps that width too, and painting such a keyboard still gives a valid image.
    keyboard.setSize (300, 60);
    EXPECT_EQ (keyboard.getKeyWidth(), before);
    EXPECT_TRUE (snapshotOf (keyboard).isValid());

    // A keyboard never sized keeps its initial width when given zero width.
    CPlayerKeyboard empty (state);
    const float unsized = empty.getKeyWidth();
    empty.setSize (0, 60);
    EXPECT_EQ (empty.getKeyWidth(), unsized);
}

TEST_F (KeyboardTest, NamesOnlyTheCKeysAndOnlyWhenAsked)
{
    struct Case
    {
        bool show;
        int note;
        const char* text;
    };
    // With labels on, only notes where note % 12 is 0 are named, numbered with middle C (60) as C3
    // by default, so 0 is C-2 and 120 is C8. D (62) and E (64) get no name, and with labels off no
    // note does.
    const Case cases[] = {
        {true, 60, "C3"}, {true, 0, "C-2"}, {true, 120, "C8"}, {true, 62, ""},
        {true, 64, ""},   {false, 60, ""},  {false, 62, ""},
    };
    CPlayerKeyboard keyboard (state);
    for (const auto& c : cases)
    {
        keyboard.setShowCLabels (c.show);
        EXPECT_EQ (keyboard.getWhiteNoteText (c.note), juce::String (c.text)) << c.show << " " << c.note;
    }

    // The name follows the keyboard's octave for middle C.
    keyboard.setShowCLabels (true);
    // Moving middle C to octave 4 shifts every C name up by one.
    keyboard.setOctaveForMiddleC (4);
    EXPECT_EQ (keyboard.getWhiteNoteText (60), "C4");
}

TEST_F (KeyboardTest, DestroyingTheKeyboardReleasesTheKeysItHolds)
{
    // A second channel shows that the release goes to the channel the key was pressed on.
    for (const int channel : {1, 5})
    {
        SCOPED_TRACE (channel);
        listener.events.clear();
        {
            CPlayerKeyboard keyboard (state);
            keyboard.setSize (574, 60);
            keyboard.setKeyRange (36, 95);
            keyboard.setMidiChannel (channel);
            pressKey (keyboard, 60);
            ASSERT_EQ (listener.events, (std::vector<NoteEvent>{{true, channel, 60}}));
            EXPECT_TRUE (state.isNoteOn (channel, 60));
        }
        // Destruction sent exactly one note off, for the held key, after its note on.
        EXPECT_EQ (listener.events, (std::vector<NoteEvent>{{true, channel, 60}, {false, channel, 60}}));
        EXPECT_FALSE (state.isNoteOn (channel, 60));
    }

    // Nothing held, nothing sent; a note the host holds is not the keyboard's to release.
    listener.events.clear();
    state.noteOn (1, 64, 1.0f);
    {
        CPlayerKeyboard keyboard (state);
        keyboard.setSize (574, 60);
    }
    // Only the note on sent straight to the state is recorded. The keyboard, holding no key, sends
    // nothing when destroyed and leaves note 64 sounding.
    EXPECT_EQ (listener.events, (std::vector<NoteEvent>{{true, 1, 64}}));
    EXPECT_TRUE (state.isNoteOn (1, 64));
    state.allNotesOff (1);
}

TEST_F (KeyboardTest, Screenshot)
{
    CPlayerKeyboard keyboard (state);
    keyboard.setSize (574, 60);
    keyboard.setKeyRange (36, 95);
    const juce::Array<int> played{64, 67, 70}; // E and G (white), A sharp (black)
    for (const int note : played)
        state.noteOn (1, note, 1.0f);
    const auto shot = snapshotOf (keyboard);
    EXPECT_TRUE (saveScreenshot (shot, "keyboard").existsAsFile());

    // What a key shows: its middle third across, and for a white key a band low on it where
    // no black key reaches and above the note names of the C keys; for a black key a band
    // near its top.
    auto keyColour = [&] (int note)
    {
        const auto key = keyboard.getRectangleForKey (note);
        const bool black = juce::MidiMessage::isMidiNoteBlack (note);
        const float top = key.getY() + key.getHeight() * (black ? 0.15f : 0.72f);
        const float bottom = key.getY() + key.getHeight() * (black ? 0.35f : 0.78f);
        const auto band =
            juce::Rectangle<float>::leftTopRightBottom (key.getX() + key.getWidth() / 3.0f, top,
                                                        key.getRight() - key.getWidth() / 3.0f, bottom)
                .toNearestIntEdges();
        return meanColour (shot, band);
    };

    const auto white = keyboard.findColour (juce::MidiKeyboardComponent::whiteNoteColourId);
    const auto down = keyboard.findColour (juce::MidiKeyboardComponent::keyDownOverlayColourId);
    juce::Array<juce::Colour> unplayedBlack;
    for (int note = 36; note <= 95; ++note)
    {
        SCOPED_TRACE (note);
        const auto colour = keyColour (note);
        const bool black = juce::MidiMessage::isMidiNoteBlack (note);
        if (played.contains (note))
            continue;
        if (black)
        {
            unplayedBlack.add (colour);
        }
        else if (note % 12 != 0)
        {
            // An unplayed white key must match the white note colour within 3 per channel.
            EXPECT_TRUE (nearColour (colour, white, 3)) << colour.toDisplayString (true);
        }
    }
    // Black keys are compared with one another rather than with a named colour: every unplayed one
    // must match the first within 3.
    for (const auto& colour : unplayedBlack)
        EXPECT_TRUE (nearColour (colour, unplayedBlack.getFirst(), 3)) << colour.toDisplayString (true);

    for (const int note : played)
    {
        SCOPED_TRACE (note);
        const auto colour = keyColour (note);
        const auto unplayed = juce::MidiMessage::isMidiNoteBlack (note) ? unplayedBlack.getFirst() : white;
        // A played key must differ from its kind at rest by more than 24, so being held is plainly
        // visible.
        EXPECT_FALSE (nearColour (colour, unplayed, 24)) << colour.toDisplayString (true);
        if (!juce::MidiMessage::isMidiNoteBlack (note))
        {
            // A played white key shows the key-down overlay colour laid over the white colour,
            // within 3.
            EXPECT_TRUE (nearColour (colour, white.overlaidWith (down), 3)) << colour.toDisplayString (true);
        }
    }
    state.allNotesOff (1);
}
