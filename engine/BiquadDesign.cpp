/*
 * Turns a filter type, frequency, sample rate, Q and gain into five normalised biquad
 * coefficients. The shared terms are computed once, the switch picks the numerator and denominator
 * for the type, and the result is divided by a0 so that the filter runs with an implicit a0 of 1.
 */
#include "BiquadDesign.h"

#include <cmath>
#include <numbers>

void designBiquad (float* coefficients, int type, double frequency, double sampleRate, double q, double gainDb)
{
    // Angular frequency per sample: 1000 Hz at 48000 Hz gives about 0.1309 radians.
    const double w0 = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double cosW0 = std::cos (w0);
    const double sinW0 = std::sin (w0);
    // Bandwidth term: a larger Q gives a smaller alpha and a narrower response.
    const double alpha = sinW0 / (2.0 * q);
    // Amplitude from decibels over 40, the square root of the linear gain: +6 dB gives about
    // 1.413.
    const double A = std::pow (10.0, gainDb / 40.0);
    // Only the two shelving types use this term.
    const double shelf = 2.0 * std::sqrt (A) * alpha;

    double b0, b1, b2, a0, a1, a2;
    switch (type)
    {
        case 0:
            b0 = (1.0 - cosW0) / 2.0; b1 = 1.0 - cosW0; b2 = (1.0 - cosW0) / 2.0;
            a0 = 1.0 + alpha; a1 = -2.0 * cosW0; a2 = 1.0 - alpha;
            break;
        case 1:
            b0 = (1.0 + cosW0) / 2.0; b1 = -(1.0 + cosW0); b2 = (1.0 + cosW0) / 2.0;
            a0 = 1.0 + alpha; a1 = -2.0 * cosW0; a2 = 1.0 - alpha;
            break;
        case 2:
            b0 = sinW0 / 2.0; b1 = 0.0; b2 = -sinW0 / 2.0;
            a0 = 1.0 + alpha; a1 = -2.0 * cosW0; a2 = 1.0 - alpha;
            break;
        case 3:
            b0 = alpha; b1 = 0.0; b2 = -alpha;
            a0 = 1.0 + alpha; a1 = -2.0 * cosW0; a2 = 1.0 - alpha;
            break;
        case 4:
            b0 = 1.0; b1 = -2.0 * cosW0; b2 = 1.0;
            a0 = 1.0 + alpha; a1 = -2.0 * cosW0; a2 = 1.0 - alpha;
            break;
        case 5:
            b0 = 1.0 - alpha; b1 = -2.0 * cosW0; b2 = 1.0 + alpha;
            a0 = 1.0 + alpha; a1 = -2.0 * cosW0; a2 = 1.0 - alpha;
            break;
        case 6:
            b0 = 1.0 + alpha * A; b1 = -2.0 * cosW0; b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A; a1 = -2.0 * cosW0; a2 = 1.0 - alpha / A;
            break;
        case 7:
            b0 = A * ((A + 1.0) - (A - 1.0) * cosW0 + shelf);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW0);
            b2 = A * ((A + 1.0) - (A - 1.0) * cosW0 - shelf);
            a0 = (A + 1.0) + (A - 1.0) * cosW0 + shelf;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cosW0);
            a2 = (A + 1.0) + (A - 1.0) * cosW0 - shelf;
            break;
        case 8:
            b0 = A * ((A + 1.0) + (A - 1.0) * cosW0 + shelf);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW0);
            b2 = A * ((A + 1.0) + (A - 1.0) * cosW0 - shelf);
            a0 = (A + 1.0) - (A - 1.0) * cosW0 + shelf;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cosW0);
            a2 = (A + 1.0) - (A - 1.0) * cosW0 - shelf;
            break;
        // An unknown type returns before writing, so the array keeps its previous contents.
        default:
            return;
    }

    // The peaking and shelving designs round each term to single precision first.
    if (type >= 6)
    {
        // Rounds through float and back, keeping the double type for the division below.
        auto single = [] (double v) { return static_cast<double> (static_cast<float> (v)); };
        b0 = single (b0); b1 = single (b1); b2 = single (b2);
        a0 = single (a0); a1 = single (a1); a2 = single (a2);
    }

    // The array holds b0, b1, b2, a1 and a2 in that order; a0 itself is not stored.
    coefficients[0] = static_cast<float> (b0 / a0);
    coefficients[1] = static_cast<float> (b1 / a0);
    coefficients[2] = static_cast<float> (b2 / a0);
    coefficients[3] = static_cast<float> (a1 / a0);
    coefficients[4] = static_cast<float> (a2 / a0);
}
