#pragma once

#include <array>
#include <cstdint>

// Velocity curves: three rows of 128 values, indexed by velocity 0 .. 127, each
// non-decreasing up to 1.0 at velocity 127. Row 0 is convex, row 1 concave, row 2 linear
// (velocity / 127). Read-only; any thread.
extern const std::array<std::array<float, 128>, 3> kVelocityCurves;

// The curve value of a velocity for the settings' `velocityCurve`: row 1 for curve 0, row 2
// for curve 2, row 0 for any other value. Velocities above 127 count as 127.
float velocityCurveValue (int32_t curve, uint8_t velocity) noexcept;
