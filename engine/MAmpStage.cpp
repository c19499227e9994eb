#include "MAmpStage.h"

#include "BuiltInTables.h"
#include "MVoiceKernels.h"
#include "SampleRateRange.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

struct alignas (32) MAmpStage::Impulse
{
    std::array<float, kBuiltInImpulseSize> values;
};

namespace
{
constexpr int kRampSteps = 441;
constexpr float kInitialTone = 0.99f;
constexpr float kConstructionTone = 0.9f;
constexpr double kConstructionRate = 44100.0;

constexpr float kInputScale = 1.5f;
constexpr float kLimit = 4.5f; // the tube curve is ±0.15791 there
constexpr float kOutputScale = 0.38f;

constexpr float kCabinetInputGain = 0.02f;
constexpr float kCabinetOutputGain = 2.7f;

// Tone-stack components (ohms, farads).
constexpr double kC1 = 0.047e-6;
constexpr double kR2 = 1.0e6;
constexpr double kC2 = 10.0e-12;
} // namespace

MAmpStage::MAmpStage()
{
    toneRamp.reset (kRampSteps);
    gainRamp.reset (kRampSteps);
    mixRamp.reset (kRampSteps);
    toneRamp.setTargetValue (kInitialTone);
    lastTone = kInitialTone;
    gainRamp.setTargetValue (1.0f);
    mixRamp.setTargetValue (1.0f);

    setTone (kConstructionTone, kConstructionRate);

    decimationFilter.setup (rate / 2.0f, rate * static_cast<float> (oversampling));
    loadImpulse();
}

MAmpStage::~MAmpStage() = default;

void MAmpStage::loadImpulse()
{
    impulse = std::make_unique<Impulse>();
    impulse->values = kBuiltInImpulse;
    convolver.init (impulse->values.data(), impulse->values.size());
}

inline float MAmpStage::tubeCurve (float v) noexcept
{
    // v is within ±4.5, so p is within 500 .. 9,500 and every index below lies inside the
    // table. p being positive, truncation is the floor.
    const float p = v * 1000.0f + 5000.0f;
    const auto k = static_cast<size_t> (static_cast<int32_t> (p));
    const float f = p - static_cast<float> (k);

    // The voices' optimal four-point kernel between y1 and y2; exactly y1 on a table entry.
    const float y0 = kTubeTable[k], y1 = kTubeTable[k + 1], y2 = kTubeTable[k + 2], y3 = kTubeTable[k + 3];
    float interpolated;
    MVoiceKernels::Optimal::apply (interpolated, f, y0, y1, y2, y3);
    return f == 0.0f ? y1 : interpolated;
}

void MAmpStage::processAmp (float& sample) noexcept
{
    processAmp (&sample, 1);
}

// One unit's amplifier over a block, in three passes over up to kChunk samples: the tone
// stack (a recursion, sub-sample after sub-sample), the tube curve (independent for every
// sub-sample, so the compiler may vectorise it), then the decimation filter and the mix. The
// state lives in locals meanwhile, where the compiler keeps it in registers instead of
// reloading it after every store. The arithmetic is the same, operation for operation, as
// one sample at a time.
struct MAmpStage::AmpRun
{
    static constexpr int kChunk = 32;
    using SubSamples = std::array<float, kChunk * kOversampling>;

    explicit AmpRun (const MAmpStage& unit) noexcept
        : previous (unit.previousInput), in1 (unit.u1), in2 (unit.u2), out1 (unit.y1), out2 (unit.y2),
          n0 (unit.c0), n1 (unit.c1), n2 (unit.c2), m0 (unit.d0), m1 (unit.d1), m2 (unit.d2),
          outputGain (unit.outputGain), filter (unit.decimationFilter), gain (unit.gainRamp),
          mix (unit.mixRamp), subs (unit.subSamples)
    {
    }

    void storeInto (MAmpStage& unit) const noexcept
    {
        unit.previousInput = previous;
        unit.u1 = in1;
        unit.u2 = in2;
        unit.y1 = out1;
        unit.y2 = out2;
        unit.decimationFilter = filter;
        unit.gainRamp = gain;
        unit.mixRamp = mix;
        unit.subSamples = subs;
    }

