#pragma once

#include "fftconvolver/Buffer.h"
#include "fftconvolver/Convolver.h"

#include <cstddef>

namespace fftconvolver
{

// Convolution with a long impulse response without latency, in four parts:
//   direct head   impulse samples 0 .. 127, a direct-form filter over the newest inputs,
//                 sample by sample
//   head          samples 128 .. 4095, blocks of 128, one block per 128 samples; its output
//                 for a block is added during the next
//   first tail    samples 4096 .. 8191, blocks of 128, one block per 128 samples; its output
//                 for one tail period (4,096 samples) is added during the next
//   second tail   samples 8192 .., one block of 4,096 per 4,096 samples; its output is added
//                 two tail periods later
// Only the direct head works on a partly filled block, so no transform is repeated. The
// output depends only on the input, not on how it is split into calls. A stage that the
// impulse response does not reach has empty buffers.
//
// Thread: init and reset off the audio thread, never while process runs; process on the
// audio thread.
class ImprovConv
{
public:
    static constexpr std::size_t kHeadBlockSize = 128;
    static constexpr std::size_t kTailBlockSize = 4096;

    ImprovConv() = default;
    virtual ~ImprovConv() = default;

    ImprovConv (const ImprovConv&) = delete;
    ImprovConv& operator= (const ImprovConv&) = delete;

    // Trailing samples below Convolver::kSilenceThreshold are dropped; an impulse with nothing left gives
    // silence. Always true unless an allocation fails (which throws).
    bool init (const float* impulse, std::size_t impulseLength);

    // One sample. in and out may point to the same float: the input is read once, first.
    void process (const float* in, float* out) noexcept;

    // length samples, any length. input and output are the same array or do not overlap.
    // Gives the same samples as as many one-sample calls.
    void process (const float* input, float* output, std::size_t length) noexcept;

    void reset() noexcept;

protected:
    // Convolves the tail work input through the second tail into the second tail output.
    // Done here, within the call; a subclass could hand it to another thread.
    virtual void processTail() noexcept;

    // Waits until processTail's work is complete; nothing to wait for here.
    virtual void syncTail() noexcept {}

private:
    // n samples (1 .. kHeadBlockSize - headFill), all within one head block.
    void processChunk (const float* input, float* output, std::size_t n) noexcept;

    std::size_t headBlockSize = 0;
    std::size_t tailBlockSize = 0;
    Convolver headConvolver; // impulse samples 128 .. 4095
    Convolver firstTailConvolver;
    Buffer<float> firstTailOutput; // filled 128 samples at a time during a tail period
    Buffer<float> firstTailReady;  // the previous period's first-tail output, being added
    Convolver secondTailConvolver;
    Buffer<float> secondTailOutput; // result of the last processTail
    Buffer<float> secondTailReady;  // the second tail's output being added
    Buffer<float> tailInput;        // input samples of the current tail period
    std::size_t tailInputFill = 0;
    std::size_t readyPosition = 0;
    Buffer<float> tailWorkInput; // a completed tail period, handed to processTail

    std::size_t directTapCount = 0; // 0 .. 128; 0: empty (silence)
    Buffer<float> directTaps;       // impulse samples 0 .. directTapCount - 1
    // The last 127 inputs before the current head block, then the block itself:
    //   [ 127 older samples | current block, headFill samples so far ]
    Buffer<float> headHistory;
    std::size_t headFill = 0;
    Buffer<float> headReady; // the head convolver's output for the last completed block
    Buffer<float> chunkSum;  // work areas of processChunk
    Buffer<double> directSum;
};

} // namespace fftconvolver
