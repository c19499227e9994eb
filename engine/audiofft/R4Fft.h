#pragma once

#include "audiofft/FFTAbstract.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace audiofft
{

// Real FFT of size n = 2^k (2 .. 2^20) in double precision. The n real samples are read as
// m = n/2 complex values z[r] = x[2r] + i x[2r+1], transformed by a radix-4 complex FFT (with
// one radix-2 pass when log2 m is odd) and split into the half spectrum of the real input.
//
// The forward transform decimates in time: the bit-reversed load of the input and the first
// radix-4 pass are one step. The inverse decimates in frequency and ends with the mirror
// step, so neither direction needs a separate permutation pass. Inside, the work buffer
// holds m real parts followed by m imaginary parts.
//
// Thread: init off the audio thread (it allocates); fft and ifft on the audio thread.
class R4Fft final : public FFTAbstract
{
public:
    static constexpr std::size_t kMaxSize = std::size_t{1} << 20;

    R4Fft() = default;
    ~R4Fft() override = default;

    R4Fft (const R4Fft&) = delete;
    R4Fft& operator= (const R4Fft&) = delete;

    // Takes 0 or a power of two from 2 to kMaxSize; any other size empties the object, and
    // fft and ifft then touch nothing. The same size again costs nothing.
    void init (std::size_t size) override;

    void fft (const float* input, float* re, float* im) noexcept override;
    void ifft (float* output, const float* re, const float* im) noexcept override;

    std::size_t getSize() const noexcept { return size; }

    // Where the processor has AVX2 and FMA, the transforms run on four lanes instead of two.
    // Tests turn this off to check the two-lane code as well. Any thread; every R4Fft follows
    // from its next fft or ifft.
    static void allowWideVectors (bool allowed) noexcept;
    // Whether the four-lane code runs now (the processor has it and it is allowed). Other
    // vector code of the engine follows the same choice. Any thread.
    static bool usesWideVectors() noexcept;

private:
    void release() noexcept;
    void computeTables();

    std::size_t size = 0;

    // [0]: n/4 (twiddle count), [1]: n/4 (cosine count), then the bit reversals of the
    // numbers below 2^floor(b/2), b = log2(n/8): the n/8 groups of the first or last radix-4
    // pass are visited in bit-reversed order through two lookups in this table.
    std::vector<int32_t> indexTable;

    // n/4 twiddle values, (cos, sin) of 2 pi j / m for j < m/4, then n/4 cosine values,
    // cos(2 pi k / n) for k < n/4, for the real split.
    std::vector<double> twiddleAndCosine;

    std::vector<double> work;
};

} // namespace audiofft
