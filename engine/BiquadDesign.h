#pragma once

// Biquad coefficients after the Audio EQ Cookbook, computed in double precision and stored
// as b0, b1, b2, a1, a2 divided by a0. Types: 0 low-pass, 1 high-pass, 2 band-pass
// (constant skirt gain), 3 band-pass (0 dB peak), 4 notch, 5 all-pass, 6 peaking,
// 7 low shelf, 8 high shelf. Any other type leaves the coefficients untouched.
// The caller limits the frequency to 1 Hz .. 0.49 x the sample rate.
void designBiquad (float* coefficients, int type, double frequency, double sampleRate, double q,
                   double gainDb);
