/*
 * Designs a low-pass or high-pass biquad in double precision, keeps its coefficients normalised by
 * a0 in single precision, and runs them over one sample at a time. setup checks its input, stores
 * the design and clears the history; process reads and shifts that four-value history, which reset
 * zeroes.
 */
#include "MBiquadFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void MBiquadFilter::setup (int32_t newType, double frequencyHz, double sampleRateHz, double newQ,
                           double gainDb) noexcept
{
    if (newType != lowPass && newType != highPass)
        return;
    if (!(std::isfinite (sampleRateHz) && sampleRateHz > 0.0))
        return;
    if (!(std::isfinite (newQ) && newQ > 0.0))
        return;

    // Above 0.49 × rate the low-pass poles leave the unit circle (12 kHz at 22,050 Hz).
    const double limited = std::isfinite (frequencyHz) ? frequencyHz : 1.0;
    // A non-finite frequency becomes 1 Hz; at 48,000 Hz the top of the range is 0.49 × 48,000 =
    // 23,520 Hz.
    const double f = std::clamp (limited, 1.0, 0.49 * sampleRateHz);

    frequency = static_cast<float> (f);
    q = static_cast<float> (newQ);
    gain = static_cast<float> (gainDb);
    type = newType;

    const double w0 = 2.0 * std::numbers::pi * f / sampleRateHz;
    const double cosW0 = std::cos (w0);
    alpha = std::sin (w0) / (2.0 * newQ);

    if (type == lowPass)
    {
        b0 = (1.0 - cosW0) / 2.0;
        b1 = 1.0 - cosW0;
    }
    else
    {
        b0 = (1.0 + cosW0) / 2.0;
        b1 = -(1.0 + cosW0);
    }
    // Both designs have b2 equal to b0.
    b2 = b0;
    a0 = 1.0 + alpha;
    a1 = -2.0 * cosW0;
    a2 = 1.0 - alpha;

    // Dividing by a0 makes the leading denominator coefficient 1, so process needs no division.
    nb0 = static_cast<float> (b0 / a0);
    nb1 = static_cast<float> (b1 / a0);
    nb2 = static_cast<float> (b2 / a0);
    na1 = static_cast<float> (a1 / a0);
    na2 = static_cast<float> (a2 / a0);

    // A new design starts from silence, so history from the old coefficients never runs through
    // the new ones.
    reset();
}

float MBiquadFilter::process (float x) noexcept
{
    const float y = nb0 * x + nb1 * x1 + nb2 * x2 - na1 * y1 - na2 * y2;

    if (!std::isfinite (y))
    {
        reset();
        return 0.0f;
    }

    // The history moves on only after a finite result.
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

void MBiquadFilter::reset() noexcept
{
    y1 = y2 = x1 = x2 = 0.0f;
}
