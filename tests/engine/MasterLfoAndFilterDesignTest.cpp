/*
 * Tests the master LFO's wavetable shapes and its fixed-point phase stepping, then checks
 * designBiquad's coefficients against expected magnitude responses. Each table holds one cycle
 * plus a guard entry at index 256. The cases expect that guard to equal entry 0, except for sine,
 * whose guard is computed. tick reads at the phase's top 8 bits, interpolates with the lower 24
 * and only then advances. The filter tests evaluate designed coefficients with magnitudeDb and
 * compare them with closed-form curves or known gains.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "BiquadDesign.h"
#include "MLFO.h"

TEST (MasterLfo, TablesStartRiseAndGuardAsTheirShapesSay)
{
    struct Case
    {
        int shape;
        float at0, at64, at128, at192, guard;
    };
    // Shape 0 rises from 0 to +1 at a quarter and falls through 0 to -1. Shape 2 ramps as 2 × i /
    // 255 − 1. Shape 3 is +1 then -1. Shape 4 rises from -1 to +1 at the middle along an
    // exponential curve and is symmetric about entry 128.
    const Case cases[] = {
        { 0, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f },
        { 2, -1.0f, 2.0f * (64.0f / 255.0f) - 1.0f, 2.0f * (128.0f / 255.0f) - 1.0f, 2.0f * (192.0f / 255.0f) - 1.0f, -1.0f },
        { 3, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f },
        { 4, -1.0f, static_cast<float> (2.0 * (std::exp (0.5) - 1.0) / (static_cast<float> (std::exp (1.0)) - 1.0) - 1.0), 1.0f,
          static_cast<float> (2.0 * (std::exp (0.5) - 1.0) / (static_cast<float> (std::exp (1.0)) - 1.0) - 1.0), -1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shape);
        MLFO::Table table {};
        MLFO::fillTable (table, c.shape);
        EXPECT_FLOAT_EQ (table[0], c.at0);
        EXPECT_FLOAT_EQ (table[64], c.at64);
        EXPECT_NEAR (table[128], c.at128, 1e-6f);
        EXPECT_FLOAT_EQ (table[192], c.at192);
        EXPECT_EQ (table[256], c.guard);
        // Every entry, the guard included, stays within ±1 up to float rounding.
        for (float v : table)
            EXPECT_LE (std::abs (v), 1.0f + 1e-6f);
    }

    MLFO::Table sine {};
    MLFO::fillTable (sine, 1);
    // Entry 0 of the sine is exactly 0, while its guard is computed and only near 0.
    EXPECT_EQ (sine[0], 0.0f);
    EXPECT_NEAR (sine[64], 1.0f, 1e-6f);
    EXPECT_NE (sine[256], 0.0f); // sin(2 pi) as computed in single precision
    EXPECT_NEAR (sine[256], 0.0f, 1e-6f);

    MLFO::Table kept {};
    kept.fill (0.5f);
    MLFO::fillTable (kept, 7); // unknown shapes leave the table
    EXPECT_EQ (kept[100], 0.5f);
}

TEST (MasterLfo, TickInterpolatesAndWrapsThePhase)
{
    MLFO lfo;
    lfo.setShape (3);
    lfo.increment = 1u << 23; // half an entry per tick
    // Each table entry spans 2^24 of the 32-bit phase, so this starts at entry 255, the last one
    // before the guard.
    lfo.phase = 255u << 24;
    // tick returns the value at the current phase before stepping, so the first call reads entry
    // 255, which shape 3 sets to -1.
    EXPECT_EQ (lfo.tick(), -1.0f);
    EXPECT_EQ (lfo.tick(), 0.0f); // halfway from -1 to the +1 guard
    EXPECT_EQ (lfo.phase, 0u); // 2^32 wrapped
    EXPECT_EQ (lfo.lastOutput, 0.0f);

    MLFO fresh;
    // A default MLFO runs at 3 Hz at 44.1 kHz, the same 292174 as in the engine test, and a
    // negative sample rate is ignored.
    EXPECT_EQ (fresh.increment, 292174u);
    EXPECT_EQ (fresh.rate, 44100.0f);
    fresh.setSampleRate (-3.0f);
    EXPECT_EQ (fresh.rate, 44100.0f);
}

namespace
{
// Evaluates H = (b0 + b1·z + b2·z²) / (1 + a1·z + a2·z²) with z = e^(−jω), ω = 2π·frequency /
// sampleRate. c holds b0, b1, b2, a1, a2 with the denominator's leading 1 implied. The result is
// 20·log10|H| in dB.
double magnitudeDb (const float* c, double frequency, double sampleRate)
{
    const std::complex<double> z = std::polar (1.0, -2.0 * std::numbers::pi * frequency / sampleRate);
    const auto b = [c] (int i) { return static_cast<double> (c[i]); };
    const auto h = (b (0) + b (1) * z + b (2) * z * z) / (1.0 + b (3) * z + b (4) * z * z);
    return 20.0 * std::log10 (std::abs (h));
}
} // namespace

TEST (FilterDesign, LowAndHighPassFollowTheBilinearButterworthResponse)
{
    for (double sampleRate : { 44100.0, 48000.0 })
        for (double f0 : { 200.0, 1000.0, 5000.0 })
            for (int type : { 0, 1 })
            {
                float c[5];
                designBiquad (c, type, f0, sampleRate, 1.0, 0.0);
                // Test points run from a quarter to four times f0 in half-octave steps.
                for (double ratio = 0.25; ratio <= 4.0; ratio *= std::sqrt (2.0))
                {
                    const double f = f0 * ratio;
                    // Bilinear warping: the analog frequency ratio is tan(πf/fs) / tan(πf0/fs), at
                    // which the digital response should equal the analog one.
                    const double omega = std::tan (std::numbers::pi * f / sampleRate) / std::tan (std::numbers::pi * f0 / sampleRate);
                    // Analog second-order low-pass power response at Q 1, 1 / ((1 − Ω²)² + Ω²).
                    // High-pass multiplies it by Ω⁴. At f = f0, Ω is 1, so both give 0 dB.
                    double h2 = 1.0 / ((1.0 - omega * omega) * (1.0 - omega * omega) + omega * omega);
                    if (type == 1)
                        h2 *= omega * omega * omega * omega;
                    const double expected = 10.0 * std::log10 (h2);
                    if (expected < -60.0)
                        continue;
                    EXPECT_NEAR (magnitudeDb (c, f, sampleRate), expected, 0.05)
                        << "type " << type << " f0 " << f0 << " f " << f << " fs " << sampleRate;
                }
            }
}

TEST (FilterDesign, OtherTypesAndUnknownOnes)
{
    float c[5];
    // At its centre frequency the notch falls below -60 dB, while 20 Hz stays within 0.01 dB of
    // unity.
    designBiquad (c, 4, 1000.0, 48000.0, 1.0, 0.0); // notch
    EXPECT_LT (magnitudeDb (c, 1000.0, 48000.0), -60.0);
    EXPECT_NEAR (magnitudeDb (c, 20.0, 48000.0), 0.0, 0.01);

    designBiquad (c, 5, 1000.0, 48000.0, 1.0, 0.0); // all-pass
    for (double f : { 50.0, 1000.0, 10000.0 })
        EXPECT_NEAR (magnitudeDb (c, f, 48000.0), 0.0, 1e-4);

    // The peak reaches its +6 dB gain at the centre frequency.
    designBiquad (c, 6, 1000.0, 48000.0, 1.0, 6.0); // peaking +6 dB
    EXPECT_NEAR (magnitudeDb (c, 1000.0, 48000.0), 6.0, 0.01);

    for (int type : { 7, 8 }) // shelves at 0 dB are flat
    {
        designBiquad (c, type, 1000.0, 48000.0, 1.0, 0.0);
        EXPECT_NEAR (magnitudeDb (c, 100.0, 48000.0), 0.0, 1e-4);
        EXPECT_NEAR (magnitudeDb (c, 10000.0, 48000.0), 0.0, 1e-4);
    }

    float untouched[5] = { 1, 2, 3, 4, 5 };
    // Type 9 lies past the designs and leaves the array as it was.
    designBiquad (untouched, 9, 1000.0, 48000.0, 1.0, 0.0);
    EXPECT_EQ (untouched[2], 3.0f);
}
