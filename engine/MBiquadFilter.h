#pragma once

#include <cstdint>

// A second-order section after the Audio EQ Cookbook, run in direct form I in single
// precision. Only the low-pass (type 0) and high-pass (type 1) designs exist. `setup` runs
// where the sample rate or the design changes; `process` on the audio thread.
class MBiquadFilter
{
public:
    enum Type : int32_t
    {
        lowPass = 0,
        highPass = 1
    };

    // Designs the filter and clears its state. The frequency is limited to 1 Hz .. 0.49 × the
    // rate, where the design stays stable; an unknown type or a rate that is not positive
    // and finite leaves the filter as it was.
    void setup (int32_t type, double frequencyHz, double sampleRateHz, double q, double gainDb) noexcept;

    // One sample. A result that is not finite clears the state and gives 0, so an overflow
    // cannot lock the filter into NaN.
    float process (float x) noexcept;

    void reset() noexcept;

private:
    float frequency = 0.0f;
    float q = 0.0f;
    float gain = 0.0f;
    int32_t type = highPass;
    double alpha = 0.0, a0 = 0.0, a1 = 0.0, a2 = 0.0, b0 = 0.0, b1 = 0.0, b2 = 0.0;
    float nb0 = 0.0f, nb1 = 0.0f, nb2 = 0.0f, na1 = 0.0f, na2 = 0.0f;
    float y1 = 0.0f, y2 = 0.0f, x1 = 0.0f, x2 = 0.0f;
};
