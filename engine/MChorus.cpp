/*
 * Runs a stereo chorus one sample at a time: each call takes the ramped depth and both sine
 * sweeps, turns them into fractional delays, reads both lines, writes them with cross feedback,
 * then blends wet and dry by the ramped mix. setSampleRate sizes the lines and resets the sweep
 * rates; the setters only move ramp targets or oscillator frequencies.
 */
#include "MChorus.h"

#include "SampleRateRange.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kRampSteps = 441;
constexpr float kInitialDepthAndMix = 0.5f;
constexpr float kConstructionRate = 44100.0f;
constexpr float kLineSeconds = 0.1f;
constexpr float kRightFrequencyRatio = 1.2f;
constexpr float kResetLeftHz = 0.7f;
constexpr float kResetRightHz = 0.9f;
// Bound on any delay in samples, so narrowing it to float stays finite even for a huge depth.
constexpr double kDelayLimit = 1.0e9;

// Base delays of 200·base and 220·base samples, swept by up to 201·depth samples. A huge
// depth is cut before it is narrowed to float (reads are limited to the line anyway).
inline float sweptDelay (float base, float baseSamples, float sweep, float depth, double offset) noexcept
{
    // With base 0.5, 200 base samples, sweep 0 and depth 0.5: 100 + 1.01 · 0.5 · 100 + 0.002 =
    // 150.502 samples. The 1.01 keeps the swept term above zero at sweep −1 for a positive depth.
    const double delay = static_cast<double> (base * baseSamples) +
                         (static_cast<double> (sweep) + 1.01) * static_cast<double> (depth) * 100.0 + offset;
    return static_cast<float> (std::clamp (delay, -kDelayLimit, kDelayLimit));
}
} // namespace

MChorus::MChorus()
{
    depth.reset (kRampSteps);
    depth.setCurrentAndTargetValue (kInitialDepthAndMix);
    mix.reset (kRampSteps);
    mix.setCurrentAndTargetValue (kInitialDepthAndMix);
    // Sizes the lines for 44,100 Hz, so process works before any other rate is set.
    setSampleRate (kConstructionRate);
}

void MChorus::process (float& left, float& right) noexcept
{
    const float d = depth.getNextValue();
    const float sweepLeft = oscillatorLeft.next();
    const float sweepRight = oscillatorRight.next();

    delayLeft = sweptDelay (base, 200.0f, sweepLeft, d, 0.002);
    // The right side's longer base and smaller offset keep the two delays apart.
    delayRight = sweptDelay (base, 220.0f, sweepRight, d, 0.0015);

    const float wetLeft = lineLeft.read (delayLeft);
    const float wetRight = lineRight.read (delayRight);

    // Cross feedback: each line hears the other side's wet signal.
    lineLeft.write (left + feedback * wetRight);
    lineRight.write (right + feedback * wetLeft);

    const float m = mix.getNextValue();
    left = (1.0f - m) * left + m * wetLeft;
    right = (1.0f - m) * right + m * wetRight;
}

void MChorus::setSampleRate (float rateHz)
{
    if (!isUsableSampleRate (rateHz))
        return;

    // At 44,100 Hz each line holds 4,410 samples.
    const auto size = static_cast<int32_t> (rateHz * kLineSeconds);
    lineLeft.setSize (size);
    lineRight.setSize (size);

    oscillatorLeft.setSampleRate (rateHz);
    oscillatorRight.setSampleRate (rateHz);
    oscillatorLeft.setFrequency (kResetLeftHz);
    oscillatorRight.setFrequency (kResetRightHz);
}

void MChorus::setFrequency (float hz) noexcept
{
    if (!std::isfinite (hz))
        return;

    oscillatorLeft.setFrequency (hz);
    // For example 1 Hz gives 1 Hz on the left and 1.2 Hz on the right.
    oscillatorRight.setFrequency (kRightFrequencyRatio * hz);
}

void MChorus::setDepth (float target) noexcept
{
    if (std::isfinite (target))
        depth.setTargetValue (target);
}

void MChorus::setMix (float target) noexcept
{
    if (std::isfinite (target))
        mix.setTargetValue (std::clamp (target, 0.0f, 1.0f));
}
