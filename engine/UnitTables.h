#pragma once

#include <array>

// Process-wide conversion tables, filled once by fillUnitTables() (every engine's
// constructor calls it; later calls do nothing) and read-only afterwards.

// 2^(c / 1200) for c = i - 2400: cents -2400 .. +2400 in 1-cent steps.
extern std::array<float, 4801> kCentsTable;
// 10^(j / 2000) for j = i - 6000: -60 dB .. 0 dB in 0.01 dB steps.
extern std::array<float, 6001> kGainTable;

void fillUnitTables();

// Frequency ratio of s semitones: the table within -24 .. +24 (cents truncated toward zero),
// the exact formula elsewhere; NaN stays NaN. Real-time safe.
float semitonesToRatio (float semitones) noexcept;

// Linear gain of d decibels: the table within -60 .. 0 (0.01 dB truncated toward zero), the
// exact formula elsewhere; NaN stays NaN. Real-time safe.
float dbToGain (float decibels) noexcept;
