// The effects chain at 48 kHz as a real-time factor: seconds of audio processed per second,
// for every stage on and for each stage alone, 4,800 samples (100 ms) per iteration, handed
// over one sample per call and in blocks of 256 (the renderer's calls).
// Targets, in blocks: the whole chain at least 50x faster than real time (2 % of one core),
// the cabinet alone at least 150x.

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
constexpr int kBlockSize = 256;

// Each stage is one bit, so one benchmark argument can name any set of stages; all is 31, the OR
// of the five bits, and settingsFor tests each bit with a mask.
enum Stage : int64_t
{
    amp = 1,
    cabinet = 2,
    delay = 4,
    chorus = 8,
    reverb = 16,
    all = 31
};

// Enables exactly the stages whose bits are set, for example 2 gives the cabinet alone, while
// every parameter is set whatever the mask, so a stage runs with the same values alone as in the
// whole chain.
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

    // Input is a 110 Hz sine at half scale on the left and its negation on the right; 4,800
    // samples at 48 kHz hold exactly 11 cycles.
    std::vector<float> left (kSamplesPerIteration), right (kSamplesPerIteration);
    for (int i = 0; i < kSamplesPerIteration; ++i)
    {
        left[static_cast<size_t> (i)] =
            static_cast<float> (0.5 * std::sin (2.0 * std::numbers::pi * 110.0 * i / kRate));
        right[static_cast<size_t> (i)] = -left[static_cast<size_t> (i)];
    }

    const int blockSize = static_cast<int> (state.range (1));
    std::vector<float> l (kSamplesPerIteration), r (kSamplesPerIteration);
    for (auto _ : state)
    {
        // Processing is in place, so the input is copied back each iteration; without this each
        // iteration would feed the previous output through the chain again. The copy is inside the
        // timed loop.
        l = left;
        r = right;
        // With blocks of 256, the 4,800 samples make 18 full blocks and a last one of 192; n is 1
        // only when the block size is 1, which takes the per-sample overload.
        for (int start = 0; start < kSamplesPerIteration; start += blockSize)
        {
            const int n = std::min (blockSize, kSamplesPerIteration - start);
            if (n == 1)
                block->process (l[static_cast<size_t> (start)], r[static_cast<size_t> (start)]);
            else
                block->process (l.data() + start, r.data() + start, n);
        }
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (r.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * kSamplesPerIteration);
}

// Console output as usual, then the real-time factor of each run from its CPU time (the
// fastest repetition).
class RealTimeReporter : public benchmark::ConsoleReporter
{
public:
    // Real-time factor is 0.1 s of audio over the CPU seconds of one iteration, for example 200 µs
    // gives 500x. Aggregate rows and failed runs are skipped, and the largest factor over
    // repetitions is kept per run name.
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
        struct Row
        {
            const char* stages;
            const char* label;
            double target; // in blocks; 0: none
        };
        // Stages are written as they appear in the benchmark names; a target of 0 prints no target
        // column.
        const Row rows[] = {
            {"31", "every stage", 50.0}, {"1", "amplifier", 0.0}, {"2", "cabinet", 150.0},
            {"4", "delay", 0.0},         {"8", "chorus", 0.0},    {"16", "reverb", 0.0},
        };
        // A run that never reported, for example one excluded by a filter, reads as 0.0.
        const auto factor = [this] (const std::string& run)
        {
            const auto found = bestFactor.find (run);
            return found == bestFactor.end() ? 0.0 : found->second;
        };
        std::printf ("\n%-16s %16s %20s %10s\n", "Effects at 48 kHz", "per sample", "blocks of 256",
                     "target");
        for (const Row& row : rows)
        {
            // ArgsProduct names runs by stage mask then block size, for example
            // "BM_EffectsChain/2/256".
            const std::string name = std::string ("BM_EffectsChain/") + row.stages;
            const double single = factor (name + "/1");
            const double blocks = factor (name + "/" + std::to_string (kBlockSize));
            // A row is dropped only when neither block size ran; if one ran, the other prints as
            // 0.0x.
            if (single == 0.0 && blocks == 0.0)
                continue;
            std::printf ("%-16s %15.1fx %19.1fx", row.label, single, blocks);
            // Only the factor in blocks of 256 is judged against the target.
            if (row.target > 0.0)
                std::printf ("  >= %5.1fx %s", row.target, blocks >= row.target ? "met" : "missed");
            std::printf ("\n");
        }
        std::fflush (stdout);
    }

private:
    std::map<std::string, double> bestFactor;
};
} // namespace

// Six stage sets times two block sizes give twelve runs.
BENCHMARK (BM_EffectsChain)
    ->ArgsProduct ({{Stage::all, Stage::amp, Stage::cabinet, Stage::delay, Stage::chorus, Stage::reverb},
                    {1, kBlockSize}})
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    // main is written out instead of the library's default so the custom reporter receives the
    // runs; unrecognised arguments end the program with status 1.
    RealTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
