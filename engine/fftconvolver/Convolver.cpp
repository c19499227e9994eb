/*
 * Zero-latency partitioned convolution: init stores the zero-padded 2B-point spectrum of each
 * B-sample impulse partition. process transforms the partly filled input block again on every
 * chunk, multiplies it by partition 0 and adds the older blocks' products, which are summed once
 * per block. A full block hands the upper half of its result on as overlap.
 */
#include "fftconvolver/Convolver.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace fftconvolver
{

bool Convolver::init (std::size_t requestedBlockSize, const float* impulse, std::size_t impulseLength)
{
    // Reset first, so every early return below leaves the convolver empty.
    reset();

    if (requestedBlockSize == 0 || requestedBlockSize > kMaxBlockSize)
        return false;

    if (impulse == nullptr)
        impulseLength = 0;
    while (impulseLength > 0 && std::fabs (impulse[impulseLength - 1]) < kSilenceThreshold)
        --impulseLength;
    if (impulseLength == 0)
        return true;

    // Example: block size 100 gives b = 128, and a trimmed impulse of 300 samples gives 300 / 128
    // = 2 plus 1 for the 44 left over, so 3 partitions.
    const std::size_t b = std::bit_ceil (requestedBlockSize);
    const std::size_t segments = impulseLength / b + ((impulseLength % b != 0) ? 1 : 0);

    transform.init (2 * b);
    fftBuffer.resize (2 * b);

    inputSpectra.reserve (segments);
    impulseSpectra.reserve (segments);
    for (std::size_t i = 0; i < segments; ++i)
    {
        inputSpectra.push_back (std::make_unique<SplitSpectrum> (b + 1));

        const std::size_t start = i * b;
        // The last partition may be short (44 samples in that example); the rest of the 2B buffer
        // stays zero, so each product is a linear, not circular, convolution.
        const std::size_t count = std::min (b, impulseLength - start);
        fftBuffer.clear();
        std::copy_n (impulse + start, count, fftBuffer.data());
        auto spectrum = std::make_unique<SplitSpectrum> (b + 1);
        transform.fft (fftBuffer.data(), spectrum->re.data(), spectrum->im.data());
        impulseSpectra.push_back (std::move (spectrum));
    }

    premultiplied.resize (b + 1);
    accumulated.resize (b + 1);
    overlap.resize (b);
    inputBuffer.resize (b);
    inputFill = 0;
    current = 0;

    blockSize = b;
    segmentSize = 2 * b;
    complexSize = b + 1;
    segmentCount = segments; // last: until here a failed allocation leaves an empty convolver
    return true;
}

void Convolver::reset() noexcept
{
    segmentCount = 0;
    blockSize = 0;
    segmentSize = 0;
    complexSize = 0;
    // Swapping with an empty vector also frees the capacity, which clear would keep.
    std::vector<std::unique_ptr<SplitSpectrum>>().swap (inputSpectra);
    std::vector<std::unique_ptr<SplitSpectrum>>().swap (impulseSpectra);
    fftBuffer.release();
    transform.init (0);
    premultiplied.release();
    accumulated.release();
    overlap.release();
    inputBuffer.release();
    current = 0;
    inputFill = 0;
}

void Convolver::process (const float* input, float* output, std::size_t length) noexcept
{
    if (segmentCount == 0)
    {
        std::fill_n (output, length, 0.0f);
        return;
    }

    const std::size_t b = blockSize;
    float* fft = fftBuffer.data();

    for (std::size_t done = 0; done < length;)
    {
        const bool wasEmpty = inputFill == 0;
        // A chunk never crosses a block end: with b = 128, inputFill 100 and 64 samples, chunks of
        // 28 and 36 are done.
        const std::size_t n = std::min (length - done, b - inputFill);
        const std::size_t p = inputFill;

        // The input of this chunk is taken before its output is written, so input and
        // output may be the same array.
        std::copy_n (input + done, n, inputBuffer.data() + p);

        // Samples past inputFill are zero, since inputBuffer is cleared at each block end.
        std::copy_n (inputBuffer.data(), b, fft);
        std::fill_n (fft + b, b, 0.0f);
        SplitSpectrum& newest = *inputSpectra[current];
        transform.fft (fft, newest.re.data(), newest.im.data());

        // Older blocks do not change within a block, so their products are summed only at its
        // first chunk. Because current steps backwards, (current + i) % segmentCount is the block
        // i blocks back, paired with partition i.
        if (wasEmpty)
        {
            premultiplied.clear();
            for (std::size_t i = 1; i < segmentCount; ++i)
            {
                const std::size_t older = (current + i) % segmentCount;
                multiplyAccumulateSpectra (premultiplied, *impulseSpectra[i], *inputSpectra[older]);
            }
        }

        std::copy_n (premultiplied.re.data(), complexSize, accumulated.re.data());
        std::copy_n (premultiplied.im.data(), complexSize, accumulated.im.data());
        multiplyAccumulateSpectra (accumulated, newest, *impulseSpectra[0]);

        transform.ifft (fft, accumulated.re.data(), accumulated.im.data());
        // Result samples p .. p+n-1 belong to this chunk, plus the previous block's overlap at the
        // same positions.
        addBuffers (output + done, fft + p, overlap.data() + p, n);

        inputFill += n;
        done += n;
        if (inputFill == b)
        {
            inputBuffer.clear();
            inputFill = 0;
            // This last transform covered the whole block, so its upper half is the part that
            // spills into the next block.
            std::copy_n (fft + b, b, overlap.data());
            // Stepping back reuses the slot of the oldest block, segmentCount - 1 back, for the
            // next block's spectrum.
            current = (current > 0) ? current - 1 : segmentCount - 1;
        }
    }
}

} // namespace fftconvolver
