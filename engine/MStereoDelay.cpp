/*
 * Implements the stereo delay. Each process call reads each side's delayed value at its write
 * position, writes back delayed × feedback + input, advances and wraps the position, then blends
 * the dry input with the filtered delayed value by the smoothed mix. setTime checks a time and
 * turns it into a length; setSampleRate clears the lines, redesigns the filters and re-times the
 * mix ramp.
 */
#include "MStereoDelay.h"

#include "SampleRateRange.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kHighPassHz = 150.0;
constexpr double kLowPassHz = 12000.0;
constexpr double kMixRampSeconds = 0.01;
// 441 steps is the 10 ms of kMixRampSeconds at 44,100 Hz, used until setSampleRate gives the real
// rate.
constexpr int kConstructionRampSteps = 441;
constexpr float kButterworthQ = 0.70710677f; // 1/√2 in single precision

// Writes the new line value; a non-finite sum (an overflow) would circulate for ever.
inline float feedLine (float delayed, float gain, float input) noexcept
{
    const float value = delayed * gain + input;
    return std::isfinite (value) ? value : 0.0f;
}
} // namespace

MStereoDelay::MStereoDelay() : lineLeft (kLineLength, 0.0f), lineRight (kLineLength, 0.0f)
{
    // Order matters: reset puts the current value at the target (0 here), so the wet signal then
    // fades in from dry over 441 calls; setting the target first would skip the fade.
    mix.reset (kConstructionRampSteps);
    mix.setTargetValue (1.0f);
}

void MStereoDelay::process (float left, float right) noexcept
{
    // Read before write: a side of length n returns what was written n calls ago.
    const float delayedLeft = lineLeft[static_cast<size_t> (writeLeft)];
    const float delayedRight = lineRight[static_cast<size_t> (writeRight)];

    lineLeft[static_cast<size_t> (writeLeft)] = feedLine (delayedLeft, feedback, left);
    lineRight[static_cast<size_t> (writeRight)] = feedLine (delayedRight, feedback, right);

    // ">=" rather than "==": after a length shrinks the position may already be past it.
    if (++writeLeft >= lengthLeft)
        writeLeft = 0;
    if (++writeRight >= lengthRight)
        writeRight = 0;

    const float m = mix.getNextValue();
    // Linear blend: m = 0.25 gives 0.75 × dry + 0.25 × the low-passed, then high-passed, delayed
    // value.
    outLeft = (1.0f - m) * left + m * highPassLeft.process (lowPassLeft.process (delayedLeft));
    outRight = (1.0f - m) * right + m * highPassRight.process (lowPassRight.process (delayedRight));
}

bool MStereoDelay::setTime (float seconds, float rateHz, float& time, int32_t& length) noexcept
{
    // Written as a negated range test so a NaN time fails it too.
    if (!(seconds >= 0.0f && seconds <= kMaxTimeSeconds))
        return false;

    // Limited before the conversion to an integer, so no product can leave the line.
    float samples = seconds * rateHz;
    // A NaN or negative rate gives a NaN or negative product, and so length 0. Example: 0.5 s ×
    // 48,000 Hz = 24,000; 8 s × 192,000 Hz reaches kLineLength exactly.
    if (!(samples >= 0.0f))
        samples = 0.0f;
    samples = std::min (samples, static_cast<float> (kLineLength));

    time = seconds;
    length = static_cast<int32_t> (samples);
    return true;
}

void MStereoDelay::setTimeLeft (float seconds, float rateHz) noexcept
{
    // The refusal result is dropped; a refused time changes neither time nor length.
    setTime (seconds, rateHz, timeLeft, lengthLeft);
}

void MStereoDelay::setTimeRight (float seconds, float rateHz) noexcept
{
    setTime (seconds, rateHz, timeRight, lengthRight);
}

void MStereoDelay::setFeedback (float gain) noexcept
{
    if (std::isfinite (gain))
        feedback = std::clamp (gain, -1.0f, 1.0f);
}

void MStereoDelay::setMix (float target) noexcept
{
    if (std::isfinite (target))
        mix.setTargetValue (std::clamp (target, 0.0f, 1.0f));
}

void MStereoDelay::clear() noexcept
{
    std::fill (lineLeft.begin(), lineLeft.end(), 0.0f);
    std::fill (lineRight.begin(), lineRight.end(), 0.0f);
    writeLeft = 0;
    writeRight = 0;
}

void MStereoDelay::setSampleRate (double rateHz) noexcept
{
    if (!isUsableSampleRate (rateHz))
        return;

    // The filters and mix are left running; only the line contents, write positions and outputs
    // start again.
    clear();
    outLeft = 0.0f;
    outRight = 0.0f;

    highPassLeft.setup (MBiquadFilter::highPass, kHighPassHz, rateHz, kButterworthQ, 0.0);
    lowPassLeft.setup (MBiquadFilter::lowPass, kLowPassHz, rateHz, kButterworthQ, 0.0);
    highPassRight.setup (MBiquadFilter::highPass, kHighPassHz, rateHz, kButterworthQ, 0.0);
    lowPassRight.setup (MBiquadFilter::lowPass, kLowPassHz, rateHz, kButterworthQ, 0.0);

    // At 48,000 Hz this is 480 steps; reset also ends any ramp in progress at its target.
    mix.reset (static_cast<int> (rateHz * kMixRampSeconds));
}
