#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "MChorus.h"
#include "MDelayLine.h"
#include "MSineOscillator.h"

namespace
{
struct Stereo
{
    std::vector<float> left, right;
};

// Runs n samples with an impulse of 1 at `at` on the chosen side.
Stereo runImpulse (MChorus& chorus, size_t n, size_t at, bool onLeft)
{
    Stereo out{std::vector<float> (n), std::vector<float> (n)};
    for (size_t i = 0; i < n; ++i)
    {
        float l = (i == at && onLeft) ? 1.0f : 0.0f;
        float r = (i == at && !onLeft) ? 1.0f : 0.0f;
        chorus.process (l, r);
        out.left[i] = l;
        out.right[i] = r;
    }
    return out;
}

// Weighted position of a pulse within [from, to).
double centroid (const std::vector<float>& x, size_t from, size_t to, double* total = nullptr)
{
    double sum = 0.0, moment = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        sum += x[i];
        moment += x[i] * static_cast<double> (i);
    }
    if (total != nullptr)
        *total = sum;
    return moment / sum;
}
} // namespace

TEST (Chorus, AtDepthZeroAnImpulseEmergesAtTheBaseDelays)
{
    juce::ScopedNoDenormals noDenormals;
    MChorus chorus;
    chorus.setDepth (0.0f);
    // Let the depth ramp (441 steps) arrive; the mix stays at 0.5.
    runImpulse (chorus, 441, 1000, true);

    const auto out = runImpulse (chorus, 400, 0, true);
    EXPECT_EQ (chorus.getDelayLeft(), 100.002f);
    EXPECT_EQ (chorus.getDelayRight(), 110.0015f);

    // Left: half dry at 0, half wet split 0.998 / 0.002 between 100 and 101.
    EXPECT_EQ (out.left[0], 0.5f);
    EXPECT_NEAR (out.left[100], 0.5 * 0.998, 2e-4);
    EXPECT_NEAR (out.left[101], 0.5 * 0.002, 2e-4);
    for (size_t i = 1; i < 100; ++i)
        ASSERT_EQ (out.left[i], 0.0f) << i;

    // Right: the left wet signal enters the right line with gain 0.45 and comes out
    // 110.0015 samples later, at half mix.
    double total = 0.0;
    const double at = centroid (out.right, 150, 300, &total);
    EXPECT_NEAR (total, 0.5 * 0.45, 1e-5);
    EXPECT_NEAR (at, 100.002 + 110.0015, 1e-3);
    for (size_t i = 0; i < 210; ++i)
        ASSERT_EQ (out.right[i], 0.0f) << i;
}

TEST (Chorus, AtDepthHalfTheDelayFollowsTheSweep)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr float rate = 44100.0f;
    constexpr float hz = 5.0f;
    constexpr float twoPi = 2.0f * 3.14159265358979f;

    for (bool onLeft : {true, false})
    {
        MChorus chorus; // depth and mix at rest at 0.5, sweeps from phase 0
        chorus.setFrequency (hz);

        // The sweep's phase at each call, accumulated in single precision and wrapped at 2π.
        const float increment = (onLeft ? hz : 1.2f * hz) * twoPi / rate;
        const double base = onLeft ? 100.002 : 110.0015;
        constexpr size_t count = 18000;
        std::vector<double> delay (count);
        float phase = 0.0f;
        for (size_t n = 0; n < count; ++n)
        {
            delay[n] = base + (std::sin (static_cast<double> (phase)) + 1.01) * 0.5 * 100.0;
            phase += increment;
            if (phase >= twoPi)
                phase -= twoPi;
        }

        // Probes 3,000 samples apart, so the cross feed has died away before the next one.
        std::vector<size_t> probes;
        for (size_t k = 0; k < 5; ++k)
            probes.push_back (500 + k * 3037);

        std::vector<float> side (count);
        for (size_t n = 0, next = 0; n < count; ++n)
        {
            const bool hit = next < probes.size() && probes[next] == n;
            next += hit ? 1 : 0;
            float l = hit && onLeft ? 1.0f : 0.0f;
            float r = hit && !onLeft ? 1.0f : 0.0f;
            chorus.process (l, r);
            side[n] = onLeft ? l : r;
        }

        // Call n reads at n - delay(n): the probe at t comes out with the linear
        // interpolation weight 1 - |n - delay(n) - t|, at half mix. The return through the
        // other line arrives only after 300 samples.
        for (size_t t : probes)
        {
            for (size_t n = t + 50; n < t + 300; ++n)
            {
                const double weight = std::max (
                    0.0, 1.0 - std::abs (static_cast<double> (n) - delay[n] - static_cast<double> (t)));
                ASSERT_NEAR (side[n], 0.5 * weight, 1e-3)
                    << (onLeft ? "left" : "right") << " probe " << t << " at " << n;
            }
        }
    }
}

