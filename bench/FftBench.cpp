// R4Fft forward plus inverse against FFTW's double-precision r2c and c2r plans
// (FFTW_MEASURE, planned before timing) at the convolvers' sizes.
// Target: R4Fft at most 2x FFTW's time.

#include "RatioReporter.h"
#include "audiofft/R4Fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <random>
#include <vector>

namespace
{
std::vector<float> noise (std::size_t n)
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> x (n);
    for (auto& v : x)
        v = value (rng);
    return x;
}

void BM_R4Fft (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto n = static_cast<std::size_t> (state.range (0));
    audiofft::R4Fft fft;
    fft.init (n);
    const auto input = noise (n);
    std::vector<float> output (n), re (n / 2 + 1), im (n / 2 + 1);

    for (auto _ : state)
    {
        fft.fft (input.data(), re.data(), im.data());
        fft.ifft (output.data(), re.data(), im.data());
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
}

void BM_Fftw (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = static_cast<int> (state.range (0));
    double* input = fftw_alloc_real (static_cast<std::size_t> (n));
    double* output = fftw_alloc_real (static_cast<std::size_t> (n));
    fftw_complex* spectrum = fftw_alloc_complex (static_cast<std::size_t> (n / 2 + 1));
    // Planning with FFTW_MEASURE overwrites the arrays, so the input is filled afterwards.
    fftw_plan forward = fftw_plan_dft_r2c_1d (n, input, spectrum, FFTW_MEASURE);
    fftw_plan backward = fftw_plan_dft_c2r_1d (n, spectrum, output, FFTW_MEASURE);
    const auto x = noise (static_cast<std::size_t> (n));
    std::copy (x.begin(), x.end(), input);

    for (auto _ : state)
    {
        fftw_execute (forward); // r2c keeps its input; c2r only consumes the spectrum
        fftw_execute (backward);
        benchmark::DoNotOptimize (output);
        benchmark::ClobberMemory();
    }

    fftw_destroy_plan (forward);
    fftw_destroy_plan (backward);
    fftw_free (spectrum);
    fftw_free (output);
    fftw_free (input);
}
} // namespace

BENCHMARK (BM_R4Fft)->Arg (256)->Arg (8192)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Fftw)->Arg (256)->Arg (8192)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return runWithRatios (argc, argv,
                          {{"R4Fft / FFTW, 256 points", "BM_R4Fft/256", "BM_Fftw/256", 2.0},
                           {"R4Fft / FFTW, 8192 points", "BM_R4Fft/8192", "BM_Fftw/8192", 2.0}});
}
