#include "fftconvolver/ImprovConv.h"

#include "BuiltInTables.h"
#include "ConvolutionReference.h"
#include "audiofft/R4Fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
using fftconvolver::ImprovConv;
namespace ref = convolution_reference;

constexpr std::size_t kTail = ImprovConv::kTailBlockSize;

// One sample per call, alternating out-of-place and in-place calls.
std::vector<float> runSampleBySample (ImprovConv& convolver, const std::vector<float>& input)
{
    std::vector<float> output (input.size(), -99.0f);
    for (std::size_t t = 0; t < input.size(); ++t)
    {
        if (t % 2 == 0)
        {
            convolver.process (&input[t], &output[t]);
        }
        else
        {
            output[t] = input[t];
            convolver.process (&output[t], &output[t]);
        }
    }
    return output;
}

// Blocks of lengths that start and end anywhere in the head's blocks of 128 and the tail
// periods of 4,096: single samples, lengths just around both sizes, and random ones. Odd
// chunks are convolved in place, even ones into separate storage.
std::vector<float> runInChunks (ImprovConv& convolver, const std::vector<float>& input, std::mt19937& rng)
{
    const std::size_t fixed[] = {1, 1, 2, 127, 128, 129, 1, 255, 4095, 4096, 4097, 300, 3};
    std::uniform_int_distribution<std::size_t> randomLength (1, 700);
    std::vector<float> output (input.size(), -99.0f);
    std::size_t chunk = 0;
    for (std::size_t start = 0; start < input.size(); ++chunk)
    {
        const std::size_t wanted =
            (chunk % 2 == 0) ? fixed[(chunk / 2) % std::size (fixed)] : randomLength (rng);
        const std::size_t n = std::min (wanted, input.size() - start);
        if (chunk % 2 == 0)
        {
            convolver.process (input.data() + start, output.data() + start, n);
        }
        else
        {
            std::copy_n (input.data() + start, n, output.data() + start);
            convolver.process (output.data() + start, output.data() + start, n);
        }
        start += n;
    }
    return output;
}

// Largest difference between two runs, as a multiple of full scale.
float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float largest = 0.0f;
    for (std::size_t t = 0; t < a.size(); ++t)
        largest = std::max (largest, std::abs (a[t] - b[t]));
    return largest;
}

// Long enough for every stage to run two tail periods past the end of the impulse.
std::size_t runLengthFor (std::size_t impulseLength)
{
    return std::max (impulseLength, kTail) + 2 * kTail + 37;
}

void expectDirectConvolution (const std::vector<float>& impulse, std::mt19937& rng)
{
    const auto input = ref::sparseNoise (runLengthFor (impulse.size()), rng);
    const auto expected = ref::directConvolution (input, impulse, input.size());
    const double tolerance = ref::tolerance (impulse, input);

    ImprovConv bySample, inChunks;
    ASSERT_TRUE (bySample.init (impulse.data(), impulse.size()));
    ASSERT_TRUE (inChunks.init (impulse.data(), impulse.size()));
    const auto output = runSampleBySample (bySample, input);
    const auto chunked = runInChunks (inChunks, input, rng);

    for (const auto* run : {&output, &chunked})
    {
        const std::size_t bad = ref::firstMismatch (*run, expected, tolerance);
        ASSERT_EQ (bad, run->size()) << (run == &output ? "by sample" : "in chunks") << ", sample " << bad
                                     << ": " << (*run)[bad] << " instead of " << expected[bad]
                                     << " (tolerance " << tolerance << ")";
    }
    EXPECT_LE (largestDifference (output, chunked), 1e-6f);
}

class ImprovConvMatchesDirectConvolution : public testing::TestWithParam<std::size_t>
{
};

TEST_P (ImprovConvMatchesDirectConvolution, AtEverySample)
{
    std::mt19937 rng (static_cast<unsigned> (GetParam()) + 11);
    expectDirectConvolution (ref::randomImpulse (GetParam(), rng), rng);
}

// Around the head's block, the head's end, the first tail's first block, the first tail's end
// and the second tail's first block.
INSTANTIATE_TEST_SUITE_P (Lengths, ImprovConvMatchesDirectConvolution,
                          testing::Values<std::size_t> (0, 1, 127, 128, 129, 4095, 4096, 4097, 4223, 4224,
                                                        4225, 8191, 8192, 8193, 12287, 12288, 12289),
                          [] (const testing::TestParamInfo<std::size_t>& info)
                          { return "Impulse" + std::to_string (info.param); });

// The cabinet stage's own impulse: 4,352 samples, of which 4,274 remain after trimming, so
// the head and the first tail run.
TEST (ImprovConv, CabinetImpulse)
{
    std::mt19937 rng (99);
    expectDirectConvolution (std::vector<float> (kBuiltInImpulse.begin(), kBuiltInImpulse.end()), rng);
}

