/*
 * Builds the master LFO's wave tables and its phase step, which tick in the header reads. The
 * constructor fills the triangle and sets 3 Hz at the default 44,100 Hz rate, so a fresh LFO runs
 * without further set-up. setSampleRate stores only the rate, so setFrequency must follow it
 * before a new rate reaches the increment.
 */
#include "MLFO.h"

#include <cmath>

MLFO::MLFO()
{
    fillTable (table, 0);
    setFrequency (3.0f);
}

void MLFO::setShape (int shape)
{
    fillTable (table, shape);
}

void MLFO::setSampleRate (float sampleRate)
{
    rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
}

void MLFO::setFrequency (float frequencyHz)
{
    increment = incrementFor (frequencyHz, rate);
}

uint32_t MLFO::incrementFor (float frequencyHz, float sampleRate) noexcept
{
    // At 3 Hz and 44,100 Hz: 3 × 256 / 44,100 ≈ 0.0174 table entries per sample, times 2^24 ≈
    // 292,174, so one 256-entry cycle takes 14,700 samples, a third of a second.
    const float step = frequencyHz * 256.0f / sampleRate * 16777216.0f;
    if (! std::isfinite (step))
        return 0;
    // Truncation keeps the low 32 bits of the integer, negative rates included.
    double wrapped = std::fmod (std::trunc (static_cast<double> (step)), 4294967296.0);
    // fmod keeps the dividend's sign, so a negative step lands in (-2^32, 0] and one addition
    // brings it into range; -1 becomes 4,294,967,295, which moves the phase back one unit per
    // tick.
    if (wrapped < 0.0)
        wrapped += 4294967296.0;
    return static_cast<uint32_t> (wrapped);
}

void MLFO::fillTable (Table& t, int shape)
{
    switch (shape)
    {
        case 0: // triangle: 0, up to +1, down to -1, back to 0
            for (int i = 0; i < kTableSize; ++i)
            {
                // Three segments of slope ±1/64: i = 64 gives +1, i = 192 gives -64 / 64 = -1, and
                // i = 255 gives -1/64, so the guard 0 continues the ramp into entry 0.
                const int v = i < 64 ? i : (i < 192 ? 128 - i : i - 256);
                t[static_cast<size_t> (i)] = static_cast<float> (v) / 64.0f;
            }
            // tick interpolates entry 255 towards entry 256, so each shape's guard equals its
            // entry 0 and the wrap of the phase does not jump.
            t[kTableSize] = 0.0f;
            break;

        case 1: // sine; the guard is sin(2 pi) as computed, not exactly 0
        {
            const float twoPi = 2.0f * 3.14159265358979f;
            for (int i = 0; i <= kTableSize; ++i)
            {
                const float angle = static_cast<float> (i) * (1.0f / 256.0f) * twoPi;
                t[static_cast<size_t> (i)] = static_cast<float> (std::sin (static_cast<double> (angle)));
            }
            break;
        }

        case 2: // rising saw
            for (int i = 0; i < kTableSize; ++i)
                t[static_cast<size_t> (i)] = 2.0f * (static_cast<float> (i) / 255.0f) - 1.0f;
            // Entry 0 is also -1; between entries 255 and 256 the saw falls from +1 to -1 across
            // one entry's width.
            t[kTableSize] = -1.0f;
            break;

        case 3: // square, high for the first half
            for (int i = 0; i < kTableSize; ++i)
                t[static_cast<size_t> (i)] = i < 128 ? 1.0f : -1.0f;
            t[kTableSize] = 1.0f;
            break;

        case 4: // exponential rise over the first half, the same curve back down
        {
            // Dividing by e - 1 maps x = 1 (i = 128) to +1 and x = 0 to -1; at i = 64, 2 × (e^0.5
            // - 1) / (e - 1) - 1 ≈ -0.245.
            const double c = static_cast<double> (static_cast<float> (std::exp (1.0))) - 1.0;
            for (int i = 0; i < kTableSize; ++i)
            {
                const double x = (i < 128 ? i : 256 - i) / 128.0;
                t[static_cast<size_t> (i)] = static_cast<float> (2.0 * (std::exp (x) - 1.0) / c - 1.0);
            }
            t[kTableSize] = -1.0f;
            break;
        }

        default:
            break;
    }
}
