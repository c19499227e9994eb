#pragma once

// First-order low-pass from the bilinear transform, its cutoff prewarped. The amplifier runs
// it at the oversampled rate to smooth the sub-samples before it keeps the last one.
// Its impulse response is positive and sums to 1, so it never amplifies a bounded signal.
class MOnePoleLowPass
{
public:
    // Designs for cutoffHz at rateHz and clears the state. Only 0 < cutoff < rate / 2 has a
    // design; anything else leaves the filter as it was.
    void setup (float cutoffHz, float rateHz) noexcept;

    float process (float w) noexcept
    {
        const float y = b0 * w + b1 * x1 - a1 * y1;
        x1 = w;
        y1 = y;
        return y;
    }

    void reset() noexcept { x1 = y1 = 0.0f; }

private:
    // With g = 1 / tan(π · cutoff / rate): H(z) = (1 + z^-1) / ((1 + g) + (1 - g) z^-1).
    float b0 = 0.5f, b1 = 0.5f, a1 = 0.0f;
    float x1 = 0.0f, y1 = 0.0f;
};
