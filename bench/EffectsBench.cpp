// The effects chain at 48 kHz as a real-time factor: seconds of audio processed per second,
// for every stage on and for each stage alone, 4,800 samples (100 ms) per iteration.
// Target: the whole chain at least 5x faster than real time (under a fifth of one core).

#include "MEffectsBlock.h"
#include "MInstrumentSettings.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kSamplesPerIteration = 4800;
constexpr double kTargetFactor = 5.0;

enum Stage : int64_t
{
    amp = 1,
    cabinet = 2,
    delay = 4,
    chorus = 8,
    reverb = 16,
    all = 31
};

MInstrumentSettings settingsFor (int64_t stages)
{
    MInstrumentSettings s{};
    s.distortionEnable = (stages & amp) != 0;
    s.distortionDrive = 0.8f;
    s.distortionGain = 0.7f;
    s.distortionMix = 0.5f;
    s.cabinetEnable = (stages & cabinet) != 0;
    s.delayEnable = (stages & delay) != 0;
    s.delayTime = 0.25f;
    s.delayFeedback = 0.4f;
    s.delayMix = 0.5f;
    s.chorusEnable = (stages & chorus) != 0;
    s.chorusFrequency = 0.5f;
    s.chorusMod = 0.5f;
    s.chorusMix = 0.5f;
    s.reverbEnable = (stages & reverb) != 0;
    s.reverbSize = 0.6f;
    s.reverbDamping = 0.5f;
    s.reverbWidth = 0.7f;
    s.reverbMix = 0.3f;
    return s;
}

void BM_EffectsChain (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    auto block = std::make_unique<MEffectsBlock>();
    block->setSampleRate (kRate);
    auto settings = settingsFor (state.range (0));
    block->update (settings);

    std::vector<float> left (kSamplesPerIteration), right (kSamplesPerIteration);
    for (int i = 0; i < kSamplesPerIteration; ++i)
    {
        left[static_cast<size_t> (i)] =
            static_cast<float> (0.5 * std::sin (2.0 * std::numbers::pi * 110.0 * i / kRate));
        right[static_cast<size_t> (i)] = -left[static_cast<size_t> (i)];
    }

    for (auto _ : state)
    {
        for (int i = 0; i < kSamplesPerIteration; ++i)
        {
            float l = left[static_cast<size_t> (i)], r = right[static_cast<size_t> (i)];
            block->process (l, r);
            benchmark::DoNotOptimize (l);
            benchmark::DoNotOptimize (r);
        }
    }
    state.SetItemsProcessed (state.iterations() * kSamplesPerIteration);
}

// Console output as usual, then the real-time factor of each run from its CPU time (the
// fastest repetition).
class RealTimeReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const Run& run : runs)
        {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const double seconds =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier (run.time_unit);
            const double factor = (kSamplesPerIteration / kRate) / seconds;
            auto [entry, added] = bestFactor.try_emplace (run.run_name.str(), factor);
            if (!added)
                entry->second = std::max (entry->second, factor);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const std::pair<const char*, const char*> rows[] = {
            {"BM_EffectsChain/31", "every stage"}, {"BM_EffectsChain/1", "amplifier"},
            {"BM_EffectsChain/2", "cabinet"},      {"BM_EffectsChain/4", "delay"},
            {"BM_EffectsChain/8", "chorus"},       {"BM_EffectsChain/16", "reverb"},
        };
        std::printf ("\n%-28s %14s %10s\n", "Effects at 48 kHz", "real time x", "target");
        for (const auto& [run, label] : rows)
        {
            const auto found = bestFactor.find (run);
            if (found == bestFactor.end())
                continue;
            const bool whole = found->first == "BM_EffectsChain/31";
            std::printf ("%-28s %13.1fx %10s%s\n", label, found->second, whole ? ">= 5.0x  " : "",
                         whole ? (found->second >= kTargetFactor ? "met" : "missed") : "");
        }
        std::fflush (stdout);
    }

private:
    std::map<std::string, double> bestFactor;
};
} // namespace

BENCHMARK (BM_EffectsChain)
    ->Arg (Stage::all)
    ->Arg (Stage::amp)
    ->Arg (Stage::cabinet)
    ->Arg (Stage::delay)
    ->Arg (Stage::chorus)
    ->Arg (Stage::reverb)
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    RealTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
