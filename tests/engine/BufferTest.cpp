/*
 * Tests that a float buffer zeroes its contents on every resize, copies by element and swaps by
 * storage, and that the split complex spectrum multiply-accumulate adds the per-bin complex
 * product into the accumulator.
 */
#include "fftconvolver/Buffer.h"
#include "fftconvolver/FrequencyBins.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using fftconvolver::Buffer;
using fftconvolver::SplitSpectrum;

// Checks every element from data() up to data() + size(), so an empty buffer counts as all zero.
bool allZero (const Buffer<float>& b)
{
    return std::all_of (b.data(), b.data() + b.size(), [] (float v) { return v == 0.0f; });
}

TEST (Buffer, ResizeZeroesAlsoAtTheSameSize)
{
    Buffer<float> b (4);
    EXPECT_TRUE (allZero (b));
    std::fill_n (b.data(), 4, 2.0f);
    // Resizing to the size it already has still clears the 2.0 values written just before.
    b.resize (4);
    EXPECT_EQ (b.size(), 4u);
    EXPECT_TRUE (allZero (b));

    std::fill_n (b.data(), 4, 2.0f);
    b.resize (9);
    EXPECT_EQ (b.size(), 9u);
    EXPECT_TRUE (allZero (b));

    // Resizing to zero leaves no storage, so data() is null.
    b.resize (0);
    EXPECT_EQ (b.size(), 0u);
    EXPECT_EQ (b.data(), nullptr);
}

TEST (Buffer, CopyCopiesElementsAndSwapExchangesStorage)
{
    Buffer<float> a (3);
    a[0] = 1.0f;
    a[2] = 3.0f;
    Buffer<float> copy (a);
    // Changing the source after the copy leaves the copy at 1.0, so the copy holds its own
    // elements.
    a[0] = -1.0f;
    EXPECT_EQ (copy.size(), 3u);
    EXPECT_EQ (copy[0], 1.0f);
    EXPECT_EQ (copy[2], 3.0f);

    Buffer<float> other (5);
    other = copy;
    EXPECT_EQ (other.size(), 3u);
    EXPECT_EQ (other[2], 3.0f);

    const float* aData = a.data();
    Buffer<float> small (1);
    // The swap moves the pointer itself: small now owns a's three-element storage and a the
    // one-element one.
    small.swap (a);
    EXPECT_EQ (small.data(), aData);
    EXPECT_EQ (small.size(), 3u);
    EXPECT_EQ (a.size(), 1u);
}

TEST (SplitSpectrum, MultiplyAccumulateIsTheComplexProductPerBin)
{
    SplitSpectrum acc (2), a (3), b (3);
    acc.re[0] = 1.0f;                                                // acc (1 + 0i, 0 + 0i)
    a.re[0] = 2.0f, a.im[0] = 3.0f, b.re[0] = 4.0f, b.im[0] = -1.0f; // (2 + 3i)(4 - i) = 11 + 10i
    a.re[1] = 0.5f, a.im[1] = 0.0f, b.re[1] = 0.0f, b.im[1] = 2.0f;  // 0.5 * 2i = i
    a.re[2] = 9.0f, b.re[2] = 9.0f;                                  // beyond acc's bins: ignored
    // Bin 0 of acc starts at 1, so it becomes 1 + 11 = 12 in re and 10 in im; bin 2 of a and b
    // lies past acc's two bins.
    fftconvolver::multiplyAccumulateSpectra (acc, a, b);
    EXPECT_EQ (acc.re[0], 12.0f);
    EXPECT_EQ (acc.im[0], 10.0f);
    EXPECT_EQ (acc.re[1], 0.0f);
    EXPECT_EQ (acc.im[1], 1.0f);
}

} // namespace