    // Pass 1 for the sample x: its eight tone-stack outputs, limited, into v.
    void toneStack (float x, float* v) noexcept
    {
        const float step = (x - previous) / static_cast<float> (kOversampling);
        for (int i = 1; i <= kOversampling; ++i)
        {
            // Linear interpolation from the previous input; the last sub-sample is x itself.
            const float s = previous + static_cast<float> (i) * step;
            const float u = gain.getNextValue() * kInputScale * s;

            const float t = (n0 * u + n1 * in1 + n2 * in2 - m1 * out1 - m2 * out2) / m0;

            // A huge input can overflow the tone stack: its state must not keep the infinity
            // or NaN, and NaN must not reach the table index.
            if (std::isfinite (t)) [[likely]]
            {
                in2 = in1;
                in1 = u;
                out2 = out1;
                out1 = t;
                v[i - 1] = std::clamp (t, -kLimit, kLimit);
            }
            else
            {
                in1 = in2 = out1 = out2 = 0.0f;
                v[i - 1] = std::isnan (t) ? 0.0f : std::copysign (kLimit, t);
            }
        }
        previous = std::isfinite (x) ? x : 0.0f;
    }

    // Pass 3 for the sample x, from its eight tube-curve outputs w: the result.
    float decimate (float x, const float* w) noexcept
    {
        for (size_t i = 0; i < kOversampling; ++i)
            subs[i] = filter.process (w[i]);
        const float m = mix.getNextValue();
        return (1.0f - m) * x + m * (subs[kOversampling - 1] * outputGain * kOutputScale);
    }

    float previous, in1, in2, out1, out2;
    const float n0, n1, n2, m0, m1, m2, outputGain;
    MOnePoleLowPass filter;
    Ramp gain, mix;
    std::array<float, kOversampling> subs;
};

// Pass 2: w[j] = the tube curve at v[j]. Four at a time with SSE2: one unaligned load brings
// a lane's four table entries, a transpose makes them four vectors, and the kernel is
// tubeCurve's, on vectors (no fused multiply-adds), so the results are its own.
void MAmpStage::tubeCurves (const float* __restrict v, float* __restrict w, int count) noexcept
{
    int j = 0;
#if defined(__SSE2__)
    const float* table = kTubeTable.data();
    const auto splat = [] (float c) { return _mm_set1_ps (c); };
    for (; j + 4 <= count; j += 4)
    {
        const __m128 p = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (v + j), splat (1000.0f)), splat (5000.0f));
        const __m128i k = _mm_cvttps_epi32 (p);
        const __m128 f = _mm_sub_ps (p, _mm_cvtepi32_ps (k));

        alignas (16) int32_t index[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (index), k);
        __m128 y0 = _mm_loadu_ps (table + index[0]);
        __m128 y1 = _mm_loadu_ps (table + index[1]);
        __m128 y2 = _mm_loadu_ps (table + index[2]);
        __m128 y3 = _mm_loadu_ps (table + index[3]);
        _MM_TRANSPOSE4_PS (y0, y1, y2, y3);

        __m128 r;
        MVoiceKernels::Optimal::apply (r, f, y0, y1, y2, y3);

        const __m128 onEntry = _mm_cmpeq_ps (f, _mm_setzero_ps());
        _mm_storeu_ps (w + j, _mm_or_ps (_mm_and_ps (onEntry, y1), _mm_andnot_ps (onEntry, r)));
    }
#endif
    for (; j < count; ++j)
        w[j] = tubeCurve (v[j]);
}

void MAmpStage::processAmp (float* samples, int numSamples) noexcept
{
    AmpRun run (*this);
    AmpRun::SubSamples v, w;
    for (int start = 0; start < numSamples; start += AmpRun::kChunk)
    {
        const int count = std::min (AmpRun::kChunk, numSamples - start);
        float* const x = samples + start;
        for (int n = 0; n < count; ++n)
            run.toneStack (x[n], v.data() + n * kOversampling);
        tubeCurves (v.data(), w.data(), count * kOversampling);
        for (int n = 0; n < count; ++n)
            x[n] = run.decimate (x[n], w.data() + n * kOversampling);
    }
    run.storeInto (*this);
}

