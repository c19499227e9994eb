/*
 * Designs the prewarped bilinear coefficients that process in the header applies.
 */
#include "MOnePoleLowPass.h"

#include <cmath>
#include <numbers>

void MOnePoleLowPass::setup (float cutoffHz, float rateHz) noexcept
{
    const double ratio = static_cast<double> (cutoffHz) / static_cast<double> (rateHz);
    // The negated test also rejects NaN ratios.
    if (!(ratio > 0.0 && ratio < 0.5))
        return;

    const double g = 1.0 / std::tan (std::numbers::pi * ratio);
    b0 = static_cast<float> (1.0 / (1.0 + g));
    b1 = b0;
    a1 = static_cast<float> ((1.0 - g) / (1.0 + g));
    reset();
}
