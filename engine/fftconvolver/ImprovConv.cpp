#include "fftconvolver/ImprovConv.h"
#include "audiofft/R4Fft.h"

#include <algorithm>
#include <cmath>

namespace fftconvolver
{
namespace
{
// The direct head: sum[j] = Σ h[i]·x[j - i] over the taps, x[j] being the chunk's sample j
// with the older inputs before it. Each sum runs in the order of i whatever n is, so a
// sample comes out the same from a call of one sample and from a call of a block. Summed in
// double: 128 float additions in a row would lose more than the transforms do.
[[gnu::always_inline]] inline void directHead (const float* taps, std::size_t tapCount, const float* newest,
                                               double* __restrict sum, std::size_t n) noexcept
{
    if (n >= 8)
    {
        // Tap after tap over all the sums: the inner loop runs on full vectors.
        std::fill_n (sum, n, 0.0);
        for (std::size_t i = 0; i < tapCount; ++i)
        {
            const double h = taps[i];
            const float* __restrict x = newest - i;
            for (std::size_t j = 0; j < n; ++j)
                sum[j] += h * static_cast<double> (x[j]);
        }
        return;
    }

    // A few sums: each in a register, over the taps in the same order.
    for (std::size_t j = 0; j < n; ++j)
    {
        // Taps reach back before sample j: step back from it rather than index with j - i,
        // which wraps below zero.
        const float* x = newest + j;
        double acc = 0.0;
        for (std::size_t i = 0; i < tapCount; ++i)
            acc += static_cast<double> (taps[i]) * static_cast<double> (*(x - i));
        sum[j] = acc;
    }
}

void directHeadPortable (const float* taps, std::size_t tapCount, const float* newest, double* sum,
                         std::size_t n) noexcept
{
    directHead (taps, tapCount, newest, sum, n);
}

#if defined(__x86_64__)
// Four lanes instead of two, where R4Fft uses them too. No fused multiply-add: the sums are
// bit for bit the portable ones.
[[gnu::target ("avx2")]] void directHeadWide (const float* taps, std::size_t tapCount, const float* newest,
                                              double* sum, std::size_t n) noexcept
{
    directHead (taps, tapCount, newest, sum, n);
}
#else
void directHeadWide (const float* taps, std::size_t tapCount, const float* newest, double* sum,
                     std::size_t n) noexcept
{
    directHead (taps, tapCount, newest, sum, n);
}
#endif
} // namespace

bool ImprovConv::init (const float* impulse, std::size_t impulseLength)
{
    reset();

    if (impulse == nullptr)
        impulseLength = 0;
    while (impulseLength > 0 && std::fabs (impulse[impulseLength - 1]) < Convolver::kSilenceThreshold)
        --impulseLength;
    if (impulseLength == 0)
        return true;

    headBlockSize = kHeadBlockSize;
    tailBlockSize = kTailBlockSize;

    bool ok = true;
    const std::size_t headEnd = std::min (impulseLength, tailBlockSize);
    if (headEnd > headBlockSize)
        ok = headConvolver.init (headBlockSize, impulse + headBlockSize, headEnd - headBlockSize);

    if (impulseLength > tailBlockSize)
    {
        ok = ok && firstTailConvolver.init (headBlockSize, impulse + tailBlockSize,
                                            std::min (impulseLength - tailBlockSize, tailBlockSize));
        firstTailOutput.resize (tailBlockSize);
        firstTailReady.resize (tailBlockSize);
    }

    if (impulseLength > 2 * tailBlockSize)
    {
        ok = ok && secondTailConvolver.init (tailBlockSize, impulse + 2 * tailBlockSize,
                                             impulseLength - 2 * tailBlockSize);
        secondTailOutput.resize (tailBlockSize);
        secondTailReady.resize (tailBlockSize);
        tailWorkInput.resize (tailBlockSize);
    }

    if (firstTailReady.size() > 0 || secondTailReady.size() > 0)
        tailInput.resize (tailBlockSize);
    tailInputFill = 0;
    readyPosition = 0;

    const std::size_t taps = std::min (impulseLength, headBlockSize);
    directTaps.resize (taps);
    std::copy_n (impulse, taps, directTaps.data());
    headHistory.resize (2 * headBlockSize - 1);
    headReady.resize (headBlockSize);
    chunkSum.resize (headBlockSize);
    directSum.resize (headBlockSize);
    headFill = 0;
    directTapCount = taps; // last: until here a failed allocation leaves a silent convolver
    return ok;
}

void ImprovConv::reset() noexcept
{
    directTapCount = 0;
    headBlockSize = 0;
    tailBlockSize = 0;
    headConvolver.reset();
    firstTailConvolver.reset();
    secondTailConvolver.reset();
    firstTailOutput.release();
    firstTailReady.release();
    secondTailOutput.release();
    secondTailReady.release();
    tailInput.release();
    tailWorkInput.release();
    tailInputFill = 0;
    readyPosition = 0;
    directTaps.release();
    headHistory.release();
    headReady.release();
    chunkSum.release();
    directSum.release();
    headFill = 0;
}

void ImprovConv::process (const float* in, float* out) noexcept
{
    process (in, out, 1);
}

void ImprovConv::process (const float* input, float* output, std::size_t length) noexcept
{
    if (directTapCount == 0)
    {
        std::fill_n (output, length, 0.0f);
        return;
    }

    for (std::size_t done = 0; done < length;)
    {
        const std::size_t n = std::min (length - done, headBlockSize - headFill);
        processChunk (input + done, output + done, n);
        done += n;
    }
}

void ImprovConv::processChunk (const float* input, float* output, std::size_t n) noexcept
{
    // The chunk's input is stored before any output is written: input and output may be the
    // same array.
    float* const newest = headHistory.data() + (headBlockSize - 1) + headFill;
    std::copy_n (input, n, newest);
    if (tailInput.size() > 0)
        std::copy_n (input, n, tailInput.data() + tailInputFill);

    double* const exact = directSum.data();
    if (audiofft::R4Fft::usesWideVectors())
        directHeadWide (directTaps.data(), directTapCount, newest, exact, n);
    else
        directHeadPortable (directTaps.data(), directTapCount, newest, exact, n);

    float* __restrict sum = chunkSum.data();
    const float* headPart = headReady.data() + headFill;
    for (std::size_t j = 0; j < n; ++j)
        sum[j] = static_cast<float> (exact[j]) + headPart[j];
    if (firstTailReady.size() > 0)
    {
        const float* part = firstTailReady.data() + readyPosition;
        for (std::size_t j = 0; j < n; ++j)
            sum[j] += part[j];
    }
    if (secondTailReady.size() > 0)
    {
        const float* part = secondTailReady.data() + readyPosition;
        for (std::size_t j = 0; j < n; ++j)
            sum[j] += part[j];
    }
    std::copy_n (sum, n, output);

    headFill += n;
    if (headFill == headBlockSize)
    {
        // The head's impulse starts 128 samples in: its output for this block belongs to the
        // next one.
        float* block = headHistory.data() + (headBlockSize - 1);
        headConvolver.process (block, headReady.data(), headBlockSize);
        std::copy_n (block + 1, headBlockSize - 1, headHistory.data());
        headFill = 0;
    }

    if (tailInput.size() == 0)
        return;

    tailInputFill += n;
    readyPosition += n;

    if (firstTailOutput.size() > 0 && tailInputFill % headBlockSize == 0)
    {
        const std::size_t start = tailInputFill - headBlockSize;
        firstTailConvolver.process (tailInput.data() + start, firstTailOutput.data() + start, headBlockSize);
        if (tailInputFill == tailBlockSize)
            firstTailOutput.swap (firstTailReady);
    }

    if (tailInputFill == tailBlockSize && tailWorkInput.size() == tailBlockSize &&
        secondTailOutput.size() == tailBlockSize)
    {
        syncTail();
        secondTailOutput.swap (secondTailReady);
        std::copy_n (tailInput.data(), tailBlockSize, tailWorkInput.data());
        processTail();
    }

    if (tailInputFill == tailBlockSize)
    {
        tailInputFill = 0;
        readyPosition = 0;
    }
}

void ImprovConv::processTail() noexcept
{
    secondTailConvolver.process (tailWorkInput.data(), secondTailOutput.data(), tailBlockSize);
}

} // namespace fftconvolver