// However the cabinet's calls split the signal, every sample is the one-sample call's.
TEST (ImprovConv, BlocksOfAnySizeGiveTheSamplesOfSingleCalls)
{
    std::mt19937 rng (7);
    const auto input = ref::sparseNoise (5 * kTail + 11, rng);
    ImprovConv reference;
    ASSERT_TRUE (reference.init (kBuiltInImpulse.data(), kBuiltInImpulse.size()));
    const auto expected = runSampleBySample (reference, input);

    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{128},
                                    std::size_t{256}, std::size_t{1000}, std::size_t{8192}})
    {
        SCOPED_TRACE ("blocks of " + std::to_string (block));
        ImprovConv convolver;
        ASSERT_TRUE (convolver.init (kBuiltInImpulse.data(), kBuiltInImpulse.size()));
        auto output = input;
        for (std::size_t start = 0; start < output.size(); start += block)
            convolver.process (output.data() + start, output.data() + start,
                               std::min (block, output.size() - start));
        EXPECT_LE (largestDifference (output, expected), 1e-6f);
    }
}

// The direct head's four-lane code and the two-lane code every x86-64 runs add the same
// products in the same order.
TEST (ImprovConv, WideAndNarrowVectorsGiveTheSameSamples)
{
    std::mt19937 rng (8);
    const auto input = ref::sparseNoise (2 * kTail + 5, rng);
    std::vector<float> outputs[2];
    for (const bool wide : {true, false})
    {
        audiofft::R4Fft::allowWideVectors (wide);
        ImprovConv convolver;
        ASSERT_TRUE (convolver.init (kBuiltInImpulse.data(), kBuiltInImpulse.size()));
        auto& output = outputs[wide ? 0 : 1];
        output = input;
        for (std::size_t start = 0; start < output.size(); start += 200)
            convolver.process (output.data() + start, output.data() + start,
                               std::min<std::size_t> (200, output.size() - start));
        for (float& v : output) // and the one-sample calls' short sums
            convolver.process (&v, &v);
    }
    audiofft::R4Fft::allowWideVectors (true);
    EXPECT_EQ (outputs[0], outputs[1]);
}

// A single tap delays the input: at 5,000 through the first tail, at 9,000 through the second.
TEST (ImprovConv, SingleLateTapDelaysTheInput)
{
    for (const std::size_t tap : {std::size_t{5000}, std::size_t{9000}})
    {
        SCOPED_TRACE ("tap at " + std::to_string (tap));
        std::vector<float> impulse (tap + 1, 0.0f);
        impulse[tap] = 1.0f;

        std::mt19937 rng (static_cast<unsigned> (tap));
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        std::vector<float> input (tap + 2 * kTail);
        for (auto& v : input)
            v = value (rng);

        ImprovConv convolver;
        ASSERT_TRUE (convolver.init (impulse.data(), impulse.size()));
        const auto output = runSampleBySample (convolver, input);
        for (std::size_t t = 0; t < input.size(); ++t)
        {
            const float expected = (t >= tap) ? input[t - tap] : 0.0f;
            ASSERT_NEAR (output[t], expected, 1e-5f) << "sample " << t;
        }
    }
}

TEST (ImprovConv, ImpulseEntirelyBelowTheThresholdGivesSilence)
{
    std::vector<float> impulse (9000, 0.99e-6f);
    impulse[10] = -0.99e-6f;
    std::mt19937 rng (3);
    const auto input = ref::sparseNoise (3 * kTail, rng);

    ImprovConv convolver;
    ASSERT_TRUE (convolver.init (impulse.data(), impulse.size()));
    const auto output = runSampleBySample (convolver, input);
    EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float v) { return v == 0.0f; }));
}

// Padding with 1e-7 would otherwise reach the second tail.
TEST (ImprovConv, NearSilentPaddingLeavesTheOutputUnchanged)
{
    std::mt19937 rng (5);
    auto impulse = ref::randomImpulse (5000, rng);
    const auto input = ref::sparseNoise (4 * kTail, rng);

    ImprovConv plain, padded;
    ASSERT_TRUE (plain.init (impulse.data(), impulse.size()));
    impulse.resize (10000, 1e-7f);
    impulse[9000] = -1e-7f;
    ASSERT_TRUE (padded.init (impulse.data(), impulse.size()));

    EXPECT_EQ (runSampleBySample (plain, input), runSampleBySample (padded, input));
}

TEST (ImprovConv, EmptyOrResetConvolverIsSilent)
{
    ImprovConv convolver;
    float io = 1.0f;
    convolver.process (&io, &io);
    EXPECT_EQ (io, 0.0f);

    const float impulse[] = {1.0f};
    ASSERT_TRUE (convolver.init (impulse, 1));
    io = 0.25f;
    convolver.process (&io, &io);
    EXPECT_NEAR (io, 0.25f, 1e-6f);

    convolver.reset();
    io = 0.25f;
    convolver.process (&io, &io);
    EXPECT_EQ (io, 0.0f);

    std::vector<float> block (300, 0.5f);
    convolver.process (block.data(), block.data(), block.size());
    EXPECT_TRUE (std::all_of (block.begin(), block.end(), [] (float v) { return v == 0.0f; }));
    convolver.process (block.data(), block.data(), 0); // nothing to do
}

} // namespace
