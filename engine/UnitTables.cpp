/*
 * Fills two lookup tables once, at 1-cent and 0.01-dB steps, and converts semitones and decibels
 * through them inside their ranges, with the exact formula outside.
 */
#include "UnitTables.h"

#include <cmath>
#include <mutex>

std::array<float, 4801> kCentsTable {};
std::array<float, 6001> kGainTable {};

void fillUnitTables()
{
    // call_once fills the tables once, even with repeated or concurrent calls; lookups before it
    // read zeros.
    static std::once_flag filled;
    std::call_once (filled, [] {
        for (int i = 0; i < static_cast<int> (kCentsTable.size()); ++i)
            kCentsTable[static_cast<size_t> (i)] = std::pow (2.0f, static_cast<float> (i - 2400) / 1200.0f);
        for (int i = 0; i < static_cast<int> (kGainTable.size()); ++i)
            kGainTable[static_cast<size_t> (i)] = std::pow (10.0f, static_cast<float> (i - 6000) / 2000.0f);
    });
}

float semitonesToRatio (float semitones) noexcept
{
    // The comparison is written so that NaN takes the formula, never the index.
    if (semitones >= -24.0f && semitones <= 24.0f)
        return kCentsTable[static_cast<size_t> (2400 + static_cast<int> (100.0f * semitones))];
    return std::exp2 (semitones / 12.0f);
}

float dbToGain (float decibels) noexcept
{
    if (decibels >= -60.0f && decibels <= 0.0f)
        return kGainTable[static_cast<size_t> (6000 + static_cast<int> (100.0f * decibels))];
    return std::pow (10.0f, decibels / 20.0f);
}
