// The cabinet's convolution: ImprovConv one sample per call and in blocks of 16 .. 1,024
// samples, against the direct loop over the 4,274 taps of the trimmed impulse, 4,096 samples
// per iteration.
// Targets: ImprovConv per sample at most 0.5x the direct loop's time; in blocks of 256 at most
// 0.05x (the cabinet stage's 150x real time leaves about 70 ns per sample and channel).

#include "BuiltInTables.h"
#include "RatioReporter.h"
#include "fftconvolver/ImprovConv.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
constexpr std::size_t kTaps = 4274; // the built-in impulse without its silent end
constexpr int kSamplesPerIteration = 4096;

std::vector<float> noise (std::size_t n)
{
    std::mt19937 rng (2);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> x (n);
    for (auto& v : x)
        v = value (rng);
    return x;
}

void BM_ImprovConv (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    fftconvolver::ImprovConv convolver;
    convolver.init (kBuiltInImpulse.data(), kBuiltInImpulse.size());
    auto samples = noise (kSamplesPerIteration);

    for (auto _ : state)
    {
        for (float& s : samples)
            convolver.process (&s, &s); // in place, as the cabinet stage calls it
        benchmark::DoNotOptimize (samples.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * kSamplesPerIteration);
}

// In place, as the cabinet stage calls it, in blocks of state.range (0) samples.
void BM_ImprovConvBlock (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    fftconvolver::ImprovConv convolver;
    convolver.init (kBuiltInImpulse.data(), kBuiltInImpulse.size());
    auto samples = noise (kSamplesPerIteration);
    const auto blockSize = static_cast<std::size_t> (state.range (0));

    for (auto _ : state)
    {
        for (std::size_t start = 0; start < samples.size(); start += blockSize)
            convolver.process (samples.data() + start, samples.data() + start,
                               std::min (blockSize, samples.size() - start));
        benchmark::DoNotOptimize (samples.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * kSamplesPerIteration);
}

// y[t] = sum of h[k] x[t - k] over every tap, from a history kept twice over so that the
// newest kTaps inputs are always contiguous.
void BM_DirectLoop (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const std::vector<float> reversed (kBuiltInImpulse.rend() - kTaps, kBuiltInImpulse.rend());
    std::vector<float> history (2 * kTaps, 0.0f);
    std::size_t write = 0;
    auto samples = noise (kSamplesPerIteration);

    for (auto _ : state)
    {
        for (float& s : samples)
        {
            history[write] = s;
            history[write + kTaps] = s;
            write = (write + 1 == kTaps) ? 0 : write + 1;
            const float* oldestFirst = history.data() + write;
            float y = 0.0f;
            for (std::size_t k = 0; k < kTaps; ++k)
                y += reversed[k] * oldestFirst[k];
            s = y;
        }
        benchmark::DoNotOptimize (samples.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * kSamplesPerIteration);
}
} // namespace

BENCHMARK (BM_ImprovConv)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ImprovConvBlock)->RangeMultiplier (4)->Range (16, 1024)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DirectLoop)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return runWithRatios (
        argc, argv,
        {{"ImprovConv / direct loop, per sample", "BM_ImprovConv", "BM_DirectLoop", 0.5},
         {"ImprovConv / direct loop, blocks of 256", "BM_ImprovConvBlock/256", "BM_DirectLoop", 0.05}});
}
