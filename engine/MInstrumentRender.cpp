// MInstrument: block rendering, the master LFO's destinations and the master filter.

#include "MInstrument.h"

#include <algorithm>
#include <cmath>

#include <juce_audio_basics/juce_audio_basics.h>

#include "FieldAccess.h"
#include "MZone.h"
#include "UnitTables.h"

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

    if (fastReleaseAllRequested.exchange (false, std::memory_order_acq_rel))
        releaseAllVoices (false, true);
    if (releaseAllRequested.exchange (false, std::memory_order_acq_rel))
        releaseAllVoices (false, false);
    if (const float bend = requestedBend.exchange (std::numeric_limits<float>::quiet_NaN(), std::memory_order_acq_rel);
        !std::isnan (bend))
        setPitchBend (bend);

    // The sample clock keeps its time across a change of rate.
    const float rate = loadField (sampleRate);
    if (rate != clockRate)
    {
        clockBaseMs = sampleClockMs (0);
        clockBaseFrames = framesRendered;
        clockRate = rate;
    }

    // Events act at their sample; between two of them the voices render a run of frames.
    const auto count = static_cast<uint32_t> (numSamples);
    const uint32_t last = count - 1;
    for (uint32_t i = 0; i < count;)
    {
        processMidiEvents (i, i == last);
        const uint32_t end = renderInRuns ? std::min (nextEventSample (i, last), i + kRunFrames) : i + 1;
        renderFrames (channels, numChannels / 2, i, end - i);
        i = end;
    }

    framesRendered += count;
}

uint32_t MInstrument::nextEventSample (uint32_t sampleIndex, uint32_t lastSample) const noexcept
{
    const std::vector<MMidiEvent>& events = midiQueue.blockEvents();
    if (static_cast<size_t> (eventIndex) >= events.size())
        return lastSample + 1;
    // The next event waits for its offset, and for the last sample at the latest.
    const auto offset =
        static_cast<uint32_t> (std::max (events[static_cast<size_t> (eventIndex)].sampleOffset, 0));
    return std::min (std::max (offset, sampleIndex + 1), lastSample);
}

void MInstrument::renderFrames (float* const* channels, int pairs, uint32_t start, uint32_t frames) noexcept
{
    // The engine's per-frame values first: smoothing, the LFO and its destination.
    bool pitchSteady = true;
    for (uint32_t k = 0; k < frames; ++k)
    {
        // Written by the editor's bend knob as well; a value that is no ratio counts as none.
        float target = loadField (pitchRatioTarget);
        if (!std::isfinite (target) || target <= 0.0f)
            target = 1.0f;
        pitchMoving = pitchRatio != target;
        if (pitchMoving)
            pitchRatio = stepToward (pitchRatio, target);
        masterGain = stepToward (masterGain, masterGainTarget);

        const float lfoOut = lfo.tick();
        const float rawDepth = loadField (settings.lfoDepth);
        const float depth = std::isfinite (rawDepth) ? rawDepth : 0.0f;
        const auto destination = static_cast<LfoDestination> (loadField (settings.lfoDestination));
        switch (destination)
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

        // What a voice reads of the engine at this frame (the same as its render would).
        const bool lfoToPitch = destination == LfoDestination::pitch;
        runBuffers.pitchRatio[k] = pitchRatio;
        runBuffers.lfoFactor[k] = lfoToPitch ? semitonesToRatio (lfoOut * rawDepth) : 1.0f;
        runBuffers.gainLeft[k] = masterGain * panGainLeft;
        runBuffers.gainRight[k] = masterGain * panGainRight;
        if (pitchMoving || (lfoToPitch && rawDepth != 0.0f))
            pitchSteady = false;
    }

    MVoiceRunInputs inputs;
    inputs.pitchRatio = runBuffers.pitchRatio.data();
    inputs.lfoFactor = runBuffers.lfoFactor.data();
    inputs.pitchSteady = pitchSteady;

    float* const mainLeft = channels[0] + start;
    float* const mainRight = channels[1] + start;

    // Mixes frames [from, to) of a voice's output, sent to the pair of the zone it played.
    const auto mix = [&] (const MZone* zone, uint32_t from, uint32_t to) noexcept
    {
        // Pair p exists only when 1 <= p < pairs; any other value plays on the main pair alone.
        float* auxLeft = nullptr;
        float* auxRight = nullptr;
        if (zone != nullptr && zone->group != nullptr)
        {
            const int32_t pair = loadField (zone->group->settings.outputPair);
            if (pair >= 1 && pair < pairs)
            {
                auxLeft = channels[2 * pair] + start;
                auxRight = channels[2 * pair + 1] + start;
            }
        }
        for (uint32_t k = from; k < to; ++k)
        {
            const float l = runBuffers.left[k] * runBuffers.gainLeft[k];
            const float r = runBuffers.right[k] * runBuffers.gainRight[k];
            mainLeft[k] += l;
            mainRight[k] += r;
            if (auxLeft != nullptr)
            {
                auxLeft[k] += l;
                auxRight[k] += r;
            }
        }
    };

    for (auto& owned : voices)
    {
        MVoice& voice = *owned;
        if (!renderInRuns)
        {
            // The reference path: one frame through render, the engine at that frame.
            const MZone* zone = voice.getZone();
            if (voice.render (runBuffers.left[0], runBuffers.right[0]))
                mix (zone, 0, 1);
            continue;
        }
        if (!voice.isPending())
        {
            const auto played = voice.renderRun (runBuffers.left.data(), runBuffers.right.data(),
                                                 static_cast<int32_t> (frames), inputs);
            mix (voice.getZone(), 0, static_cast<uint32_t> (std::max (played, 0)));
            continue;
        }
        // A stolen voice hands over to its waiting note, maybe of another group, somewhere in
        // the run: one frame at a time, each sent where the note that made it goes.
        for (uint32_t k = 0; k < frames && voice.isPlaying(); ++k)
        {
            MVoiceRunInputs frame = inputs;
            frame.pitchRatio += k;
            frame.lfoFactor += k;
            const MZone* zone = voice.getZone();
            if (voice.renderRun (runBuffers.left.data() + k, runBuffers.right.data() + k, 1, frame) == 1)
                mix (zone, k, k + 1);
        }
    }

    // Each step keeps its own state, so running them one after the other over the frames
    // gives what running all of them frame by frame gives.
    if (filterType > 0)
    {
        for (uint32_t k = 0; k < frames; ++k)
        {
            mainLeft[k] = runMasterFilter (filterLeft, mainLeft[k]);
            mainRight[k] = runMasterFilter (filterRight, mainRight[k]);
        }
    }
    effects.process (mainLeft, mainRight, static_cast<int> (frames));

    if (loadField (settings.hardClip) != 0)
        for (int c = 0; c < 2 * pairs; ++c)
            for (uint32_t k = start; k < start + frames; ++k)
                channels[c][k] = clipSample (channels[c][k]);
}
