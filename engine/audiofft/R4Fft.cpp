/*
 * Builds the tables an R4Fft needs for one size and hands each transform to the kernel templates,
 * at two or four lanes. init frees the old buffers, checks the size, sizes the index table, the
 * twiddle and cosine table and the work buffer, and then fills the tables. fft and ifft wrap those
 * buffers in a Plan on every call. They choose the lane width from a processor check made at load
 * time and a process-wide switch. Size 2 is handled here because the kernels expect n >= 4.
 */
#include "audiofft/R4Fft.h"
#include "audiofft/R4FftKernels.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace audiofft
{

namespace
{
using kernels::Plan;
using kernels::V2;
using kernels::V4;

bool isValidSize (std::size_t n) noexcept
{
    // Size 0 fails here, so init(0) leaves the object released.
    return n >= 2 && n <= R4Fft::kMaxSize && std::has_single_bit (n);
}

void forwardPortable (const Plan& plan, const float* input, float* re, float* im) noexcept
{
    kernels::forwardTransform<V2> (plan, input, re, im);
}

void inversePortable (const Plan& plan, float* output, const float* re, const float* im) noexcept
{
    kernels::inverseTransform<V2> (plan, output, re, im);
}

#if defined(__x86_64__)
[[gnu::target ("avx2,fma")]] void forwardWide (const Plan& plan, const float* input, float* re,
                                               float* im) noexcept
{
    kernels::forwardTransform<V4> (plan, input, re, im);
}

[[gnu::target ("avx2,fma")]] void inverseWide (const Plan& plan, float* output, const float* re,
                                               const float* im) noexcept
{
    kernels::inverseTransform<V4> (plan, output, re, im);
}

bool detectWideVectors() noexcept
{
    __builtin_cpu_init(); // this may run before the compiler's own start-up code has
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}

// Decided when the library loads, so the audio thread never meets a guarded static.
const bool processorHasWideVectors = detectWideVectors();
// A relaxed load is enough because the flag orders no other memory; each transform reads it once.
std::atomic<bool> wideVectorsAllowed{true};

bool useWideVectors() noexcept
{
    return processorHasWideVectors && wideVectorsAllowed.load (std::memory_order_relaxed);
}
#else
void forwardWide (const Plan& plan, const float* input, float* re, float* im) noexcept
{
    forwardPortable (plan, input, re, im);
}

void inverseWide (const Plan& plan, float* output, const float* re, const float* im) noexcept
{
    inversePortable (plan, output, re, im);
}

// Kept so that allowWideVectors has something to store on every platform; nothing here reads it.
std::atomic<bool> wideVectorsAllowed{true};

bool useWideVectors() noexcept
{
    return false;
}
#endif
} // namespace

void R4Fft::allowWideVectors (bool allowed) noexcept
{
    wideVectorsAllowed.store (allowed, std::memory_order_relaxed);
}

bool R4Fft::usesWideVectors() noexcept
{
    return useWideVectors();
}

void R4Fft::init (std::size_t n)
{
    // Asking for the current size again keeps the tables, and init(0) on an empty object does
    // nothing.
    if (n == size)
        return;

    // Emptied first, so a failed allocation below leaves an empty object rather than tables
    // of one size with a size field of another.
    release();
    if (!isValidSize (n))
        return;

    // The bit reversals need 2^floor(log2(m/4)/2) entries. For example, n = 1024 gives m/4 = 128
    // and 8 entries, well within the 34 reserved.
    indexTable.resize (2 + static_cast<std::size_t> (std::sqrt (static_cast<double> (n))));
    // Holds n/4 twiddle values followed by n/4 split cosines.
    twiddleAndCosine.resize (n / 2);
    work.resize (n);
    size = n;
    computeTables();
}

void R4Fft::release() noexcept
{
    size = 0;
    std::vector<int32_t>().swap (indexTable);
    std::vector<double>().swap (twiddleAndCosine);
    std::vector<double>().swap (work);
}

void R4Fft::computeTables()
{
    const std::size_t n = size;
    const std::size_t m = n / 2;
    const std::size_t quarterN = n / 4;

    indexTable[0] = static_cast<int32_t> (quarterN);
    indexTable[1] = static_cast<int32_t> (quarterN);

    // Size 4 takes the m == 2 path of the kernels and reads no reversals.
    if (m >= 4)
    {
        const int halfBits = std::countr_zero (m / 4) / 2;
        for (std::size_t b = 0; b < (std::size_t{1} << halfBits); ++b)
        {
            std::size_t reversed = 0;
            for (int bit = 0; bit < halfBits; ++bit)
                reversed |= ((b >> bit) & 1u) << (halfBits - 1 - bit);
            indexTable[2 + b] = static_cast<int32_t> (reversed);
        }
    }

    // Each value straight from its angle: no recurrence, so no error builds up along the table.
    if (quarterN > 2)
    {
        // Filled only for n >= 16; n = 8 runs no pass that reads twiddles. The sines start at m/4
        // = n/8, where the Plan's sines pointer points.
        const double step = 2.0 * std::numbers::pi / static_cast<double> (m);
        double* cosines = twiddleAndCosine.data();
        double* sines = cosines + m / 4;
        for (std::size_t j = 0; j < m / 4; ++j)
        {
            cosines[j] = std::cos (step * static_cast<double> (j));
            sines[j] = std::sin (step * static_cast<double> (j));
        }
    }
    if (quarterN > 1)
    {
        // The split cosines start after the n/4 twiddle slots, matching the Plan's size/4 offset.
        // n = 4 needs none, because its split has no middle bins.
        const double step = 2.0 * std::numbers::pi / static_cast<double> (n);
        double* cosines = twiddleAndCosine.data() + quarterN;
        for (std::size_t k = 0; k < quarterN; ++k)
            cosines[k] = std::cos (step * static_cast<double> (k));
    }
}

void R4Fft::fft (const float* input, float* re, float* im) noexcept
{
    if (size == 0)
        return;

    // The kernels need n >= 4, so size 2 is done as a two-point sum and difference.
    if (size == 2)
    {
        re[0] = static_cast<float> (static_cast<double> (input[0]) + input[1]);
        re[1] = static_cast<float> (static_cast<double> (input[0]) - input[1]);
        im[0] = im[1] = 0.0f;
        return;
    }

    const double* table = twiddleAndCosine.data();
    // Built on each call from the members, so nothing is allocated; the +2 skips the two count
    // entries of indexTable.
    const Plan plan{size, indexTable.data() + 2, table, table + size / 8, table + size / 4, work.data()};
    // The switch is read once here, so one transform never mixes lane widths.
    if (useWideVectors())
        forwardWide (plan, input, re, im);
    else
        forwardPortable (plan, input, re, im);
}

void R4Fft::ifft (float* output, const float* re, const float* im) noexcept
{
    if (size == 0)
        return;

    if (size == 2) // scale 2/n = 1
    {
        output[0] = static_cast<float> (0.5 * (static_cast<double> (re[0]) + re[1]));
        output[1] = static_cast<float> (0.5 * (static_cast<double> (re[0]) - re[1]));
        return;
    }

    const double* table = twiddleAndCosine.data();
    const Plan plan{size, indexTable.data() + 2, table, table + size / 8, table + size / 4, work.data()};
    if (useWideVectors())
        inverseWide (plan, output, re, im);
    else
        inversePortable (plan, output, re, im);
}

} // namespace audiofft
