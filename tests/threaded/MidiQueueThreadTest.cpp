#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EngineFixture.h"
#include "EnginePlatform.h"

namespace
{
std::atomic<double> sharedNow{1'000.0};
double sharedClock()
{
    return sharedNow.load();
}
} // namespace

// The editor queues "now" events and asks for voices to be released while the audio thread
// renders and moves the clock: every event arrives, in order, and none is handled outside its
// block. Includes ten-hour jumps of the clock between blocks.
TEST (MidiQueueThreads, NowEventsFromAnotherThreadArriveInOrder)
{
    setEngineClock (&sharedClock);
    EngineFixture fixture;
    fixture.useZone (EngineFixture::constantZone (8192));
    ASSERT_TRUE (fixture.load());
    MInstrument& engine = *fixture.engine;

    constexpr int events = 2'000;
    std::atomic<bool> editorDone{false};
    std::thread editor (
        [&]
        {
            for (int i = 0; i < events; ++i)
            {
                engine.queueMidiEvent (0xB0, 0, 20, uint8_t (i % 128), -1);
                engine.queueMidiEvent (0x90, 0, uint8_t (40 + i % 40), 100, -1);
                engine.queueMidiEvent (0x80, 0, uint8_t (40 + i % 40), 0, -1);
                if (i % 100 == 0)
                    std::this_thread::yield();
                if (i % 250 == 0)
                    engine.requestReleaseAllVoices (i % 500 == 0); // the panic button, the host's reset
            }
            editorDone = true;
        });

    std::vector<float> left (256), right (256);
    float* channels[] = {left.data(), right.data()};
    for (int block = 0; !editorDone; ++block)
    {
        sharedNow = sharedNow.load() + (block % 50 == 49 ? 36'000'000.0 : 5.8);
        engine.renderBlock (channels, 2, 256);
    }
    editor.join();
    engine.renderBlock (channels, 2, 256); // whatever came last: at the latest on its last sample
    setEngineClock (nullptr);

    EXPECT_EQ (engine.midiQueue.queuedCount(), 0u);
    EXPECT_EQ (engine.controllerValues[20], (events - 1) % 128);
    for (const auto& voice : engine.voices)
        EXPECT_TRUE (!voice->isPlaying() || voice->isReleased());
}
