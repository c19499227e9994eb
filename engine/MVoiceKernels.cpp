/*
 * Renders batches of interpolated voice frames into left and right output buffers, picking one
 * renderer per call from kernel, sample type and channel count. render maps quality to a kernel
 * index, with out-of-range values going to Silent. It uses the AVX2 table when the processor
 * supports it and the test switch allows it, then runs the renderer and empties the batch. The
 * portable path interpolates each entry alone. The wide path takes stereo entries four at a time
 * and hands its leftover entries, and every mono or Silent batch, to the portable path.
 */
#include "MVoiceKernels.h"

#include <atomic>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{
// int16 samples scale by 1/32768, so -32768 gives -1.0 and 16384 gives 0.5; float samples pass
// through unchanged.
template <typename Sample>
float sampleValue (Sample value) noexcept
{
    if constexpr (std::is_same_v<Sample, int16_t>)
        return float (value) / 32'768.0f;
    else
        return value;
}

// Entries from `from` on, one at a time: the reference arithmetic.
template <typename Kernel, typename Sample, int Channels>
void renderPortable (const MVoiceKernels::Batch& batch, int32_t from, float* left, float* right) noexcept
{
    // Starting at `from` lets the wide path finish the entries after its last group of four.
    for (int32_t k = from; k < batch.count; ++k)
    {
        const MVoiceKernels::Entry& e = batch.entries[k];
        // Frames are interleaved, Channels samples each, so neighbour j starts at p[j * Channels].
        const auto* p = static_cast<const Sample*> (e.neighbours);
        // x[0..3] is the left (or only) channel and x[4..7] the right; mono copies the left so
        // both halves are defined.
        float x[8];
        for (int j = 0; j < 4; ++j)
        {
            x[j] = sampleValue (p[j * Channels]);
            x[j + 4] = Channels == 2 ? sampleValue (p[j * Channels + 1]) : x[j];
        }
        float l = MVoiceKernels::interpolate<Kernel> (e.fraction, x);
        // Mono reuses the left result instead of interpolating the copied half.
        float r = Channels == 1 ? l : MVoiceKernels::interpolate<Kernel> (e.fraction, x + 4);
        l *= e.level;
        r *= e.level;
        // Level multiplies in float, gain in double, and one rounding to float comes last; the
        // result goes to e.frame, not k, so entries need not be adjacent frames.
        left[e.frame] = float (double (l) * e.gainLeft);
        right[e.frame] = float (double (r) * e.gainRight);
    }
}

template <typename Kernel, typename Sample, int Channels>
void renderNarrow (const MVoiceKernels::Batch& batch, float* left, float* right) noexcept
{
    renderPortable<Kernel, Sample, Channels> (batch, 0, left, right);
}

#if defined(__x86_64__)
using V8 = float __attribute__ ((vector_size (32)));

