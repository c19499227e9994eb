#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

// Independent references for the convolver tests: direct convolution in double precision.
namespace convolution_reference
{

// Noise where about one sample in eight is non-zero (uniform in -1..1): every block phase and
// every tap still meets input, while the direct reference stays cheap for long impulses.
inline std::vector<float> sparseNoise (std::size_t length, std::mt19937& rng)
{
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick (0, 7);
    std::vector<float> x (length, 0.0f);
    for (auto& v : x)
        if (pick (rng) == 0)
            v = value (rng);
    return x;
}

// Uniform taps in -1..1 with a last tap of magnitude 0.5 .. 1, so the length survives the
// trimming of trailing near-silence.
inline std::vector<float> randomImpulse (std::size_t length, std::mt19937& rng)
{
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> h (length);
    for (auto& v : h)
        v = value (rng);
    if (length > 0)
        h.back() = (h.back() < 0.0f ? -0.5f : 0.5f) + 0.5f * h.back();
    return h;
}

inline std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h,
                                              std::size_t outputLength)
{
    std::vector<double> y (outputLength, 0.0);
    for (std::size_t t = 0; t < std::min (x.size(), outputLength); ++t)
    {
        if (x[t] == 0.0f)
            continue;
        const std::size_t taps = std::min (h.size(), outputLength - t);
        for (std::size_t k = 0; k < taps; ++k)
            y[t + k] += static_cast<double> (x[t]) * h[k];
    }
    return y;
}

// 1e-5 of the largest output the impulse and input could give.
inline double tolerance (const std::vector<float>& h, const std::vector<float>& x)
{
    double sum = 0.0, peak = 0.0;
    for (const float v : h)
        sum += std::abs (v);
    for (const float v : x)
        peak = std::max (peak, static_cast<double> (std::abs (v)));
    return 1e-5 * sum * peak;
}

// Index of the first sample further than tolerance from the reference, or actual.size().
inline std::size_t firstMismatch (const std::vector<float>& actual, const std::vector<double>& expected,
                                  double tol)
{
    for (std::size_t t = 0; t < actual.size(); ++t)
        if (!(std::abs (actual[t] - expected[t]) <= tol))
            return t;
    return actual.size();
}

} // namespace convolution_reference
