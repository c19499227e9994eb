#pragma once

#include "audiofft/R4Fft.h"
#include "fftconvolver/Buffer.h"
#include "fftconvolver/FrequencyBins.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace fftconvolver
{

// Uniformly partitioned FFT convolution without latency (overlap-add). The impulse response
// is cut into partitions of B samples; every call transforms the current, partly filled
// input block again, so each output sample is ready in the call that brings its input.
//
// Thread: init and reset off the audio thread (they allocate and free), never while process
// runs; process on the audio thread.
class Convolver
{
public:
    static constexpr std::size_t kMaxBlockSize = audiofft::R4Fft::kMaxSize / 2;
    static constexpr float kSilenceThreshold = 0.000001f; // trailing impulse samples below are dropped

    Convolver() = default;
    virtual ~Convolver() = default;

    Convolver (const Convolver&) = delete;
    Convolver& operator= (const Convolver&) = delete;

    // Takes a block size of 1 .. kMaxBlockSize (rounded up to a power of two); any other
    // fails, leaving the convolver empty. Trailing samples below 1e-6 in magnitude are
    // dropped; an impulse with nothing left gives an empty convolver (silence) and true.
    bool init (std::size_t blockSize, const float* impulse, std::size_t impulseLength);

    // Convolves length samples. input and output are the same array or do not overlap.
    void process (const float* input, float* output, std::size_t length) noexcept;

    // Back to the empty state, all storage released.
    void reset() noexcept;

    std::size_t getBlockSize() const noexcept { return blockSize; }
    std::size_t getSegmentCount() const noexcept { return segmentCount; }

private:
    std::size_t blockSize = 0;    // B
    std::size_t segmentSize = 0;  // 2B, the transform size
    std::size_t segmentCount = 0; // partitions of the impulse; 0: empty
    std::size_t complexSize = 0;  // B + 1 bins

    std::vector<std::unique_ptr<SplitSpectrum>> inputSpectra;   // ring of the last blocks
    std::vector<std::unique_ptr<SplitSpectrum>> impulseSpectra; // one per partition
    Buffer<float> fftBuffer;
    audiofft::R4Fft transform;
    SplitSpectrum premultiplied; // products of the older blocks, summed once per block
    SplitSpectrum accumulated;   // premultiplied plus the product of the current block
    Buffer<float> overlap;       // second half of the last completed block's result
    std::size_t current = 0;     // ring index of the newest input spectrum
    Buffer<float> inputBuffer;
    std::size_t inputFill = 0;
};

} // namespace fftconvolver
