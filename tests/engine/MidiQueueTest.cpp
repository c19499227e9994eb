/*
 * Checks the MIDI queue that carries events into the engine's audio blocks. It is a bounded list
 * that keeps push order, and takeQueued swaps its contents over to blockEvents. Only complete
 * channel messages get in. Events enter through queueRawMidi or queueMidiEvent. EngineFixture then
 * renders them, so a sample offset shows up as the first sounding frame. A per-test clock drives
 * offset -1, which turns the time since the block start into a frame position.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "EngineFixture.h"
#include "EnginePlatform.h"
#include "MInstrument.h"
#include "MMidiQueue.h"

namespace
{
// The queued events, taken as the audio thread takes them.
std::vector<MMidiEvent> takeQueued (MInstrument& engine)
{
    // blockEvents only shows what the last takeQueued moved over, so the swap must come first;
    // returning by value keeps the result from changing on later swaps.
    engine.midiQueue.takeQueued();
    return engine.midiQueue.blockEvents();
}

// Read in milliseconds by the cases below: moving it by 20 moves an offset -1 event by 882 frames.
std::atomic<double> testNow{0.0};
double testClock()
{
    return testNow.load();
}

// Installs the test clock for one test.
struct TestClock
{
    explicit TestClock (double start)
    {
        testNow = start;
        setEngineClock (&testClock);
    }
    // Resetting to nullptr keeps later tests from reading a clock value this one left behind.
    ~TestClock() { setEngineClock (nullptr); }
};
} // namespace

TEST (MidiQueue, KeepsOrderAndDropsWhatExceedsItsCapacity)
{
    MMidiQueue queue;
    // Note numbers wrap with i % 128 to stay valid data bytes, while the offset carries i so the
    // order can be checked afterwards.
    for (size_t i = 0; i < MMidiQueue::kCapacity; ++i)
        ASSERT_TRUE (queue.push ({0x90, uint8_t (i % 128), 1, int32_t (i)}));
    // The push past capacity is refused rather than overwriting, so the first kCapacity events
    // survive, as offsets 0 to kCapacity-1 below confirm.
    EXPECT_FALSE (queue.push ({0x80, 0, 0, 0}));
    EXPECT_EQ (queue.queuedCount(), MMidiQueue::kCapacity);

    queue.takeQueued();
    const auto& events = queue.blockEvents();
    ASSERT_EQ (events.size(), MMidiQueue::kCapacity);
    for (size_t i = 0; i < events.size(); ++i)
        ASSERT_EQ (events[i].sampleOffset, int32_t (i));
    EXPECT_EQ (queue.queuedCount(), 0u);

    // Both lists keep their room: the next swap hands over an empty, reserved list.
    EXPECT_TRUE (queue.push ({0x90, 1, 1, 0}));
    queue.takeQueued();
    EXPECT_EQ (queue.blockEvents().size(), 1u);
    EXPECT_GE (queue.blockEvents().capacity(), MMidiQueue::kCapacity);
}

TEST (MidiQueue, OnlyWellFormedChannelMessagesAreQueued)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool queued;
        uint8_t status, data1, data2;
    };
    // Kinds with one data byte, 0xC0 and 0xD0, are accepted at two bytes and report data2 as 0;
    // any stray length or data byte with the top bit set rejects the whole message.
    const Case cases[] = {
        {"note-on", {0x91, 60, 100}, true, 0x91, 60, 100},
        {"note-off channel 16", {0x8F, 60, 0}, true, 0x8F, 60, 0},
        {"program change, two bytes", {0xC5, 7}, true, 0xC5, 7, 0},
        {"channel pressure", {0xD2, 90}, true, 0xD2, 90, 0},
        {"pitch bend", {0xE0, 0x7F, 0x7F}, true, 0xE0, 0x7F, 0x7F},
        {"running-status data", {0x3C, 0x40, 0x00}, false, 0, 0, 0},
        {"clock", {0xF8}, false, 0, 0, 0},
        {"end of track meta", {0xFF, 0x2F, 0x00}, false, 0, 0, 0},
        {"sysex start", {0xF0, 0x7E, 0x01}, false, 0, 0, 0},
        {"data byte above 127", {0x90, 0x80, 0x40}, false, 0, 0, 0},
        {"second data byte above 127", {0xB0, 7, 0xFF}, false, 0, 0, 0},
        {"note-on cut short", {0x90, 60}, false, 0, 0, 0},
        {"longer than three bytes", {0x90, 60, 100, 1}, false, 0, 0, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MInstrument engine;
        // The offset 5 travels unchanged with every accepted message; a rejected one leaves
        // nothing queued.
        engine.queueRawMidi (c.bytes.data(), int (c.bytes.size()), 5);
        const auto events = takeQueued (engine);
        ASSERT_EQ (events.size(), c.queued ? 1u : 0u);
        if (c.queued)
        {
            EXPECT_EQ (events[0].status, c.status);
            EXPECT_EQ (events[0].data1, c.data1);
            EXPECT_EQ (events[0].data2, c.data2);
            EXPECT_EQ (events[0].sampleOffset, 5);
        }
    }

    // A channel number above 15 keeps its low nibble and never changes the kind: a note-off
    // on "channel 16" stays a note-off.
    MInstrument engine;
    engine.queueMidiEvent (0x80, 16, 60, 0, 0);
    engine.queueMidiEvent (0x93, 2, 60, 1, 0); // the kind is the high nibble alone
    // 0x70 has no status bit and 0xF0 is not a channel kind, so both are dropped and only two
    // events remain.
    engine.queueMidiEvent (0x70, 0, 60, 1, 0);
    engine.queueMidiEvent (0xF0, 0, 60, 1, 0);
    const auto events = takeQueued (engine);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].status, 0x80);
    EXPECT_EQ (events[1].status, 0x92);
}

TEST (MidiQueue, NotesSoundFromTheirExactOffset)
{
    constexpr int n = 512;
    struct Case
    {
        int32_t offset;
        int firstFrame;
    };
    // Offsets past the block clamp to its last frame n-1 and negative ones to frame 0, even
    // INT32_MIN, so each note still starts within this block.
    const Case cases[] = {
        {0, 0},     {1, 1},          {100, 100}, {n - 1, n - 1},
        {n, n - 1}, {10 * n, n - 1}, {-2, 0},    {std::numeric_limits<int32_t>::min(), 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.offset);
        EngineFixture fixture;
        fixture.useZone (EngineFixture::constantZone (16'384));
        ASSERT_TRUE (fixture.load());
        fixture.noteOn (60, 127, c.offset);
        fixture.render (n, n, 2);
        EXPECT_EQ (fixture.firstSounding (0), c.firstFrame);
        EXPECT_EQ (fixture.firstSounding (1), c.firstFrame);
        for (int i = c.firstFrame; i < n; ++i)
            ASSERT_GT (fixture.channel (0)[size_t (i)], 0.0f) << i;
    }
}

TEST (MidiQueue, AnEventWaitsForTheEventsQueuedBeforeIt)
{
    EngineFixture fixture;
    fixture.useZone (EngineFixture::constantZone (16'384));
    ASSERT_TRUE (fixture.load());
    // The controller at 300 holds back the note at 10: queue order binds.
    fixture.controller (20, 5, 300);
    fixture.noteOn (60, 127, 10);
    fixture.render (512, 512);
    // Offset 10 has passed by the time the controller at 300 is handled, so the note starts right
    // there, at 300.
    EXPECT_EQ (fixture.firstSounding(), 300);
    EXPECT_EQ (fixture.engine->controllerValues[20], 5);
}

TEST (MidiQueue, NowBecomesTheTimeSinceTheBlockStarted)
{
    const TestClock clock (5'000.0);
    EngineFixture fixture;
    fixture.useZone (EngineFixture::constantZone (16'384));
    ASSERT_TRUE (fixture.load());

    // Drains the controller reset the load queued, so each take below sees only the event under
    // test.
    takeQueued (*fixture.engine); // the load's controller reset

    // Before any block there is no block start to measure from.
    testNow = 1.0e12;
    // Offset -1 asks for the time since the block start; with no block rendered yet it becomes 0
    // whatever the clock reads.
    fixture.engine->queueMidiEvent (0xB0, 0, 20, 1, -1);
    auto events = takeQueued (*fixture.engine);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].sampleOffset, 0);

    testNow = 5'000.0;
    // This render marks the block start at 5,000 ms, the clock value when it begins.
    fixture.render (1024, 1024);

    struct Case
    {
        double elapsedMs;
        int32_t offset;
    };
    // 20 ms giving 882 frames is 44.1 frames per ms; ten hours, 36,000,000 ms, gives
    // 1,587,600,000, still inside int32, while 1e15 ms saturates at its maximum instead of
    // wrapping.
    const Case cases[] = {
        {20.0, 882},
        {0.0, 0},
        {-3.0, 0},                                     // a block began after the clock was read
        {10.0 * 3'600'000.0, 1'587'600'000},           // ten hours of pause
        {1.0e15, std::numeric_limits<int32_t>::max()}, // beyond any block: its last sample
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.elapsedMs);
        testNow = 5'000.0 + c.elapsedMs;
        fixture.engine->queueMidiEvent (0xB0, 0, 20, 1, -1);
        events = takeQueued (*fixture.engine);
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].sampleOffset, c.offset);
    }

    // The note queued 20 ms after the block start sounds 882 frames into the next block.
    testNow = 5'020.0;
    fixture.noteOn (60, 127, -1);
    fixture.clearOutput();
    fixture.render (1024, 1024);
    EXPECT_EQ (fixture.firstSounding(), 882);

    // A huge position is handled at the block's last sample.
    testNow += 36'000'000.0;
    fixture.noteOn (61, 127, -1);
    fixture.clearOutput();
    fixture.render (256, 256);
    // The saturated offset is clamped to the last of the 256 frames, so the second voice has
    // started by the end of this block.
    EXPECT_EQ (fixture.engine->voices[1]->isPlaying(), true);
}

TEST (MidiQueue, ASuspendedEngineLeavesTheQueueForLater)
{
    EngineFixture fixture;
    fixture.useZone (EngineFixture::constantZone (16'384));
    ASSERT_TRUE (fixture.load());
    // Counted after the load because the load itself leaves a controller reset queued.
    const size_t queued = fixture.engine->midiQueue.queuedCount(); // the load's controller reset
    fixture.noteOn (60, 127, 3);
    fixture.engine->suspended = true;
    // While suspended nothing is taken: all four channels stay silent and the note stays queued.
    fixture.render (256, 256, 4);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ (fixture.firstSounding (c), -1);
    EXPECT_EQ (fixture.engine->midiQueue.queuedCount(), queued + 1);

    fixture.engine->suspended = false;
    fixture.clearOutput();
    // On resume the held note plays at its own offset 3 in the new block.
    fixture.render (256, 256, 4);
    EXPECT_EQ (fixture.firstSounding (0), 3);
}
