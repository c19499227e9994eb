/*
 * Checks the partitioned convolver against a double-precision direct convolution over a grid of
 * block sizes, impulse lengths and call patterns, then covers init edge cases. Each parameterised
 * case makes a seeded random impulse and sparse input, splits the input into call lengths, runs it
 * through the convolver, and asks every output sample to lie within a tolerance scaled to the
 * largest possible output. The remaining tests cover refused and largest block sizes, rounding to
 * a power of two, silent or trimmed impulses, and how init and reset drop history.
 */
#include "fftconvolver/Convolver.h"

#include "ConvolutionReference.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using fftconvolver::Convolver;
namespace ref = convolution_reference;

// How runConvolver splits the input into process calls.
enum class Feed
{
    SampleBySample,
    RandomChunks,
};

// Lengths of successive process calls covering total samples. One sample per call; for large
// blocks (one 2B-point transform pair per call) only the 64 calls at either edge of every
// block go one sample at a time and the middle of the block goes in one call.
std::vector<std::size_t> callLengths (Feed feed, std::size_t blockSize, std::size_t total, std::mt19937& rng)
{
    // Random chunks run from 1 to 3 block sizes, so calls both cross and fall inside block edges.
    std::vector<std::size_t> lengths;
    if (feed == Feed::RandomChunks)
    {
        std::uniform_int_distribution<std::size_t> chunk (1, 3 * blockSize);
        for (std::size_t done = 0; done < total;)
        {
            lengths.push_back (std::min (chunk (rng), total - done));
            done += lengths.back();
        }
        return lengths;
    }

    constexpr std::size_t kEdge = 64;
    // Rounded the same way the convolver rounds its block size, so phase follows the convolver's
    // real block position.
    const std::size_t b = std::bit_ceil (blockSize);
    for (std::size_t done = 0; done < total;)
    {
        const std::size_t phase = done % b;
        std::size_t n = 1;
        // For b = 4096 a block becomes 64 single calls, one call of 3968, and 64 more single
        // calls, 129 in all; for b ≤ 256 every call is one sample.
        if (b > 4 * kEdge && phase == kEdge)
            n = b - 2 * kEdge;
        // The last call is cut short so the lengths add up to exactly total.
        n = std::min (n, total - done);
        lengths.push_back (n);
        done += n;
    }
    return lengths;
}

// Runs input through the convolver call by call, alternating out-of-place and in-place calls.
std::vector<float> runConvolver (Convolver& convolver, const std::vector<float>& input,
                                 const std::vector<std::size_t>& lengths)
{
    // The −99 fill makes any sample the convolver never writes fail the comparison.
    std::vector<float> output (input.size(), -99.0f);
    std::size_t position = 0;
    for (std::size_t call = 0; call < lengths.size(); ++call)
    {
        const std::size_t n = lengths[call];
        if (call % 2 == 0)
        {
            convolver.process (input.data() + position, output.data() + position, n);
        }
        else
        {
            // In-place calls first copy the input into the output slice, so input and output
            // pointers are the same.
            std::copy_n (input.data() + position, n, output.data() + position);
            convolver.process (output.data() + position, output.data() + position, n);
        }
        position += n;
    }
    return output;
}

// Block size, impulse length as (multiple of the block size, offset), feed.
using Param = std::tuple<std::size_t, std::pair<int, int>, Feed>;

class ConvolverMatchesDirectConvolution : public testing::TestWithParam<Param>
{
};

