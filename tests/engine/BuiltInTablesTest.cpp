/*
 * Checks the built-in impulse table's length, peak, 16-bit quantisation, sums and frequency
 * response, and the tube table's length, odd symmetry, rising and saturating shape and sampled
 * values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "BuiltInTables.h"

namespace
{
// Magnitude of the impulse's discrete-time Fourier transform at hz for the given sample rate,
// summing h[n]·e^(−2πi·hz·n/rate); at 0 Hz it is just |sum of taps|, about 0.1988.
double magnitudeAt (double hz, double rate)
{
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < kBuiltInImpulse.size(); ++n)
        sum += static_cast<double> (kBuiltInImpulse[n]) *
               std::polar (1.0, -2.0 * std::numbers::pi * hz * static_cast<double> (n) / rate);
    return std::abs (sum);
}
} // namespace

TEST (BuiltInImpulse, ShapeIsExact)
{
    ASSERT_EQ (kBuiltInImpulse.size(), 4352u);

    size_t peak = 0;
    size_t lastNonZero = 0;
    for (size_t n = 0; n < kBuiltInImpulse.size(); ++n)
    {
        const float v = kBuiltInImpulse[n];
        // The strict comparison keeps the first index among equally large samples.
        if (std::abs (v) > std::abs (kBuiltInImpulse[peak]))
            peak = n;
        if (v != 0.0f)
            lastNonZero = n;
        // 16-bit sample values.
        const double units = static_cast<double> (v) * 32768.0;
        // The scaled value must be a whole number, so each tap is an exact multiple of 1/32768.
        ASSERT_EQ (units, std::round (units)) << "index " << n;
    }
    EXPECT_EQ (peak, 16u);
    EXPECT_EQ (kBuiltInImpulse[16], 32364.0f / 32768.0f);
    EXPECT_EQ (lastNonZero, 4273u);
}

TEST (BuiltInImpulse, StartsWithANegativeSwingAndHasTheStatedSums)
{
    EXPECT_NEAR (kBuiltInImpulse[0], -0.0042f, 5e-5f);
    EXPECT_NEAR (kBuiltInImpulse[6], -0.0364f, 5e-5f);
    for (size_t n = 0; n < 10; ++n)
        EXPECT_LT (kBuiltInImpulse[n], 0.0f) << n;
    for (size_t n = 0; n < 16; ++n)
        EXPECT_GE (kBuiltInImpulse[n], kBuiltInImpulse[6]) << n;

    double sum = 0.0, squares = 0.0;
    for (float v : kBuiltInImpulse)
    {
        sum += v;
        squares += static_cast<double> (v) * v;
    }
    // Summed in double so the rounding of 4352 additions stays well below the 1e-4 margin.
    EXPECT_NEAR (sum, 0.1988, 1e-4);
    EXPECT_NEAR (squares, 15.595, 0.05);
}

TEST (BuiltInImpulse, ResponseFollowsTheCabinet)
{
    const struct
    {
        double hz, magnitude;
    } points[] = {{100, 11.8}, {500, 13.0}, {1000, 10.4}, {2000, 3.4},
                  {3000, 9.0}, {5000, 1.2}, {8000, 1.05}, {12000, 0.12}};

    // Each magnitude may differ from its target by up to 10 %.
    for (const auto& point : points)
        EXPECT_NEAR (magnitudeAt (point.hz, 44100.0), point.magnitude, 0.1 * point.magnitude)
            << point.hz << " Hz";
}

TEST (TubeTable, IsOddRisingAndSaturating)
{
    // Index 5001 is the centre and each step is 0.001, as the index formula further down shows;
    // indices 1 to 10001 cover −5 to +5, and index 0 is an extra entry that must be zero.
    ASSERT_EQ (kTubeTable.size(), 10002u);
    EXPECT_EQ (kTubeTable[0], 0.0f);
    EXPECT_EQ (kTubeTable[5001], 0.0f);

    for (size_t j = 1; j < 10001; ++j)
    {
        ASSERT_LT (kTubeTable[j], kTubeTable[j + 1]) << j;
        // Entry j mirrors entry 10002 − j around the centre 5001, for example 5002 against 5000,
        // so the curve is odd.
        ASSERT_EQ (kTubeTable[j], -kTubeTable[10002 - j]) << j;
    }
    // The slope falls from the centre outwards.
    EXPECT_GT (kTubeTable[5101] - kTubeTable[5100], kTubeTable[6001] - kTubeTable[6000]);
    EXPECT_GT (kTubeTable[6001] - kTubeTable[6000], kTubeTable[10001] - kTubeTable[10000]);
}

TEST (TubeTable, HasTheTellingValues)
{
    const struct
    {
        double v, value;
    } points[] = {{0.1, 0.0451}, {0.5, 0.0962}, {1, 0.1165},   {2, 0.1359},
                  {3, 0.1470},   {4, 0.1548},   {4.5, 0.1579}, {5, 0.16073039}};

    for (const auto& point : points)
    {
        // For example, v = 0.5 gives 5001 + 500 = 5501, and −0.5 is checked at 10002 − 5501 =
        // 4501.
        const auto j = static_cast<size_t> (5001 + std::lround (point.v * 1000));
        EXPECT_NEAR (kTubeTable[j], point.value, 5e-5) << "v = " << point.v;
        EXPECT_NEAR (kTubeTable[10002 - j], -point.value, 5e-5) << "v = " << -point.v;
    }

    // Central difference over the two neighbours of the centre, 0.002 apart, which gives the slope
    // at 0.
    EXPECT_NEAR ((kTubeTable[5002] - kTubeTable[5000]) / 0.002, 0.5652, 1e-3);
    // The amplifier's output gain is the reciprocal of the curve at +5.
    EXPECT_NEAR (kTubeTable[10001] * 6.2215986, 1.0, 1e-6);
}
