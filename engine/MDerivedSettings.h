#pragma once

#include <array>
#include <cstdint>

#include "MLFO.h"

// The working values that applying the settings derives, published to the audio thread
// whole (see MInstrument::applySettings), so no sample mixes two designs.
struct MDerivedSettings
{
    float masterGainTarget = 1.0f;
    float panGainLeft = 1.0f;
    float panGainRight = 1.0f;
    uint32_t lfoIncrement = 0;
    MLFO::Table lfoTable {};
    int32_t filterType = 0;                    // 1 .. 9 filter with the coefficients below
    std::array<float, 5> filterLeft {};        // b0, b1, b2, a1, a2
    std::array<float, 5> filterRight {};
};