TEST_P (ConvolverMatchesDirectConvolution, AtEverySample)
{
    // The impulse length is first × blockSize + second; for example block 100 with {2, −1} gives
    // 199, and {0, 0} gives an empty impulse.
    const auto [blockSize, lengthShape, feed] = GetParam();
    const auto impulseLength =
        static_cast<std::size_t> (lengthShape.first * static_cast<int> (blockSize) + lengthShape.second);

    // The seed depends on block size and length, so each case is reproducible and the cases differ
    // from one another.
    std::mt19937 rng (static_cast<unsigned> (blockSize * 1000 + impulseLength));
    const auto impulse = ref::randomImpulse (impulseLength, rng);
    // At least two blocks beyond the impulse plus a remainder, and never fewer than 1000 samples,
    // so the full tail and several block boundaries appear.
    const std::size_t total = std::max<std::size_t> (impulseLength + 2 * blockSize + 7, 1000);
    const auto input = ref::sparseNoise (total, rng);
    const auto expected = ref::directConvolution (input, impulse, total);
    const double tolerance = ref::tolerance (impulse, input);

    Convolver convolver;
    ASSERT_TRUE (convolver.init (blockSize, impulse.data(), impulse.size()));
    const auto output = runConvolver (convolver, input, callLengths (feed, blockSize, total, rng));

    const std::size_t bad = ref::firstMismatch (output, expected, tolerance);
    // On failure the message reports the first bad sample together with the value expected there.
    ASSERT_EQ (bad, output.size()) << "sample " << bad << ": " << output[bad] << " instead of "
                                   << expected[bad] << " (tolerance " << tolerance << ")";
}

std::string paramName (const testing::TestParamInfo<Param>& info)
{
    const auto [blockSize, lengthShape, feed] = info.param;
    std::string length = std::to_string (lengthShape.first) + "B";
    if (lengthShape.second != 0)
        length +=
            (lengthShape.second < 0 ? "Minus" : "Plus") + std::to_string (std::abs (lengthShape.second));
    // For example, block 100 with {2, −1} and random chunks is named
    // Block100_Impulse2BMinus1_RandomChunks.
    return "Block" + std::to_string (blockSize) + "_Impulse" + length +
           (feed == Feed::SampleBySample ? "_SampleBySample" : "_RandomChunks");
}

// 5 block sizes × 7 lengths × 2 feeds give 70 cases; 1 and 100 are not powers of two.
INSTANTIATE_TEST_SUITE_P (
    Lengths, ConvolverMatchesDirectConvolution,
    testing::Combine (testing::Values<std::size_t> (1, 64, 100, 128, 4096),
                      testing::Values (std::pair{0, 0}, std::pair{0, 1}, std::pair{1, -1}, std::pair{1, 0},
                                       std::pair{1, 1}, std::pair{2, -1}, std::pair{2, 1}),
                      testing::Values (Feed::SampleBySample, Feed::RandomChunks)),
    paramName);

// Block sizes whose rounding to a power of two used to overflow and never end, and 0.
TEST (Convolver, RefusesBlockSizesOutsideOneToHalfTheLargestTransform)
{
    const float impulse[] = {1.0f, 0.5f};
    for (const std::size_t blockSize :
         {std::size_t{0}, Convolver::kMaxBlockSize + 1, std::numeric_limits<std::size_t>::max() / 2 + 2,
          std::numeric_limits<std::size_t>::max()})
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        Convolver convolver;
        // Starting from a working state shows that a refused init clears it: no segments remain
        // and process writes silence.
        ASSERT_TRUE (convolver.init (64, impulse, 2));
        EXPECT_FALSE (convolver.init (blockSize, impulse, 2));
        EXPECT_EQ (convolver.getSegmentCount(), 0u);

        std::vector<float> io (300, 1.0f);
        convolver.process (io.data(), io.data(), io.size());
        EXPECT_TRUE (std::all_of (io.begin(), io.end(), [] (float v) { return v == 0.0f; }));
    }
}

TEST (Convolver, LargestBlockSizeIsAccepted)
{
    const float impulse[] = {0.5f};
    Convolver convolver;
    // A one-tap impulse of 0.5 halves each sample within the same call, so this block size adds no
    // delay.
    ASSERT_TRUE (convolver.init (Convolver::kMaxBlockSize, impulse, 1));
    EXPECT_EQ (convolver.getBlockSize(), Convolver::kMaxBlockSize);
    float io[] = {2.0f, -4.0f};
    convolver.process (io, io, 2);
    EXPECT_NEAR (io[0], 1.0f, 1e-5f);
    EXPECT_NEAR (io[1], -2.0f, 1e-5f);
}

