// Table lookups against the exact formulas they replace, over 4,096 arguments.
// Target: the lookups at least 3x faster.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "UnitTables.h"

namespace
{
// Builds the same 4,096 arguments for every benchmark and run, drawn evenly from [low, high) by a
// generator with a fixed seed.
std::vector<float> arguments (float low, float high)
{
    std::mt19937 generator (7);
    std::uniform_real_distribution<float> pick (low, high);
    std::vector<float> values (4096);
    for (auto& v : values)
        v = pick (generator);
    return values;
}

// Times one conversion over the whole argument vector per iteration, with fillUnitTables run
// before the timed loop. DoNotOptimize and ClobberMemory keep the stores to results from being
// dropped.
template <typename Convert>
void run (benchmark::State& state, float low, float high, Convert convert)
{
    fillUnitTables();
    const auto values = arguments (low, high);
    std::vector<float> results (values.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < values.size(); ++i)
            results[i] = convert (values[i]);
        benchmark::DoNotOptimize (results.data());
        benchmark::ClobberMemory();
    }
    // Items are converted arguments, so the reported rates compare lookup and formula per value.
    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (values.size()));
}
} // namespace

// Each lookup is paired with its exact formula over the same range: semitones over ±24 against
// exp2 (s / 12), decibels over −60..0 against 10^(d / 20).
static void BM_SemitonesToRatio (benchmark::State& state) { run (state, -24.0f, 24.0f, semitonesToRatio); }
static void BM_Exp2 (benchmark::State& state) { run (state, -24.0f, 24.0f, [] (float s) { return std::exp2 (s / 12.0f); }); }
static void BM_DbToGain (benchmark::State& state) { run (state, -60.0f, 0.0f, dbToGain); }
static void BM_Pow (benchmark::State& state) { run (state, -60.0f, 0.0f, [] (float d) { return std::pow (10.0f, d / 20.0f); }); }

BENCHMARK (BM_SemitonesToRatio);
BENCHMARK (BM_Exp2);
BENCHMARK (BM_DbToGain);
BENCHMARK (BM_Pow);
