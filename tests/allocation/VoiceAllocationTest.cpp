/*
 * Verifies that voice rendering neither allocates nor opens a file for every mix of streamed or
 * in-memory samples, 16-bit or float samples, and a loader that is free or held back by another
 * thread. open, open64, fopen and fopen64 are replaced by versions that bump a thread-local
 * counter while countingOpens is set, then forward to the next definition found through dlsym.
 * playEverything drives voices through starts, steals, releases and both render paths between
 * arming and disarming, and returns both counts. A last test shows that an open is seen.
 */
#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "VoiceRig.h"

// Files opened by a thread while it counts: these replace the C library's entry points in
// this test binary and forward to them.
namespace
{
// Thread-local, so opens made by the streaming service or any other thread never add to this
// thread's count.
thread_local bool countingOpens = false;
thread_local int64_t opens = 0;

template <typename Function>
Function next (const char* name)
{
    // RTLD_NEXT looks up the next definition after this binary, the C library's, so a replacement
    // never calls itself.
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

void noteOpen()
{
    if (countingOpens)
        ++opens;
}
} // namespace

extern "C"
{
    int open (const char* path, int flags, ...)
    {
        noteOpen();
        va_list args;
        va_start (args, flags);
        const auto mode = mode_t (va_arg (args, int));
        va_end (args);
        // The static resolves the real function once, on the first call.
        static const auto real = next<int (*) (const char*, int, ...)> ("open");
        return real (path, flags, mode);
    }

    int open64 (const char* path, int flags, ...)
    {
        noteOpen();
        va_list args;
        va_start (args, flags);
        const auto mode = mode_t (va_arg (args, int));
        va_end (args);
        static const auto real = next<int (*) (const char*, int, ...)> ("open64");
        return real (path, flags, mode);
    }

    FILE* fopen (const char* path, const char* mode)
    {
        noteOpen();
        static const auto real = next<FILE* (*)(const char*, const char*)> ("fopen");
        return real (path, mode);
    }

    FILE* fopen64 (const char* path, const char* mode)
    {
        noteOpen();
        static const auto real = next<FILE* (*)(const char*, const char*)> ("fopen64");
        return real (path, mode);
    }
}

namespace
{
void envelope (MZoneSettings& s)
{
    s.attack = 1.0f;
    s.decay = 10.0f;
    s.sustain = -6.0f;
    s.release = 2.0f;
}

struct Counts
{
    int64_t allocations = 0, opened = 0;
};

// Notes, steals and hand-overs, Legato restarts, loop wraps, stream crossings and the end
// of a sample, through both render paths, counted on this thread.
Counts playEverything (VoiceRig& rig, MZone& looping, MZone& ending, bool holdLoaderBack)
{
    std::vector<float> left (512), right (512), ratio (512, 1.0f), lfo (512, 1.0f);
    const MVoiceRunInputs inputs{ratio.data(), lfo.data(), true};

    // A load on another thread holds the engine: the loader skips it, blocks still finish.
    std::promise<void> release;
    std::promise<void> taken;
    std::thread holder;
    if (holdLoaderBack)
    {
        // The holder takes structureLock, then signals taken, and keeps the lock until release is
        // set after counting. Waiting on taken guarantees the lock is held before arming.
        holder = std::thread (
            [&]
            {
                std::lock_guard held (rig.engine.structureLock);
                taken.set_value();
                release.get_future().wait();
            });
        taken.get_future().wait();
    }

    countingOpens = true;
    opens = 0;
    AllocationCounter::arm();
    for (int block = 0; block < 60; ++block)
    {
        // Voices are picked by block % 6 and actions by block % 5. Since 5 and 6 share no factor,
        // every voice meets every action within 30 blocks, twice over the 60 blocks.
        MVoice& voice = rig.voice (block % 6);
        switch (block % 5)
        {
            case 0:
                voice.start (&looping, uint8_t (48 + block % 24), 100, 0);
                break;
            case 1:
                voice.start (&ending, 72, 127, 1);
                break;
            case 2:
                // A steal followed by a restart on the same voice exercises the hand-over.
                voice.steal();
                voice.start (&looping, 60, 90, 0);
                break;
            case 3:
                voice.start (&looping, 67, 90, 0); // Legato restart when playing
                break;
            default:
                voice.release();
                break;
        }
        for (auto& v : rig.engine.voices)
        {
            // Even blocks render 512 frames through renderRun and odd blocks through 512 single
            // render calls, so both paths are counted.
            if (block % 2 == 0)
                v->renderRun (left.data(), right.data(), 512, inputs);
            else
                for (int i = 0; i < 512; ++i)
                    v->render (left[size_t (i)], right[size_t (i)]);
        }
    }
    // Silencing happens before disarming, so any work it does is counted too.
    for (auto& v : rig.engine.voices)
        v->silence();
    Counts counts;
    counts.allocations = AllocationCounter::disarm();
    countingOpens = false;
    counts.opened = opens;

    // The lock is freed only once counting has ended.
    if (holdLoaderBack)
    {
        release.set_value();
        holder.join();
    }
    return counts;
}
} // namespace

TEST (VoiceAllocation, RenderingAllocatesNothingAndOpensNoFile)
{
    juce::ScopedNoDenormals noDenormals;
    for (const bool streaming : {false, true})
        for (const bool sixteenBit : {true, false})
            for (const bool held : {false, true})
            {
                SCOPED_TRACE (testing::Message()
                              << (streaming ? "streamed" : "in memory")
                              << (sixteenBit ? ", 16-bit" : ", float") << (held ? ", loader held back" : ""));
                VoiceRig::Options options;
                options.streaming = streaming;
                options.sixteenBit = sixteenBit;
                options.polyphony = 6;
                VoiceRig rig (options);
                // Values climb from -10,000 in steps of 37 and wrap around at 20,000.
                std::vector<int32_t> samples (12'000);
                for (size_t i = 0; i < samples.size(); ++i)
                    samples[i] = int32_t ((i * 37) % 20'000) - 10'000;
                MZone& looping = rig.addZone ({1, 16, samples, 44'100,
                                               [] (MZoneSettings& s)
                                               {
                                                   envelope (s);
                                                   s.loopMode = 2;
                                                   // A 700-frame loop well inside the 12,000 samples
                                                   // produces loop wraps. The ending zone has no loop
                                                   // settings, so it reaches the end of its sample.
                                                   s.loopStart = 1'000;
                                                   s.loopEnd = 1'700;
                                               }});
                MZone& ending = rig.addZone ({2, 16, samples, 44'100, envelope});

                const auto began = std::chrono::steady_clock::now();
                const Counts counts = playEverything (rig, looping, ending, held);
                EXPECT_EQ (counts.allocations, 0);
                EXPECT_EQ (counts.opened, 0);
                // The blocks must still finish while the loader is held; staying under 20 seconds
                // shows that rendering did not wait on the lock.
                EXPECT_LT (std::chrono::steady_clock::now() - began, std::chrono::seconds (20));
                if (streaming && held)
                {
                    // With streaming and a held loader, refills cannot happen, so underruns prove
                    // that the held case was really reached.
                    EXPECT_GT (rig.engine.streamService.getUnderrunCount(), 0u);
                }
                // Pending refills finish before this combination's rig is destroyed.
                rig.waitForRefills();
            }
}

// The counting replacements above do see opens.
TEST (VoiceAllocation, FileOpensAreCounted)
{
    countingOpens = true;
    opens = 0;
    // The test expects exactly one open from this fopen through its replacement.
    if (std::FILE* f = std::fopen ("/dev/null", "rb"))
        std::fclose (f);
    countingOpens = false;
    EXPECT_EQ (opens, 1);
}
