// Streaming under real-time pacing: 256 streaming voices at 48 kHz in 64-frame blocks, the
// loader refilling from WAV files of 12 s each, the render loop sleeping to every block's
// deadline as an audio callback would. Reported: underruns (a block not there when a voice
// needed it) and the 99.9th percentile of the time to render a block, as a share of the
// block's 1.333 ms. Targets: 0 underruns, a share of at most 0.25.
//
// Each benchmark iteration is one block. The CI's short pass renders a few blocks; run with
// --benchmark_min_time=10 for ten seconds of audio.

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "MDSVoice.h"
#include "VoiceBenchSupport.h"

namespace
{
constexpr int kVoices = 256;
constexpr int kBlock = 64;
constexpr float kRate = 48'000.0f;
constexpr int kFiles = 8;

// One engine for the whole process: its voices keep playing across the benchmark's runs.
struct Session
{
    MInstrument engine;
    std::vector<float> left = std::vector<float> (kBlock), right = std::vector<float> (kBlock);
    std::vector<float> mixLeft = std::vector<float> (kBlock), mixRight = std::vector<float> (kBlock);
    std::vector<float> ratio = std::vector<float> (kBlock, 1.0f), lfo = std::vector<float> (kBlock, 1.0f);

    Session()
    {
        voicebench::configure (engine, true, kVoices, 44'100, kRate, 2);
        const std::string folder = voicebench::temporaryFolder();
        std::vector<MZone*> zones;
        for (int f = 0; f < kFiles; ++f)
            zones.push_back (
                voicebench::addZone (engine,
                                     voicebench::writeWav (folder + "/stream" + std::to_string (f) + ".wav",
                                                           2, 12 * 48'000, 48'000, uint32_t (f + 1)),
                                     false));
        for (int v = 0; v < kVoices; ++v)
            engine.voices[size_t (v)]->start (zones[size_t (v % kFiles)], uint8_t (58 + v % 5), 127, 0);
        // Let the first refills of all voices land before the clock starts.
        while (engine.streamService.isRefillOutstanding())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    void renderBlock()
    {
        std::fill (mixLeft.begin(), mixLeft.end(), 0.0f);
        std::fill (mixRight.begin(), mixRight.end(), 0.0f);
        const MVoiceRunInputs inputs{ratio.data(), lfo.data(), true};
        for (auto& voice : engine.voices)
        {
            const int played = voice->renderRun (left.data(), right.data(), kBlock, inputs);
            for (int i = 0; i < played; ++i)
            {
                mixLeft[size_t (i)] += left[size_t (i)];
                mixRight[size_t (i)] += right[size_t (i)];
            }
        }
    }
};

void BM_StreamingPaced (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    static Session session;
    const auto period = std::chrono::nanoseconds (int64_t (1.0e9 * kBlock / kRate));
    const uint64_t underrunsBefore = session.engine.streamService.getUnderrunCount();
    std::vector<double> blockMs;
    auto deadline = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        const auto begin = std::chrono::steady_clock::now();
        session.renderBlock();
        const auto end = std::chrono::steady_clock::now();
        blockMs.push_back (std::chrono::duration<double, std::milli> (end - begin).count());
        deadline += period;
        std::this_thread::sleep_until (deadline);
    }
    std::sort (blockMs.begin(), blockMs.end());
    const double p999 =
        blockMs.empty() ? 0.0
                        : blockMs[std::min (blockMs.size() - 1, size_t (double (blockMs.size()) * 0.999))];
    state.counters["underruns"] = double (session.engine.streamService.getUnderrunCount() - underrunsBefore);
    state.counters["p99.9/budget"] = p999 / (1'000.0 * kBlock / kRate);
    state.counters["audio_s"] = double (blockMs.size()) * kBlock / kRate;
    state.SetLabel ("targets: 0 underruns, p99.9/budget <= 0.25");
}
} // namespace

BENCHMARK (BM_StreamingPaced)->UseRealTime()->Unit (benchmark::kMillisecond);
