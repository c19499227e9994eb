#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Console output as usual, then one line per comparison: the time of one benchmark divided
// by another's, next to the target it should meet. It only prints; nothing is asserted.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    struct Comparison
    {
        std::string label;
        std::string numerator; // full benchmark names, e.g. "BM_R4Fft/256"
        std::string denominator;
        double target; // the ratio should be at most this
    };

    explicit RatioReporter (std::vector<Comparison> comparisonsToPrint)
        : comparisons (std::move (comparisonsToPrint))
    {
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const Run& run : runs)
        {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier (run.time_unit);
            auto [entry, added] = bestSeconds.try_emplace (run.run_name.str(), seconds);
            if (!added) // the fastest repetition, the one least disturbed
                entry->second = std::min (entry->second, seconds);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\n%-40s %10s %10s\n", "Comparison", "ratio", "target");
        for (const auto& c : comparisons)
        {
            const auto top = bestSeconds.find (c.numerator);
            const auto bottom = bestSeconds.find (c.denominator);
            if (top == bestSeconds.end() || bottom == bestSeconds.end() || bottom->second <= 0.0)
            {
                std::printf ("%-40s %10s %9s%.2f\n", c.label.c_str(), "not run", "<= ", c.target);
                continue;
            }
            const double ratio = top->second / bottom->second;
            std::printf ("%-40s %9.2fx %8s%.2fx  %s\n", c.label.c_str(), ratio, "<= ", c.target,
                         ratio <= c.target ? "met" : "missed");
        }
        std::fflush (stdout);
    }

private:
    std::vector<Comparison> comparisons;
    std::map<std::string, double> bestSeconds;
};

// The body of main for a benchmark executable that prints comparisons.
inline int runWithRatios (int argc, char** argv, std::vector<RatioReporter::Comparison> comparisons)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    RatioReporter reporter (std::move (comparisons));
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