TEST (Chorus, MixZeroIsDryWhileTheLinesKeepFilling)
{
    juce::ScopedNoDenormals noDenormals;
    MChorus chorus;
    chorus.setMix (0.0f);
    for (int n = 0; n < 441; ++n)
    {
        float l = 0.0f, r = 0.0f;
        chorus.process (l, r);
    }

    std::mt19937 random (9);
    std::uniform_real_distribution<float> signal (-1.0f, 1.0f);
    for (int n = 0; n < 5000; ++n)
    {
        const float inL = signal (random), inR = signal (random);
        float l = inL, r = inR;
        chorus.process (l, r);
        ASSERT_EQ (l, inL);
        ASSERT_EQ (r, inR);
    }

    // Now fully wet with silence in: what comes out was written while the mix was 0.
    chorus.setMix (1.0f);
    double energy = 0.0;
    for (int n = 0; n < 600; ++n)
    {
        float l = 0.0f, r = 0.0f;
        chorus.process (l, r);
        if (n >= 441)
            energy += l * l + r * r;
    }
    EXPECT_GT (energy, 0.0);
}

TEST (Chorus, UnusableRatesChangeNothing)
{
    juce::ScopedNoDenormals noDenormals;
    MChorus reference, tested;
    for (float rate : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1e12f, 7999.0f})
        tested.setSampleRate (rate);

    std::mt19937 random (11);
    std::uniform_real_distribution<float> signal (-1.0f, 1.0f);
    for (int n = 0; n < 10000; ++n)
    {
        float l1 = signal (random), r1 = signal (random);
        float l2 = l1, r2 = r1;
        reference.process (l1, r1);
        tested.process (l2, r2);
        ASSERT_EQ (l1, l2) << n;
        ASSERT_EQ (r1, r2) << n;
    }
}

TEST (Chorus, ExtremeDepthAndFrequencyStayInsideTheLines)
{
    juce::ScopedNoDenormals noDenormals;
    const float extremes[] = {1e30f, -1e30f, 3e38f, -3.0f};
    for (float value : extremes)
    {
        MChorus chorus;
        chorus.setFrequency (value);
        chorus.setDepth (value);
        chorus.setMix (1.0f);
        for (int n = 0; n < 2000; ++n)
        {
            float l = std::sin (0.01f * static_cast<float> (n)), r = l;
            chorus.process (l, r);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << value << " at " << n;
        }
    }
}

TEST (DelayLine, ReadsAreLimitedToTheLine)
{
    MDelayLine line;
    line.setSize (8);
    for (int i = 1; i <= 8; ++i)
        line.write (static_cast<float> (i)); // position back at 0; 1 is the oldest

    const struct
    {
        float delay, expected;
    } cases[] = {
        {1.0f, 8.0f},  // the newest
        {8.0f, 1.0f},  // the line's size: the oldest
        {2.5f, 6.5f},  // interpolated
        {1e30f, 1.0f}, // limited to the size
        {std::numeric_limits<float>::infinity(), 1.0f},
        {-1e30f, 1.0f}, // limited to 0: the slot about to be written, the oldest
        {std::numeric_limits<float>::quiet_NaN(), 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ (line.read (c.delay), c.expected) << c.delay;

    // A non-finite sample never enters the line.
    line.write (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (line.read (1.0f), 0.0f);

    MDelayLine empty;
    EXPECT_EQ (empty.read (3.0f), 0.0f);
    empty.write (1.0f);
}

TEST (SineOscillator, HugeAndNegativeFrequenciesKeepThePhaseInRange)
{
    juce::ScopedNoDenormals noDenormals;
    const float twoPi = 2.0f * 3.14159265358979f;
    for (float hz : {1e30f, -1e30f, 3e38f, -3e38f, -3.0f})
    {
        MSineOscillator oscillator;
        oscillator.setFrequency (hz);
        for (int n = 0; n < 1000; ++n)
        {
            const float v = oscillator.next();
            ASSERT_TRUE (std::isfinite (v)) << hz;
            ASSERT_GE (oscillator.getPhase(), 0.0f) << hz;
            ASSERT_LT (oscillator.getPhase(), twoPi) << hz;
        }
    }

    // -3 Hz runs backwards: the sine of minus the elapsed angle, over a little more than a
    // cycle (the phase is accumulated in single precision).
    MSineOscillator oscillator;
    oscillator.setFrequency (-3.0f);
    for (int n = 0; n < 16000; ++n)
    {
        const double expected = std::sin (-2.0 * std::numbers::pi * 3.0 * n / 44100.0);
        ASSERT_NEAR (oscillator.next(), expected, 2e-3) << n;
    }
}
