#pragma once

#include <cstddef>

namespace audiofft
{

// A real-input FFT of power-of-two size that exchanges float samples and a split half
// spectrum (n/2 + 1 bins, separate real and imaginary arrays) with its caller.
//
// init runs off the audio thread and may allocate; fft and ifft run on the audio thread and
// never allocate. Both work at the size of the last init and expect arrays of that size.
class FFTAbstract
{
public:
    virtual ~FFTAbstract() = default;

    virtual void init (std::size_t size) = 0;

    // X[k] = sum of x[j] * e^(-2 pi i jk / n) for k = 0 .. n/2, unscaled.
    virtual void fft (const float* input, float* re, float* im) noexcept = 0;

    // The exact inverse of fft, scaled by 1/n. im[0] and im[n/2] are not read.
    virtual void ifft (float* output, const float* re, const float* im) noexcept = 0;
};

} // namespace audiofft
