// MInstrument: block rendering, the master LFO's destinations and the master filter.

#include "MInstrument.h"

#include <algorithm>
#include <cmath>

#include <juce_audio_basics/juce_audio_basics.h>

#include "FieldAccess.h"
#include "MZone.h"

namespace
{
enum class LfoDestination : int32_t
{
    none = 0,
    pitch = 1,
    expression = 2,
    pan = 3
};

// One step of the fixed-rate smoothing shared by pitch ratio and master gain: snap within
// 0.01, else move 0.01 toward the target.
float stepToward (float value, float target) noexcept
{
    const float difference = target - value;
    if (std::abs (difference) < 0.01f)
        return target;
    return difference > 0.0f ? value + 0.01f : value - 0.01f;
}

float clipSample (float x) noexcept
{
    if (std::isnan (x))
        return 0.0f;
    return std::clamp (x, -1.0f, 1.0f);
}
} // namespace

float MInstrument::runMasterFilter (std::array<float, 9>& f, float x) noexcept
{
    // Direct form I: b0, b1, b2, a1, a2, then the state y1, y2, x1, x2.
    const float y = f[0] * x + f[1] * f[7] + f[2] * f[8] - f[3] * f[5] - f[4] * f[6];
    if (!std::isfinite (y))
    {
        // A NaN or infinity would stay in the state for good: start again from silence.
        std::fill (f.begin() + 5, f.end(), 0.0f);
        return 0.0f;
    }
    f[8] = f[7];
    f[7] = x;
    f[6] = f[5];
    f[5] = y;
    return y;
}

double MInstrument::sampleClockMs (uint32_t sampleIndex) const noexcept
{
    const auto frames = static_cast<double> (framesRendered - clockBaseFrames + sampleIndex);
    return clockBaseMs + frames * 1000.0 / static_cast<double> (clockRate);
}

void MInstrument::renderBlock (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (channels == nullptr || numChannels < 1 || numSamples < 1)
        return;

    for (int c = 0; c < numChannels; ++c)
        std::fill_n (channels[c], numSamples, 0.0f);

    if (numChannels < 2 || suspended)
        return;

    const juce::ScopedNoDenormals noDenormals;
    adoptDerivedSettings();

    // The sample clock keeps its time across a change of rate.
    const float rate = loadField (sampleRate);
    if (rate != clockRate)
    {
        clockBaseMs = sampleClockMs (0);
        clockBaseFrames = framesRendered;
        clockRate = rate;
    }

    const int pairs = numChannels / 2;
    float* const mainLeft = channels[0];
    float* const mainRight = channels[1];

    for (int i = 0; i < numSamples; ++i)
    {
        processMidiEvents (static_cast<uint32_t> (i), i == numSamples - 1);

        if (!std::isfinite (pitchRatioTarget))
            pitchRatioTarget = 1.0f;
        pitchMoving = pitchRatio != pitchRatioTarget;
        if (pitchMoving)
            pitchRatio = stepToward (pitchRatio, pitchRatioTarget);
        masterGain = stepToward (masterGain, masterGainTarget);

        const float lfoOut = lfo.tick();
        float depth = loadField (settings.lfoDepth);
        if (!std::isfinite (depth))
            depth = 0.0f;
        switch (static_cast<LfoDestination> (loadField (settings.lfoDestination)))
        {
            case LfoDestination::expression:
                masterGain =
                    static_cast<float> (std::abs (0.5 + static_cast<double> (0.5f * depth * lfoOut)));
                break;
            case LfoDestination::pan:
            {
                const float pan = lfoOut * depth;
                storeField (settings.pan, pan);
                panGains (pan, panGainLeft, panGainRight);
                break;
            }
            default:
                break;
        }

        const float gainLeft = masterGain * panGainLeft;
        const float gainRight = masterGain * panGainRight;
        for (auto& voice : voices)
        {
            float left = 0.0f, right = 0.0f;
            if (!voice->render (left, right))
                continue;
            left *= gainLeft;
            right *= gainRight;
            mainLeft[i] += left;
            mainRight[i] += right;

            // Pair p exists only when 1 <= p < pairs; any other value plays on the main pair alone.
            const MZone* zone = voice->getZone();
            if (zone != nullptr && zone->group != nullptr)
            {
                const int32_t pair = loadField (zone->group->settings.outputPair);
                if (pair >= 1 && pair < pairs)
                {
                    channels[2 * pair][i] += left;
                    channels[2 * pair + 1][i] += right;
                }
            }
        }

        if (filterType > 0)
        {
            mainLeft[i] = runMasterFilter (filterLeft, mainLeft[i]);
            mainRight[i] = runMasterFilter (filterRight, mainRight[i]);
        }
        effects.process (mainLeft[i], mainRight[i]);

        if (loadField (settings.hardClip) != 0)
            for (int c = 0; c < 2 * pairs; ++c)
                channels[c][i] = clipSample (channels[c][i]);
    }

    framesRendered += static_cast<uint64_t> (numSamples);
}
