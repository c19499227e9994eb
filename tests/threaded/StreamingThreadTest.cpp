#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "InstrumentFileWriter.h"
#include "MDSVoice.h"
#include "VoiceRig.h"

namespace
{
std::vector<int32_t> noise (int frames, int channels, uint32_t seed)
{
    std::vector<int32_t> samples (size_t (frames * channels));
    for (auto& s : samples)
    {
        seed = seed * 1'664'525u + 1'013'904'223u;
        s = int32_t (seed) >> 16;
    }
    return samples;
}

VoiceRig::Options streamingOptions (int32_t polyphony, int32_t bufferFrames = 1'024)
{
    VoiceRig::Options o;
    o.streaming = true;
    o.polyphony = polyphony;
    o.bufferFrames = bufferFrames;
    return o;
}

void looped (MZoneSettings& s)
{
    s.attack = 0.0f;
    s.sustain = 0.0f;
    s.decay = 0.0f;
    s.loopMode = 2;
    s.loopStart = 300;
    s.loopEnd = 3'000;
}

// One block of every voice through the run renderer, steady pitch.
void renderBlock (VoiceRig& rig, int frames, std::vector<float>& left, std::vector<float>& right)
{
    static const std::vector<float> ones (4'096, 1.0f);
    const MVoiceRunInputs inputs{ones.data(), ones.data(), true};
    left.resize (size_t (frames));
    right.resize (size_t (frames));
    for (auto& voice : rig.engine.voices)
    {
        const int played = voice->renderRun (left.data(), right.data(), frames, inputs);
        for (int i = 0; i < played; ++i)
            ASSERT_TRUE (std::isfinite (left[size_t (i)]) && std::isfinite (right[size_t (i)]));
    }
}

bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    return true;
}
} // namespace

// 64 voices on 1,024-frame buffers, notes started and stolen every block without waiting for
// refills, while a second engine loads instruments in a loop and third engines are destroyed
// in the middle of their refills. Run under TSan.
TEST (StreamingThreads, StartsAndStealsEveryBlockWhileOtherEnginesLoadAndGo)
{
    juce::ScopedNoDenormals noDenormals;
    VoiceRig rig (streamingOptions (64));
    std::vector<MZone*> zones;
    for (int z = 0; z < 4; ++z)
        zones.push_back (
            &rig.addZone ({1 + z % 2, 16, noise (6'000, 1 + z % 2, uint32_t (z)), 44'100, looped}));

    std::atomic<bool> stop{false};
    TemporaryFolder folder;
    const std::string wav = rig.writeWav ({2, 16, noise (20'000, 2, 9), 48'000, {}});
    InstrumentFileWriter writer;
    writer.settings.pendingDiskStreaming = 1;
    writer.settings.pendingStreamBufferFrames = 1'024;
    writer.settings.pendingPolyphony = 16;
    InstrumentFileWriter::Zone zone;
    zone.path = wav;
    zone.record.keyHigh = 127;
    zone.record.velocityHigh = 127;
    zone.record.end = 19'999;
    zone.record.loopEnd = 19'999;
    writer.groups = {{"G", InstrumentFileWriter::defaultGroupRecord(), {}, {zone, zone}}};
    const std::string instrument = folder.file ("loop.hlx");
    writer.save (instrument);

    std::thread loader (
        [&]
        {
            MInstrument other;
            while (!stop.load())
                EXPECT_TRUE (other.loadFile (instrument));
        });
    std::thread destroyer (
        [&]
        {
            while (!stop.load())
            {
                auto doomed = std::make_unique<VoiceRig> (streamingOptions (16, 8'192));
                MZone& z = doomed->addZone ({2, 16, noise (30'000, 2, 3), 44'100, looped});
                for (int v = 0; v < 16; ++v)
                    doomed->voice (v).start (&z, uint8_t (50 + v), 100, 0);
                std::this_thread::sleep_for (std::chrono::microseconds (300));
                doomed.reset(); // refills of its 32 buffers are still under way
            }
        });

    std::vector<float> left, right;
    for (int block = 0; block < 300; ++block)
    {
        for (int k = 0; k < 3; ++k)
        {
            MVoice& voice = rig.voice ((block * 3 + k) % 64);
            if (voice.isPlaying() && (block + k) % 2 == 0)
                voice.steal();
            voice.start (zones[size_t ((block + k) % 4)], uint8_t (40 + (block * 7 + k) % 40), 127, 0);
        }
        renderBlock (rig, 64, left, right);
    }
    stop = true;
    loader.join();
    destroyer.join();
    rig.waitForRefills();
}

// 1,024 voices started in one block (more releases than the loader's semaphore counts): every
// one gets both of its first buffers, and plays through them without an underrun.
TEST (StreamingThreads, AThousandVoicesStartedTogetherAllGetBothBuffers)
{
    juce::ScopedNoDenormals noDenormals;
    VoiceRig rig (streamingOptions (1'024));
    ASSERT_EQ (rig.engine.getNumVoices(), 1'024);
    MZone& zone = rig.addZone ({1, 16, noise (5'000, 1, 5), 44'100, looped});
    for (int v = 0; v < 1'024; ++v)
        ASSERT_TRUE (rig.voice (v).start (&zone, 60, 127, 0));
    EXPECT_TRUE (waitUntil ([&] { return !rig.engine.streamService.isRefillOutstanding(); },
                            std::chrono::seconds (20)));
    std::vector<float> left, right;
    for (int block = 0; block < 2; ++block)
        renderBlock (rig, 1'024, left, right); // the head, then buffer 0 into buffer 1
    EXPECT_EQ (rig.engine.streamService.getUnderrunCount(), 0u);
}

// The loader never waits out an engine's structure lock: another engine's refills go on
// while it is held, and the held engine's requests are served once it is free again.
TEST (StreamingThreads, RefillsOfOneEngineGoOnWhileAnotherIsHeld)
{
    VoiceRig a (streamingOptions (4)), b (streamingOptions (4));
    MZone& zoneA = a.addZone ({1, 16, noise (5'000, 1, 1), 44'100, looped});
    MZone& zoneB = b.addZone ({1, 16, noise (5'000, 1, 2), 44'100, looped});
    {
        std::lock_guard held (a.engine.structureLock);
        ASSERT_TRUE (a.voice (0).start (&zoneA, 60, 127, 0));
        ASSERT_TRUE (b.voice (0).start (&zoneB, 60, 127, 0));
        EXPECT_TRUE (waitUntil ([&] { return !b.engine.streamService.isRefillOutstanding(); },
                                std::chrono::seconds (5)));
        EXPECT_TRUE (a.engine.streamService.isRefillOutstanding());
    }
    EXPECT_TRUE (
        waitUntil ([&] { return !a.engine.streamService.isRefillOutstanding(); }, std::chrono::seconds (5)));
}