TEST (Convolver, BlockSizeIsRoundedUpToAPowerOfTwo)
{
    const float impulse[] = {1.0f};
    Convolver convolver;
    // The same convolver is initialised again for each pair, each time to a new block size.
    for (const auto& [requested, expected] :
         {std::pair<std::size_t, std::size_t>{1, 1}, {3, 4}, {100, 128}, {128, 128}, {129, 256}})
    {
        ASSERT_TRUE (convolver.init (requested, impulse, 1));
        EXPECT_EQ (convolver.getBlockSize(), expected) << "requested " << requested;
    }
}

TEST (Convolver, SilentImpulseGivesAnEmptyConvolverAndSilence)
{
    // Every tap is below the threshold the convolver drops, so the impulse leaves no segments.
    const std::vector<float> quiet (300, 0.9e-6f);
    Convolver convolver;
    ASSERT_TRUE (convolver.init (64, quiet.data(), quiet.size()));
    EXPECT_EQ (convolver.getSegmentCount(), 0u);
    // A null impulse with a non-zero length is accepted and also leaves no segments.
    ASSERT_TRUE (convolver.init (64, nullptr, 5));
    EXPECT_EQ (convolver.getSegmentCount(), 0u);

    std::vector<float> io (200, 0.75f);
    convolver.process (io.data(), io.data(), io.size());
    EXPECT_TRUE (std::all_of (io.begin(), io.end(), [] (float v) { return v == 0.0f; }));
}

TEST (Convolver, TrailingNearSilenceIsDropped)
{
    std::mt19937 rng (7);
    auto impulse = ref::randomImpulse (130, rng);
    const auto input = ref::sparseNoise (1000, rng);

    Convolver plain, padded;
    ASSERT_TRUE (plain.init (64, impulse.data(), impulse.size()));
    // The 1e-7 padding, including one negative tap, must be dropped as trailing near-silence.
    impulse.resize (400, 1e-7f);
    impulse[300] = -1e-7f;
    ASSERT_TRUE (padded.init (64, impulse.data(), impulse.size()));
    EXPECT_EQ (padded.getSegmentCount(), plain.getSegmentCount());
    // 130 taps in blocks of 64 need ⌈130/64⌉ = 3 segments.
    EXPECT_EQ (plain.getSegmentCount(), 3u);

    std::vector<float> a (input.size()), b (input.size());
    plain.process (input.data(), a.data(), input.size());
    padded.process (input.data(), b.data(), input.size());
    // Exact equality: after trimming, both convolvers hold the same segments.
    EXPECT_EQ (a, b);
}

TEST (Convolver, InitAgainStartsWithoutHistoryAndResetSilences)
{
    const float impulse[] = {0.0f, 1.0f}; // a delay of one sample
    Convolver convolver;
    ASSERT_TRUE (convolver.init (4, impulse, 2));
    float io[] = {5.0f, 6.0f, 7.0f};
    convolver.process (io, io, 3);
    // With a one-sample delay, the third output is the second input.
    EXPECT_NEAR (io[2], 6.0f, 1e-5f);

    ASSERT_TRUE (convolver.init (4, impulse, 2));
    float next[] = {1.0f, 2.0f};
    convolver.process (next, next, 2);
    // Here 7 would be the last input from before the second init; init must clear that history.
    EXPECT_NEAR (next[0], 0.0f, 1e-5f); // not 7
    EXPECT_NEAR (next[1], 1.0f, 1e-5f);

    convolver.reset();
    // After reset no segments remain, so the following process writes exact zeros.
    EXPECT_EQ (convolver.getSegmentCount(), 0u);
    float after[] = {3.0f, 4.0f};
    convolver.process (after, after, 2);
    EXPECT_EQ (after[0], 0.0f);
    EXPECT_EQ (after[1], 0.0f);
}

} // namespace
