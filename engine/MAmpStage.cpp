#include "MAmpStage.h"

#include "BuiltInTables.h"
#include "SampleRateRange.h"

#include <algorithm>
#include <cmath>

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

    if (f == 0.0f)
        return kTubeTable[k + 1];

    // Optimal four-point, third-order interpolation between y1 and y2 (z-form).
    const float y0 = kTubeTable[k], y1 = kTubeTable[k + 1], y2 = kTubeTable[k + 2], y3 = kTubeTable[k + 3];
    const float z = f - 0.5f;
    const float even1 = y1 + y2, odd1 = y2 - y1;
    const float even2 = y0 + y3, odd2 = y3 - y0;
    const float a0 = 0.45868972f * even1 + 0.04131402f * even2;
    const float a1 = 0.48068026f * odd1 + 0.17577925f * odd2;
    const float a2 = -0.246185f * even1 + 0.24614027f * even2;
    const float a3 = -0.36030924f * odd1 + 0.10174986f * odd2;
    return ((a3 * z + a2) * z + a1) * z + a0;
}

void MAmpStage::processAmp (float& sample) noexcept
{
    processAmp (&sample, 1);
}

// One unit's amplifier state copied into locals for a block, where the compiler keeps it in
// registers instead of reloading it after every store to the samples. The arithmetic is the
// same, operation for operation, as one sample at a time.
struct MAmpStage::AmpRun
{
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

    // Sub-sample i (1 .. 8) of the sample x, from step = (x - previous) / 8.
    void subSample (int i, float step) noexcept
    {
        // Linear interpolation from the previous input; the last sub-sample is x itself.
        const float s = previous + static_cast<float> (i) * step;
        const float u = gain.getNextValue() * kInputScale * s;

        const float t = (n0 * u + n1 * in1 + n2 * in2 - m1 * out1 - m2 * out2) / m0;

        // A huge input can overflow the tone stack: its state must not keep the infinity or
        // NaN, and NaN must not reach the table index.
        float v = 0.0f;
        if (std::isfinite (t)) [[likely]]
        {
            in2 = in1;
            in1 = u;
            out2 = out1;
            out1 = t;
            v = std::clamp (t, -kLimit, kLimit);
        }
        else
        {
            in1 = in2 = out1 = out2 = 0.0f;
            v = std::isnan (t) ? 0.0f : std::copysign (kLimit, t);
        }

        subs[static_cast<size_t> (i - 1)] = filter.process (tubeCurve (v));
    }

    // After the eight sub-samples of x: the result.
    float finish (float x) noexcept
    {
        previous = std::isfinite (x) ? x : 0.0f;
        const float m = mix.getNextValue();
        return (1.0f - m) * x + m * (subs[kOversampling - 1] * outputGain * kOutputScale);
    }

    float previous, in1, in2, out1, out2;
    const float n0, n1, n2, m0, m1, m2, outputGain;
    MOnePoleLowPass filter;
    Ramp gain, mix;
    std::array<float, kOversampling> subs;
};

void MAmpStage::processAmp (float* samples, int numSamples) noexcept
{
    AmpRun run (*this);
    for (int n = 0; n < numSamples; ++n)
    {
        const float x = samples[n];
        const float step = (x - run.previous) / static_cast<float> (kOversampling);
        for (int i = 1; i <= kOversampling; ++i)
            run.subSample (i, step);
        samples[n] = run.finish (x);
    }
    run.storeInto (*this);
}

void MAmpStage::processAmp (MAmpStage& leftUnit, MAmpStage& rightUnit, float* left, float* right,
                            int numSamples) noexcept
{
    // The tone stack's recursion (a division on every sub-sample) sets the pace of one
    // channel; two interleaved channels share that wait.
    AmpRun l (leftUnit), r (rightUnit);
    for (int n = 0; n < numSamples; ++n)
    {
        const float xl = left[n], xr = right[n];
        const float stepL = (xl - l.previous) / static_cast<float> (kOversampling);
        const float stepR = (xr - r.previous) / static_cast<float> (kOversampling);
        for (int i = 1; i <= kOversampling; ++i)
        {
            l.subSample (i, stepL);
            r.subSample (i, stepR);
        }
        left[n] = l.finish (xl);
        right[n] = r.finish (xr);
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
