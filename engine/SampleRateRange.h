#pragma once

#include <cmath>

// The sample rates the engine takes. A rate outside this range (0, negative, NaN, absurdly
// high) is ignored whole by every set-up that depends on it: zero-length filters would divide
// by zero, and huge ones would exhaust memory.
inline constexpr double kMinSampleRateHz = 8'000.0;
inline constexpr double kMaxSampleRateHz = 768'000.0;

inline bool isUsableSampleRate (double rateHz) noexcept
{
    return std::isfinite (rateHz) && rateHz >= kMinSampleRateHz && rateHz <= kMaxSampleRateHz;
}