// The four neighbour frames of an entry: [l0 r0 l1 r1 l2 r2 l3 r3].
template <typename Sample>
[[gnu::target ("avx2"), gnu::always_inline]] inline void loadNeighbours (__m256d& out,
                                                                         const void* at) noexcept
{
    // Eight int16 samples (four stereo frames) widen to 32-bit integers, then convert to float and
    // scale.
    if constexpr (std::is_same_v<Sample, int16_t>)
    {
        const __m256i wide = _mm256_cvtepi16_epi32 (_mm_loadu_si128 (static_cast<const __m128i*> (at)));
        // Exact: a power-of-two scale, the same as dividing by 32768.
        out = _mm256_castps_pd (_mm256_mul_ps (_mm256_cvtepi32_ps (wide), _mm256_set1_ps (1.0f / 32'768.0f)));
    }
    else
    {
        // Eight floats: four stereo frames as they lie in memory, each (left, right) pair one
        // 64-bit lane.
        out = _mm256_castps_pd (_mm256_loadu_ps (static_cast<const float*> (at)));
    }
}

// Stereo frames four at a time: eight lanes of (left, right) pairs, one pair per entry. The
// lanes do the portable path's operations in its order (no fused multiply-adds), so both
// paths give the same bits.
template <typename Kernel, typename Sample, int Channels>
[[gnu::target ("avx2")]] void renderWide (const MVoiceKernels::Batch& batch, float* left,
                                          float* right) noexcept
{
    // The pair transposition below needs two interleaved channels, so mono and Silent go through
    // the portable loop.
    if constexpr (Channels != 2 || std::is_same_v<Kernel, MVoiceKernels::Silent>)
    {
        renderPortable<Kernel, Sample, Channels> (batch, 0, left, right);
    }
    else
    {
        // k outlives the loop: with count 10, groups start at 0 and 4, and the portable path
        // renders entries 8 and 9.
        int32_t k = 0;
        for (; k + 4 <= batch.count; k += 4)
        {
            const MVoiceKernels::Entry* e = batch.entries + k;
            __m256d a, b, c, d;
            // Each register holds one entry's four frames as four (left, right) pairs.
            loadNeighbours<Sample> (a, e[0].neighbours);
            loadNeighbours<Sample> (b, e[1].neighbours);
            loadNeighbours<Sample> (c, e[2].neighbours);
            loadNeighbours<Sample> (d, e[3].neighbours);
            // Transposed: xj holds neighbour j of the four entries.
            const __m256d ab0 = _mm256_unpacklo_pd (a, b), ab1 = _mm256_unpackhi_pd (a, b);
            const __m256d cd0 = _mm256_unpacklo_pd (c, d), cd1 = _mm256_unpackhi_pd (c, d);
            // ab0 is [a0 b0 a2 b2] by pairs; 0x20 joins the low 128-bit halves of ab0 and cd0 into
            // pair 0 of a, b, c, d, and 0x31 joins the high halves into pair 2.
            const auto x0 = V8 (_mm256_castpd_ps (_mm256_permute2f128_pd (ab0, cd0, 0x20)));
            const auto x1 = V8 (_mm256_castpd_ps (_mm256_permute2f128_pd (ab1, cd1, 0x20)));
            const auto x2 = V8 (_mm256_castpd_ps (_mm256_permute2f128_pd (ab0, cd0, 0x31)));
            const auto x3 = V8 (_mm256_castpd_ps (_mm256_permute2f128_pd (ab1, cd1, 0x31)));

            // Per entry, repeated for both channels: [f0 l0 f1 l1 f2 l2 f3 l3] split into
            // [f0 f0 f1 f1 ..] and [l0 l0 l1 l1 ..].
            const auto pairOf = [] (const MVoiceKernels::Entry& entry) noexcept
            { return _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (&entry.fraction)); };
            const __m128i f01 = _mm_unpacklo_epi64 (pairOf (e[0]), pairOf (e[1]));
            const __m128i f23 = _mm_unpacklo_epi64 (pairOf (e[2]), pairOf (e[3]));
            // _mm256_set_m128i takes the high half first, so entries 0 and 1 land in the low
            // lanes, matching the order of x0 .. x3.
            const __m256 both = _mm256_castsi256_ps (_mm256_set_m128i (f23, f01));
            const __m256 f = _mm256_moveldup_ps (both);
            const __m256 level = _mm256_movehdup_ps (both);
            V8 y;
            // The kernels are written for any T, so the same expressions run on all eight lanes
            // through the vector extension, with float constants broadcast.
            Kernel::apply (y, V8 (f), x0, x1, x2, x3);
            // Lanes whose fraction is 0 take x1, as interpolate does, since Optimal evaluates at z
            // = -0.5 there and would not give x1 exactly; a NaN fraction compares false and keeps
            // the kernel's value.
            __m256 out = _mm256_blendv_ps (__m256 (y), __m256 (x1),
                                           _mm256_cmp_ps (f, _mm256_setzero_ps(), _CMP_EQ_OQ));
            // Level multiplies in float, as l *= e.level does.
            out = _mm256_mul_ps (out, level);

            // gainRight follows gainLeft in Entry, so one unaligned load takes both gains of an
            // entry, entry 0 in the low half.
            const __m256d gainsLow =
                _mm256_set_m128d (_mm_loadu_pd (&e[1].gainLeft), _mm_loadu_pd (&e[0].gainLeft));
            const __m256d gainsHigh =
                _mm256_set_m128d (_mm_loadu_pd (&e[3].gainLeft), _mm_loadu_pd (&e[2].gainLeft));
            // Widened to double before the gain multiply and narrowed once after, matching float
            // (double (l) * gain).
            const __m256d low = _mm256_mul_pd (_mm256_cvtps_pd (_mm256_castps256_ps128 (out)), gainsLow);
            const __m256d high = _mm256_mul_pd (_mm256_cvtps_pd (_mm256_extractf128_ps (out, 1)), gainsHigh);
            const __m128 lowPairs = _mm256_cvtpd_ps (low), highPairs = _mm256_cvtpd_ps (high);
            // Even lanes are left outputs and odd lanes right; (2, 0, 2, 0) takes lanes 0 and 2 of
            // each half, giving the four left values in entry order.
            const __m128 l = _mm_shuffle_ps (lowPairs, highPairs, _MM_SHUFFLE (2, 0, 2, 0));
            const __m128 r = _mm_shuffle_ps (lowPairs, highPairs, _MM_SHUFFLE (3, 1, 3, 1));
            const int32_t first = e[0].frame;
            // Entries are added in rising frame order, so e[3] at first + 3 means the four frames
            // are consecutive and can be stored at once.
            if (e[3].frame == first + 3)
            {
                _mm_storeu_ps (left + first, l);
                _mm_storeu_ps (right + first, r);
            }
            else
            {
                // Aligned to 16 bytes, as _mm_store_ps requires.
                alignas (16) float ls[4], rs[4];
                _mm_store_ps (ls, l);
                _mm_store_ps (rs, r);
                for (int j = 0; j < 4; ++j)
                {
                    left[e[j].frame] = ls[j];
                    right[e[j].frame] = rs[j];
                }
            }
        }
        // Back to code without the wide registers: their upper halves cleared, or every
        // instruction there waits on them (the compiler left this out before a tail call).
        _mm256_zeroupper();
        // The 0 to 3 entries left over.
        renderPortable<Kernel, Sample, Channels> (batch, k, left, right);
    }
}

bool detectWideVectors() noexcept
{
    __builtin_cpu_init(); // this may run before the compiler's own start-up code has
    return __builtin_cpu_supports ("avx2");
}

// Decided when the library loads, so the audio thread never meets a guarded static.
const bool processorHasWideVectors = detectWideVectors();
#else
// Without x86-64 the wide path is the portable loop; it is never chosen, since
// processorHasWideVectors is false.
template <typename Kernel, typename Sample, int Channels>
void renderWide (const MVoiceKernels::Batch& batch, float* left, float* right) noexcept
{
    renderPortable<Kernel, Sample, Channels> (batch, 0, left, right);
}

const bool processorHasWideVectors = false;
#endif

// Relaxed: a lone switch with nothing else to publish, read once per render call.
std::atomic<bool> wideVectorsAllowed{true};

using Renderer = void (*) (const MVoiceKernels::Batch&, float*, float*) noexcept;

// Indexed [kernel][int16][mono], the kernel order matching render's mapping: 0 Linear, 1 Cubic, 2
// Optimal, 3 Silent.
template <template <typename, typename, int> typename Path>
struct Table
{
    // [kernel][int16][mono]
    static constexpr Renderer kRenderers[4][2][2] = {
#define ORBELLINE_RENDERERS(K)                                                                               \
    {                                                                                                        \
        {&Path<K, float, 2>::run, &Path<K, float, 1>::run},                                                  \
        {                                                                                                    \
            &Path<K, int16_t, 2>::run, &Path<K, int16_t, 1>::run                                             \
        }                                                                                                    \
    }
        ORBELLINE_RENDERERS (MVoiceKernels::Linear), ORBELLINE_RENDERERS (MVoiceKernels::Cubic),
        ORBELLINE_RENDERERS (MVoiceKernels::Optimal), ORBELLINE_RENDERERS (MVoiceKernels::Silent)
#undef ORBELLINE_RENDERERS
    };
};

// A class template with a static run, so Table can take each path through its template-template
// parameter.
template <typename Kernel, typename Sample, int Channels>
struct NarrowPath
{
    static void run (const MVoiceKernels::Batch& b, float* l, float* r) noexcept
    {
        renderNarrow<Kernel, Sample, Channels> (b, l, r);
    }
};

template <typename Kernel, typename Sample, int Channels>
struct WidePath
{
    static void run (const MVoiceKernels::Batch& b, float* l, float* r) noexcept
    {
        renderWide<Kernel, Sample, Channels> (b, l, r);
    }
};
} // namespace

void MVoiceKernels::render (int32_t quality, bool int16, bool mono, Batch& batch, float* left,
                            float* right) noexcept
{
    // An empty batch returns without writing to the outputs.
    if (batch.count == 0)
        return;
    // Quality 0, 1 and 2 select Linear, Cubic and Optimal; any other value, such as -1 or 7,
    // selects Silent.
    const int32_t kernel = quality >= 0 && quality <= 2 ? quality : 3;
    // The processor check is fixed at load, while the switch may change between calls.
    const bool wide = processorHasWideVectors && wideVectorsAllowed.load (std::memory_order_relaxed);
    const Renderer renderer = wide ? Table<WidePath>::kRenderers[kernel][int16 ? 1 : 0][mono ? 1 : 0]
                                   : Table<NarrowPath>::kRenderers[kernel][int16 ? 1 : 0][mono ? 1 : 0];
    renderer (batch, left, right);
    // Emptying the batch lets the caller refill it; a full batch is rendered this way before more
    // entries are added.
    batch.count = 0;
}

void MVoiceKernels::setWideVectorsAllowed (bool allowed) noexcept
{
    wideVectorsAllowed.store (allowed, std::memory_order_relaxed);
}
