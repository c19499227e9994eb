// Rendering cost of voices: nanoseconds per voice per stereo frame, by interpolation quality,
// for voices playing from memory and streaming voices, through the run renderer and (side by
// side) the frame-by-frame reference path.
// Target: at quality 2 at most 12 ns per voice per stereo frame on one core (run renderer).

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "MDSVoice.h"
#include "VoiceBenchSupport.h"

namespace
{
// Each iteration renders one 256-frame run for each of the 16 voices.
constexpr int kVoices = 16;
constexpr int kRunFrames = 256;

struct Setup
{
    std::unique_ptr<MInstrument> engine;
    MZone* zone = nullptr;
};

// Builds a fresh engine for one quality and mode. The 8 s stereo WAV at 44.1 kHz is written once
// per process, since its path is a function-level static, and shared by every setup.
Setup makeSetup (bool streaming, int quality)
{
    static const std::string path =
        voicebench::writeWav (voicebench::temporaryFolder() + "/voice.wav", 2, 8 * 44'100, 44'100, 1);
    Setup s;
    s.engine = std::make_unique<MInstrument>();
    // The engine runs at the file's rate, so the playback ratio comes from the key alone.
    voicebench::configure (*s.engine, streaming, kVoices, 44'100, 44'100.0f, quality);
    s.zone = voicebench::addZone (*s.engine, path, true);
    // Keys 60..66 against root key 60 give ratios from 1 up to 2^(6/12), so six of every seven
    // voices step by fractional positions and exercise the interpolation.
    for (int v = 0; v < kVoices; ++v)
        s.engine->voices[size_t (v)]->start (s.zone, uint8_t (60 + v % 7), 127, 0); // fractional rates
    return s;
}

// Polls every 100 µs until the stream service reports no refill outstanding.
void waitForRefills (MInstrument& engine)
{
    while (engine.streamService.isRefillOutstanding())
        std::this_thread::sleep_for (std::chrono::microseconds (100));
}

void BM_VoiceRuns (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    // range(0) is the interpolation quality (0..2) and range(1) selects streaming (0 or 1).
    const bool streaming = state.range (1) != 0;
    Setup s = makeSetup (streaming, int (state.range (0)));
    std::vector<float> left (kRunFrames), right (kRunFrames), ratio (kRunFrames, 1.0f),
        lfo (kRunFrames, 1.0f);
    const MVoiceRunInputs inputs{ratio.data(), lfo.data(), true};
    int64_t rendered = 0;
    for (auto _ : state)
    {
        for (auto& voice : s.engine->voices)
            voice->renderRun (left.data(), right.data(), kRunFrames, inputs);
        benchmark::DoNotOptimize (left.data());
        rendered += kVoices * kRunFrames;
        // Each iteration adds 16 × 256 = 4,096 voice-frames, so this pause comes every 32
        // iterations (8,192 frames per voice). It gives the loader time to refill, so the
        // streaming voices do not run dry and the time counted stays rendering alone.
        if (streaming && rendered % (kVoices * 8'192) == 0)
        {
            // Refills run on the loader thread: not this core's work.
            state.PauseTiming();
            waitForRefills (*s.engine);
            state.ResumeTiming();
        }
    }
    // The counter divides rendered / 1e9 by the elapsed time and then inverts it, which gives
    // nanoseconds per voice per frame: 4,096,000 voice-frames in 40 ms give 9.77 ns.
    state.counters["ns/voice/frame"] = benchmark::Counter (
        double (rendered) / 1.0e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel (state.range (0) == 2 ? "target <= 12 ns/voice/frame" : "");
}

// Does the same work one render call per frame, as the reference path to set beside the run
// renderer.
void BM_VoiceFrames (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const bool streaming = state.range (1) != 0;
    Setup s = makeSetup (streaming, int (state.range (0)));
    int64_t rendered = 0;
    float left = 0.0f, right = 0.0f, sum = 0.0f;
    for (auto _ : state)
    {
        for (auto& voice : s.engine->voices)
            for (int i = 0; i < kRunFrames; ++i)
            {
                voice->render (left, right);
                // Summing the left sample, and passing the sum to DoNotOptimize afterwards, keeps
                // the per-frame calls from being optimised away.
                sum += left;
            }
        rendered += kVoices * kRunFrames;
        if (streaming && rendered % (kVoices * 8'192) == 0)
        {
            state.PauseTiming();
            waitForRefills (*s.engine);
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize (sum);
    state.counters["ns/voice/frame"] = benchmark::Counter (
        double (rendered) / 1.0e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

// Six cases each: quality 0, 1 and 2, with streaming off and on.
BENCHMARK (BM_VoiceRuns)->ArgsProduct ({{0, 1, 2}, {0, 1}})->ArgNames ({"quality", "streaming"});
BENCHMARK (BM_VoiceFrames)->ArgsProduct ({{0, 1, 2}, {0, 1}})->ArgNames ({"quality", "streaming"});
