/*
 * Checks that the rendering thread makes no heap allocation over ten seconds of varied MIDI input,
 * once with samples in memory and once with disk streaming. allocationsWhilePlaying builds and
 * loads a four-group instrument through EngineFixture and starts an editor thread that keeps
 * queuing events. It arms the counter only around the render loop and returns the count. When
 * loading fails it returns -1, so the test's comparison with zero fails too.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "EngineFixture.h"

namespace
{
using Writer = InstrumentFileWriter;

// Ten seconds at the lowest rate of everything the event processing and the renderer do:
// steals on a small pool, pedal, controllers that apply the settings, bend, key switches,
// release triggers, a controller reset and "now" events from another thread.
int64_t allocationsWhilePlaying (bool streaming)
{
    constexpr int rate = 8'000;
    constexpr int block = 80;

    EngineFixture fixture;
    // Four voices against this many overlapping notes force steals during the loop.
    fixture.setPolyphony (4);
    fixture.writer.settings.diskStreaming = fixture.writer.settings.pendingDiskStreaming = streaming ? 1 : 0;
    fixture.writer.settings.streamBufferFrames = fixture.writer.settings.pendingStreamBufferFrames = 1024;
    fixture.writer.settings.filterType = 1;
    fixture.writer.settings.lfoDestination = 1;
    fixture.writer.settings.lfoAmountSource = 0;
    fixture.writer.settings.lfoDepth = 0.3f;

    std::vector<int16_t> ramp (3000);
    // A sawtooth of period 200 running from -10,000 up to 9,900 in steps of 100.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = int16_t ((int (i) % 200) * 100 - 10'000);
    const auto looped = [&]
    {
        auto zone = EngineFixture::zone (ramp, true, rate);
        zone.record.fixedPitch = 0;
        zone.record.zoneId = 3;
        return zone;
    };

    MGroupSettings always = EngineFixture::group();
    MGroupSettings switchA = always, switchB = always, releaseGroup = always;
    switchA.selectionMode = switchB.selectionMode = 2;
    // Stored inactive: the list of active groups grows only while playing.
    switchA.active = switchB.active = releaseGroup.active = 0;
    switchA.keyswitchNote = 24;
    switchB.keyswitchNote = 25;
    switchB.outputPair = 1;
    releaseGroup.releaseTrigger = 1;
    releaseGroup.releaseDecay = 500.0f;
    fixture.writer.groups = {{"Always", always, {}, {looped(), looped()}},
                             {"A", switchA, {}, {looped()}},
                             {"B", switchB, {}, {looped()}},
                             {"Release", releaseGroup, {}, {looped()}}};
    if (!fixture.load (float (rate)))
        return -1;
    MInstrument& engine = *fixture.engine;

    std::vector<float> storage (4 * block);
    float* channels[] = {storage.data(), storage.data() + block, storage.data() + 2 * block,
                         storage.data() + 3 * block};

    std::atomic<bool> stop{false};
    // Its events are queued with offset -1, the "now" events, while rendering runs. The counter
    // counts only the thread that armed it, so this thread's own work is not measured.
    std::thread editor (
        [&]
        {
            for (int i = 0; !stop; ++i)
            {
                engine.queueMidiEvent (0xB0, 0, 1, uint8_t (i % 128), -1);
                engine.queueMidiEvent (0x90, 0, uint8_t (48 + i % 24), 90, -1);
                engine.queueMidiEvent (0x80, 0, uint8_t (48 + i % 24), 0, -1);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

    AllocationCounter::arm();
    // 10 * 8,000 / 80 gives 1,000 blocks of 80 frames, which is the ten seconds.
    for (int b = 0; b < 10 * rate / block; ++b)
    {
        const auto note = uint8_t (40 + (b * 7) % 40);
        engine.queueMidiEvent (0x90, 0, note, uint8_t (30 + b % 90), b % block);
        // Every third block releases the pitch that was started three blocks earlier.
        if (b % 3 == 0)
            engine.queueMidiEvent (0x80, 0, uint8_t (40 + ((b - 3) * 7) % 40), 0, 20);
        // Controller 64, the sustain pedal, goes down every 20 blocks and up 10 blocks later.
        if (b % 10 == 0)
            engine.queueMidiEvent (0xB0, 0, 64, uint8_t (b % 20 == 0 ? 127 : 0), 5);
        // Every 17 blocks a keyswitch note is sent, alternating between 24 (group A) and 25 (group
        // B), so the active groups change while playing.
        if (b % 17 == 0)
            engine.queueMidiEvent (0x90, 0, uint8_t (b % 34 == 0 ? 24 : 25), 1, 7);
        if (b % 13 == 0)
            engine.queueMidiEvent (0xE0, 0, uint8_t (b % 128), uint8_t ((b / 3) % 128), 9);
        if (b % 29 == 0)
        {
            engine.queueMidiEvent (0xB0, 0, 7, uint8_t (b % 128), 11);
            engine.queueMidiEvent (0xB0, 0, 73, uint8_t (b % 128), 12);
            engine.queueMidiEvent (0xB0, 0, 74, uint8_t (b % 128), 13);
        }
        // Controller 121, reset all controllers, is sent at blocks 150, 450 and 750.
        if (b % 300 == 150)
            engine.queueMidiEvent (0xB0, 0, 121, 0, 40);
        engine.renderBlock (channels, 4, block);
    }
    const int64_t allocations = AllocationCounter::disarm();

    // The editor is stopped only after disarming, so its teardown is not counted.
    stop = true;
    editor.join();
    return allocations;
}
} // namespace

TEST (RenderAllocation, PlayingAllocatesNothingInMemory)
{
    EXPECT_EQ (allocationsWhilePlaying (false), 0);
}

TEST (RenderAllocation, PlayingAllocatesNothingWhileStreaming)
{
    EXPECT_EQ (allocationsWhilePlaying (true), 0);
}
