#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "BuiltInTables.h"
#include "MAmpStage.h"

namespace
{
std::vector<float> noise (size_t count, float amplitude, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> pick (-amplitude, amplitude);
    std::vector<float> values (count);
    for (auto& v : values)
        v = pick (random);
    return values;
}

// Runs the samples through processAmp and returns the results.
std::vector<float> amp (MAmpStage& unit, const std::vector<float>& input)
{
    std::vector<float> out (input);
    for (auto& v : out)
        unit.processAmp (v);
    return out;
}
} // namespace

TEST (AmpStage, MixZeroLeavesTheInputOnceSettled)
{
    juce::ScopedNoDenormals noDenormals;
    MAmpStage unit;
    unit.setMix (0.0f);
    amp (unit, noise (441, 1.0f, 1));

    const auto input = noise (4000, 2.0f, 2);
    EXPECT_EQ (amp (unit, input), input);
}

TEST (AmpStage, FullMixNeverExceedsTheCurvesCeiling)
{
    juce::ScopedNoDenormals noDenormals;
    // The limiter holds v within ±4.5 (curve ±0.15791) and the decimation filter never
    // amplifies: 0.15791 × 6.2215986 × 0.38.
    const float ceiling = 0.15791f * 6.2215986f * 0.38f;

    for (float drive : {0.0f, 0.5f, 1.0f})
    {
        MAmpStage unit;
        unit.setTone (drive, 48000.0);
        amp (unit, noise (600, 1.0f, 3)); // gain and mix ramps arrive at 1

        for (float amplitude : {0.01f, 1.0f, 100.0f, 1e6f})
            for (float v : amp (unit, noise (3000, amplitude, 4)))
                ASSERT_LE (std::abs (v), ceiling) << "drive " << drive << ", amplitude " << amplitude;
    }
}

TEST (AmpStage, OverdriveAndHugeInputsStayFinite)
{
    juce::ScopedNoDenormals noDenormals;
    MAmpStage unit;
    unit.setTone (1.5f, 48000.0); // limited to 1: a drive above 1 would make the stack unstable
    amp (unit, noise (600, 0.5f, 5));

    std::vector<float> input = noise (2000, 1.0f, 6);
    for (size_t i = 100; i < 2000; i += 97)
        input[i] = (i % 2 != 0) ? 1e38f : -1e38f;
    for (float v : amp (unit, input))
        ASSERT_TRUE (std::isfinite (v));

    // After the burst the unit plays on normally.
    for (float v : amp (unit, noise (5000, 1.0f, 7)))
        ASSERT_LE (std::abs (v), 0.3734f);
}

TEST (AmpStage, ARateChangeRedesignsTheToneStack)
{
    juce::ScopedNoDenormals noDenormals;
    const auto warmUp = noise (3000, 0.3f, 8);
    const auto probe = noise (16000, 0.3f, 9);

    // Played at 48 kHz, then moved to 96 kHz with the same drive.
    MAmpStage moved;
    moved.setTone (0.8f, 48000.0);
    amp (moved, warmUp);
    moved.reset();
    moved.setTone (0.8f, 96000.0);
    EXPECT_EQ (moved.getDesignRate(), 96000.0f);

    MAmpStage fresh;
    fresh.reset();
    fresh.setTone (0.8f, 96000.0);

    MAmpStage stale; // keeps a 48 kHz design
    stale.setTone (0.8f, 48000.0);

    const auto a = amp (moved, probe);
    const auto b = amp (fresh, probe);
    const auto c = amp (stale, probe);

    // Once the fresh unit's ramps have arrived and the states have forgotten their past
    // (the stack's slow pole lies near 17 Hz), the moved unit sounds like the fresh one, and
    // both unlike the stale design.
    double differenceToFresh = 0.0, differenceToStale = 0.0;
    for (size_t i = 12000; i < probe.size(); ++i)
    {
        differenceToFresh = std::max (differenceToFresh, static_cast<double> (std::abs (a[i] - b[i])));
        differenceToStale = std::max (differenceToStale, static_cast<double> (std::abs (c[i] - b[i])));
    }
    EXPECT_LT (differenceToFresh, 1e-5);
    EXPECT_GT (differenceToStale, 1e-3);
}

TEST (AmpStage, CabinetReproducesTheScaledImpulse)
{
    juce::ScopedNoDenormals noDenormals;
    MAmpStage unit;
    for (size_t n = 0; n < kBuiltInImpulse.size() + 100; ++n)
    {
        float v = n == 0 ? 1.0f : 0.0f;
        unit.processCabinet (v);
        const float expected = n < kBuiltInImpulse.size() ? 0.054f * kBuiltInImpulse[n] : 0.0f;
        ASSERT_NEAR (v, expected, 2e-6f) << n;
    }
}

// The block calls, one unit or two side by side, do the one-sample call's arithmetic: the
// same samples bit for bit, through ramps that move mid-block, huge and non-finite inputs.
TEST (AmpStage, BlocksGiveTheSamplesOfSingleCalls)
{
    juce::ScopedNoDenormals noDenormals;
    auto left = noise (3000, 1.0f, 8), right = noise (3000, 3.0f, 9);
    left[700] = 1e30f;
    right[1500] = std::numeric_limits<float>::infinity();
    left[2100] = std::numeric_limits<float>::quiet_NaN();

    MAmpStage single[2], block[2], pair[2];
    for (MAmpStage* units : {single, block, pair})
        for (int c = 0; c < 2; ++c)
        {
            units[c].setTone (0.3f + 0.5f * static_cast<float> (c), 48000.0);
            units[c].setGain (0.8f);
            units[c].setMix (0.7f);
        }

    const auto expectedLeft = amp (single[0], left);
    const auto expectedRight = amp (single[1], right);

    auto blockLeft = left, blockRight = right, pairLeft = left, pairRight = right;
    const int lengths[] = {1, 5, 64, 300, 1, 256, 999};
    for (size_t start = 0, k = 0; start < left.size(); ++k)
    {
        const int n = std::min (lengths[k % std::size (lengths)], static_cast<int> (left.size() - start));
        block[0].processAmp (blockLeft.data() + start, n);
        block[1].processAmp (blockRight.data() + start, n);
        MAmpStage::processAmp (pair[0], pair[1], pairLeft.data() + start, pairRight.data() + start, n);
        start += static_cast<size_t> (n);
    }

    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ (std::bit_cast<uint32_t> (blockLeft[i]), std::bit_cast<uint32_t> (expectedLeft[i])) << i;
        ASSERT_EQ (std::bit_cast<uint32_t> (blockRight[i]), std::bit_cast<uint32_t> (expectedRight[i])) << i;
        ASSERT_EQ (std::bit_cast<uint32_t> (pairLeft[i]), std::bit_cast<uint32_t> (expectedLeft[i])) << i;
        ASSERT_EQ (std::bit_cast<uint32_t> (pairRight[i]), std::bit_cast<uint32_t> (expectedRight[i])) << i;
    }
}
