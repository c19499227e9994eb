#pragma once

#include "fftconvolver/Buffer.h"

#include <cstddef>

namespace fftconvolver
{

// The frequency domain of the convolvers: a half spectrum as separate real and imaginary arrays of the same
// bin count, zeroed when sized.
class SplitSpectrum
{
public:
    explicit SplitSpectrum (std::size_t bins = 0) : re (bins), im (bins) {}

    void resize (std::size_t bins)
    {
        re.resize (bins);
        im.resize (bins);
    }

    void release() noexcept
    {
        re.release();
        im.release();
    }

    void clear() noexcept
    {
        re.clear();
        im.clear();
    }

    std::size_t size() const noexcept { return re.size(); }

    Buffer<float> re;
    Buffer<float> im;
};

// acc += a * b, bin by bin in single precision, over acc's bins (a and b hold at least as
// many).
inline void multiplyAccumulateSpectra (SplitSpectrum& acc, const SplitSpectrum& a,
                                       const SplitSpectrum& b) noexcept
{
    float* __restrict accRe = acc.re.data();
    float* __restrict accIm = acc.im.data();
    const float* __restrict aRe = a.re.data();
    const float* __restrict aIm = a.im.data();
    const float* __restrict bRe = b.re.data();
    const float* __restrict bIm = b.im.data();
    const std::size_t bins = acc.size();
    for (std::size_t k = 0; k < bins; ++k)
    {
        accRe[k] += aRe[k] * bRe[k] - aIm[k] * bIm[k];
        accIm[k] += aRe[k] * bIm[k] + aIm[k] * bRe[k];
    }
}

} // namespace fftconvolver