void MAmpStage::processAmp (MAmpStage& leftUnit, MAmpStage& rightUnit, float* left, float* right,
                            int numSamples) noexcept
{
    // The recursions (the tone stack's has a division on every sub-sample) set the pace of one
    // channel; two interleaved channels share that wait.
    AmpRun l (leftUnit), r (rightUnit);
    AmpRun::SubSamples vl, vr, wl, wr;
    for (int start = 0; start < numSamples; start += AmpRun::kChunk)
    {
        const int count = std::min (AmpRun::kChunk, numSamples - start);
        float* const xl = left + start;
        float* const xr = right + start;
        for (int n = 0; n < count; ++n)
        {
            l.toneStack (xl[n], vl.data() + n * kOversampling);
            r.toneStack (xr[n], vr.data() + n * kOversampling);
        }
        tubeCurves (vl.data(), wl.data(), count * kOversampling);
        tubeCurves (vr.data(), wr.data(), count * kOversampling);
        for (int n = 0; n < count; ++n)
        {
            xl[n] = l.decimate (xl[n], wl.data() + n * kOversampling);
            xr[n] = r.decimate (xr[n], wr.data() + n * kOversampling);
        }
    }
    l.storeInto (leftUnit);
    r.storeInto (rightUnit);
}

void MAmpStage::processCabinet (float& sample) noexcept
{
    processCabinet (&sample, 1);
}

void MAmpStage::processCabinet (float* samples, int numSamples) noexcept
{
    const auto count = static_cast<std::size_t> (std::max (numSamples, 0));
    for (std::size_t i = 0; i < count; ++i)
        samples[i] *= kCabinetInputGain;
    convolver.process (samples, samples, count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] *= kCabinetOutputGain;
}

void MAmpStage::setTone (float tone, double rateHz) noexcept
{
    if (!std::isfinite (tone) || !isUsableSampleRate (rateHz))
        return;

    // Above 1 the first resistor turns negative and the stack unstable.
    tone = std::clamp (tone, 0.0f, 1.0f);

    toneRamp.setTargetValue (tone);
    const float value = toneRamp.getNextValue();
    const auto newRate = static_cast<float> (rateHz);
    if (value == lastTone && newRate == rate)
        return;

    rate = newRate;
    lastTone = value;
    designToneStack (tone);
}

void MAmpStage::designToneStack (float tone) noexcept
{
    // Bilinear transform of (1 + N s + W s²) / (1 + P s + W s²) at the oversampled rate.
    const double r1 = 4700.0f + (1.0f - tone) * 1000000.0f;
    const double k = 2.0 * oversampling * static_cast<double> (rate);
    const double p = r1 * kC1 + kR2 * kC2;
    const double n = p + kR2 * kC1;
    const double w = r1 * kC1 * kR2 * kC2;

    c0 = static_cast<float> (1.0 + n * k + w * k * k);
    c1 = static_cast<float> (2.0 - 2.0 * w * k * k);
    c2 = static_cast<float> (1.0 - n * k + w * k * k);
    d0 = static_cast<float> (1.0 + p * k + w * k * k);
    d1 = static_cast<float> (2.0 - 2.0 * w * k * k);
    d2 = static_cast<float> (1.0 - p * k + w * k * k);
}

void MAmpStage::setGain (float target) noexcept
{
    if (std::isfinite (target))
        gainRamp.setTargetValue (std::clamp (target, 0.0f, 1.0f));
}

void MAmpStage::setMix (float target) noexcept
{
    if (std::isfinite (target))
        mixRamp.setTargetValue (std::clamp (target, 0.0f, 1.0f));
}

void MAmpStage::reset() noexcept
{
    decimationFilter.setup (rate / 2.0f, rate * static_cast<float> (oversampling));
    u1 = u2 = y1 = y2 = 0.0f;
}
