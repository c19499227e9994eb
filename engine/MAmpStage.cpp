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

void MAmpStage::processAmp (float& sample) noexcept
{
    const float x = sample;
    const float step = (x - previousInput) / static_cast<float> (kOversampling);

    for (int i = 1; i <= kOversampling; ++i)
    {
        // Linear interpolation from the previous input; the last sub-sample is x itself.
        const float s = previousInput + static_cast<float> (i) * step;
        const float u = gainRamp.getNextValue() * kInputScale * s;

        const float t = (c0 * u + c1 * u1 + c2 * u2 - d1 * y1 - d2 * y2) / d0;

        // A huge input can overflow the tone stack: its state must not keep the infinity or
        // NaN, and NaN must not reach the table index.
        float v = 0.0f;
        if (std::isfinite (t))
        {
            u2 = u1;
            u1 = u;
            y2 = y1;
            y1 = t;
            v = std::clamp (t, -kLimit, kLimit);
        }
        else
        {
            u1 = u2 = y1 = y2 = 0.0f;
            v = std::isnan (t) ? 0.0f : std::copysign (kLimit, t);
        }

        subSamples[static_cast<size_t> (i - 1)] = decimationFilter.process (tubeCurve (v));
    }

    previousInput = std::isfinite (x) ? x : 0.0f;

    const float m = mixRamp.getNextValue();
    sample = (1.0f - m) * x + m * (subSamples[kOversampling - 1] * outputGain * kOutputScale);
}

float MAmpStage::tubeCurve (float v) noexcept
{
    // v is within ±4.5, so every index below lies inside the table.
    const float p = v * 1000.0f + 5000.0f;
    const float floored = std::floor (p);
    const auto k = static_cast<size_t> (floored);
    const float f = p - floored;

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

void MAmpStage::processAmp (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        processAmp (samples[i]);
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
