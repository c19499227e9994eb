/*
 * Builds two streaming instruments with the same voice count and buffer size but different
 * embedded noise, and loads one into an engine. The test thread then makes 40 loads, alternating
 * between them, while an audio thread renders 128-frame blocks with queued notes. Before each load
 * it waits for five more blocks, raises suspendRequested and spins until the audio thread reports
 * suspended, so loadFile never overlaps renderBlock. At the end, all output must have been finite,
 * the engine must still have 8 voices whose first stream buffer is the pointer taken before the
 * loads, and refills must drain within ten seconds.
 */
#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "InstrumentFileWriter.h"
#include "MDSVoice.h"
#include "MInstrument.h"
#include "TemporaryFolder.h"

namespace
{
// Streaming instruments of one pool shape (8 voices, 1,024-frame 16-bit buffers) whose
// looped zones differ by `seed`.
std::string writeInstrument (TemporaryFolder& folder, const std::string& name, uint32_t seed)
{
    InstrumentFileWriter w;
    w.embeddedFlag = 1;
    w.settings.diskStreaming = w.settings.pendingDiskStreaming = 1;
    w.settings.streamBufferFrames = w.settings.pendingStreamBufferFrames = 1'024;
    // The polyphony of 8 is the voice count checked after the loads.
    w.settings.polyphony = w.settings.pendingPolyphony = 8;

    std::vector<int16_t> values (12'000);
    for (auto& v : values)
    {
        seed = seed * 1'664'525u + 1'013'904'223u;
        // The signed shift by 18 keeps each value between -8,192 and 8,191.
        v = int16_t (int32_t (seed) >> 18);
    }
    InstrumentFileWriter::Zone zone;
    zone.path = name + ".wav";
    zone.data = InstrumentFileWriter::embeddedBlock16 (1, values);
    zone.record.keyHigh = 127;
    zone.record.velocityHigh = 127;
    zone.record.rootKey = 60;
    zone.record.loopMode = 2;
    // The zone plays to the last index, 11,999, and loops from 1,000 back to it.
    zone.record.end = values.size() - 1;
    zone.record.loopStart = 1'000;
    zone.record.loopEnd = values.size() - 1;
    zone.record.release = 5.0f;
    MGroupSettings group = InstrumentFileWriter::defaultGroupRecord();
    group.active = 1;
    w.groups = {{"G", group, {}, {zone, zone}}};

    const std::string path = folder.file (name + ".hlx");
    w.save (path);
    return path;
}
} // namespace

// A host that plays streaming notes, suspends its audio thread for each load of an instrument
// of the same pool shape, and resumes: every load renews the pool while the loader thread
// keeps serving (and try-locking) the engine's refills. Run under TSan.
TEST (VoicePoolReuseThreads, LoadsBetweenBlocksWhileTheLoaderServes)
{
    juce::ScopedNoDenormals noDenormals;
    TemporaryFolder folder;
    const std::string instruments[2] = {writeInstrument (folder, "first", 1),
                                        writeInstrument (folder, "second", 2)};

    MInstrument engine;
    ASSERT_TRUE (engine.loadFile (instruments[0]));
    engine.setSampleRate (44'100.0f);
    engine.applySettings();
    // Taken before any load, to show afterwards that loads reused this buffer.
    const void* buffer = engine.voices[0]->asStreamingVoice()->getStreamBuffer (0);

    std::atomic<bool> stop{false};
    std::atomic<bool> suspendRequested{false};
    std::atomic<bool> suspended{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> finite{true};

    std::thread audio (
        [&]
        {
            std::vector<float> left (128), right (128);
            float* channels[2] = {left.data(), right.data()};
            int block = 0;
            while (!stop.load())
            {
                // While parked, the thread renders nothing, so loadFile has the engine to itself.
                if (suspendRequested.load())
                {
                    suspended = true;
                    std::this_thread::sleep_for (std::chrono::microseconds (100));
                    continue;
                }
                // Cleared before rendering, so the loading thread cannot see a stale
                // acknowledgement after the next five blocks.
                suspended = false;
                engine.queueMidiEvent (0x90, 0, uint8_t (40 + block % 40), 100, block % 64);
                if (block % 3 == 0)
                    engine.queueMidiEvent (0x80, 0, uint8_t (40 + (block + 20) % 40), 0, 5);
                engine.renderBlock (channels, 2, 128);
                for (int i = 0; i < 128; ++i)
                    if (!std::isfinite (left[size_t (i)]) || !std::isfinite (right[size_t (i)]))
                        finite = false;
                ++block;
                ++blocks;
            }
        });

    for (int load = 1; load <= 40; ++load)
    {
        // Makes sure at least five blocks are rendered between loads, so notes are playing when
        // each load starts.
        const int until = blocks.load() + 5;
        while (blocks.load() < until)
            std::this_thread::yield();
        suspendRequested = true;
        while (!suspended.load())
            std::this_thread::yield();
        // load % 2 alternates the files: odd loads take the second instrument, even loads the
        // first.
        ASSERT_TRUE (engine.loadFile (instruments[load % 2]));
        suspendRequested = false;
    }
    stop = true;
    audio.join();

    EXPECT_TRUE (finite.load());
    ASSERT_EQ (engine.getNumVoices(), 8);
    EXPECT_EQ (engine.voices[0]->asStreamingVoice()->getStreamBuffer (0), buffer); // renewed, not rebuilt
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    // Polls every millisecond until no refill is outstanding or ten seconds have passed.
    while (engine.streamService.isRefillOutstanding() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_FALSE (engine.streamService.isRefillOutstanding());
}
