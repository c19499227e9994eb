#include "MSineOscillator.h"

#include <cmath>

float MSineOscillator::next() noexcept
{
    const float value = std::sin (phase);

    phase += increment;
    if (phase >= twoPi || phase < 0.0f)
    {
        // One remainder whatever the increment: repeated subtraction would hang on huge ones.
        phase = std::fmod (phase, twoPi);
        if (phase < 0.0f)
            phase += twoPi;
        if (!(phase < twoPi))
            phase = 0.0f;
    }

    return value;
}

void MSineOscillator::setFrequency (float hz) noexcept
{
    if (!std::isfinite (hz))
        return;

    frequency = hz;
    updateIncrement();
}

void MSineOscillator::setSampleRate (float hz) noexcept
{
    if (!(std::isfinite (hz) && hz > 0.0f))
        return;

    sampleRate = hz;
    updateIncrement();
}

void MSineOscillator::updateIncrement() noexcept
{
    increment = frequency * twoPi / sampleRate;

    // A frequency near the float range overflows; only the increment modulo 2π matters.
    if (!std::isfinite (increment))
        increment = static_cast<float> (
            std::fmod (static_cast<double> (frequency) * (2.0 * pi) / static_cast<double> (sampleRate),
                       2.0 * static_cast<double> (pi)));
}
