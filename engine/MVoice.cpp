#include "MVoice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "FieldAccess.h"
#include "MDSVoice.h"
#include "MGroup.h"
#include "MInstrument.h"
#include "MVelocityCurves.h"
#include "MZone.h"
#include "UnitTables.h"

namespace
{
//==============================================================================
// Interpolation kernels: four neighbours x0 .. x3 around the position, fraction f in [0, 1].

struct LinearKernel
{
    static float apply (float f, float, float x1, float x2, float) noexcept { return x1 + (x2 - x1) * f; }
};

// Catmull-Rom.
struct CubicKernel
{
    static float apply (float f, float x0, float x1, float x2, float x3) noexcept
    {
        const float c1 = 0.5f * (x2 - x0);
        const float c2 = x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3;
        const float c3 = 0.5f * (x3 - x0) + 1.5f * (x1 - x2);
        return ((c3 * f + c2) * f + c1) * f + x1;
    }
};

// Niemitalo's optimal 4-point, third-order polynomial for twice-oversampled data.
struct OptimalKernel
{
    static float apply (float f, float x0, float x1, float x2, float x3) noexcept
    {
        const float z = f - 0.5f;
        const float e1 = x1 + x2, o1 = x2 - x1;
        const float e2 = x0 + x3, o2 = x3 - x0;
        const float c0 = 0.45868972f * e1 + 0.04131402f * e2;
        const float c1 = 0.48068026f * o1 + 0.17577925f * o2;
        const float c2 = -0.246185f * e1 + 0.24614027f * e2;
        const float c3 = -0.36030924f * o1 + 0.10174986f * o2;
        return ((c3 * z + c2) * z + c1) * z + c0;
    }
};

// Qualities outside 0 .. 2: silence, while envelope and position go on.
struct SilentKernel
{
    static float apply (float, float, float, float, float) noexcept { return 0.0f; }
};

template <typename Kernel>
float interpolate (float f, const float* x) noexcept
{
    if constexpr (std::is_same_v<Kernel, SilentKernel>)
        return 0.0f;
    else
        return f == 0.0f ? x[1] : Kernel::apply (f, x[0], x[1], x[2], x[3]);
}

//==============================================================================
// Shared per-frame steps: the reference path and the run loop use the same arithmetic.

struct EnvelopeCoefficients
{
    float attack, decay, release, sustain;
};

EnvelopeCoefficients envelopeOf (MZone& zone) noexcept
{
    return {loadField (zone.attackCoef), loadField (zone.decayCoef), loadField (zone.releaseCoef),
            loadField (zone.sustainGain)};
}

// One step of the level. Returns true when a released voice has faded out (level at or
// below 0; NaN too, so a broken level can never hold a voice).
bool stepLevel (float& level, bool released, bool& inAttack, bool fast,
                const EnvelopeCoefficients& c) noexcept
{
    if (released)
    {
        if (c.release == 0.0f)
            level = 0.0f;
        level += (MVoice::kReleaseTarget - level) * (fast ? MVoice::kFastReleaseCoef : c.release);
        return !(level > 0.0f);
    }
    if (inAttack)
    {
        level += (MVoice::kAttackTarget - level) * c.attack;
        if (level > 1.0f)
        {
            level = 1.0f;
            inAttack = false;
        }
    }
    else if (c.decay != 0.0f)
    {
        level += (c.sustain - level) * c.decay;
    }
    return false;
}

// Moves a gain 0.01 per frame toward its target, taking it once within 0.01.
void smoothGain (double& gain, double target) noexcept
{
    if (std::abs (gain - target) < 0.01)
        gain = target;
    else
        gain += gain < target ? 0.01 : -0.01;
}

struct GainTargets
{
    double left, right;
};

float finiteOrZero (float value) noexcept
{
    return std::isfinite (value) ? value : 0.0f;
}

GainTargets gainTargetsOf (MZone& zone, float velocityGain) noexcept
{
    const float volume = loadField (zone.volumeGain);
    return {finiteOrZero (volume * loadField (zone.panGainLeft) * velocityGain),
            finiteOrZero (volume * loadField (zone.panGainRight) * velocityGain)};
}

// The LFO's pitch factor the engine offers now (per-frame path).
float lfoPitchFactor (MInstrument& engine) noexcept
{
    if (loadField (engine.settings.lfoDestination) != 1)
        return 1.0f;
    return semitonesToRatio (engine.lfo.lastOutput * loadField (engine.settings.lfoDepth));
}

bool pitchMayMove (MInstrument& engine) noexcept
{
    return engine.pitchMoving || loadField (engine.settings.lfoDepth) > 0.0f;
}

void advanceGlide (float& ratio, float target, float step) noexcept
{
    if (std::abs (step) > std::abs (target - ratio))
        ratio = target;
    else
        ratio += step;
}

int64_t pointOf (uint64_t frame) noexcept
{
    // Record points are untrusted: far beyond any sample, but never near 64-bit overflow.
    return int64_t (std::min<uint64_t> (frame, uint64_t (1) << 62));
}

template <typename Sample>
float sampleValue (Sample value) noexcept
{
    if constexpr (std::is_same_v<Sample, int16_t>)
        return float (value) / 32'768.0f;
    else
        return value;
}
} // namespace

void MVoice::interpolateFrame (int32_t quality, double fraction, const float* x, bool mono, float& left,
                               float& right) noexcept
{
    const auto f = float (fraction);
    switch (quality)
    {
        case 0:
            left = interpolate<LinearKernel> (f, x);
            right = mono ? left : interpolate<LinearKernel> (f, x + 4);
            break;
        case 1:
            left = interpolate<CubicKernel> (f, x);
            right = mono ? left : interpolate<CubicKernel> (f, x + 4);
            break;
        case 2:
            left = interpolate<OptimalKernel> (f, x);
            right = mono ? left : interpolate<OptimalKernel> (f, x + 4);
            break;
        default:
            left = right = 0.0f;
            break;
    }
}

//==============================================================================
// Notes

bool MVoice::start (MZone* z, uint8_t n, uint8_t velocity, uint8_t channelTag) noexcept
{
    if (z == nullptr || z->instrument == nullptr)
        return false;
    if (pending)
    {
        pendingZone = z;
        pendingNote = n;
        pendingVelocity = velocity;
        pendingChannel = channelTag;
        return false;
    }
    // A plain voice holds no stream buffers: a zone that keeps only its head is not for it.
    if (!playing && z->streaming && asStreamingVoice() == nullptr)
        return false;

    MInstrument& engine = *z->instrument;
    MInstrumentSettings& s = engine.settings;
    const float outputRate = loadField (engine.sampleRate);
    const int32_t playMode = loadField (s.playMode);

    const bool fresh = !playing;
    if (fresh)
    {
        zone = z;
        mono = z->mono;
        streaming = false;
        use16Bit = z->use16Bit;
        bufferFrames = z->bufferFrames;
        quality = loadField (s.interpolationQuality);

        const MZoneSettings& points = z->settings;
        startFrame = pointOf (points.start);
        endFrame = pointOf (points.end);
        loopStartFrame = pointOf (points.loopStart);
        loopEndFrame = pointOf (points.loopEnd);
        looping = points.loopMode == 2 && loopStartFrame < loopEndFrame && startFrame < loopEndFrame;
        framePosition = startFrame;
        fraction = 0.0;
        wrapped = false;
        advanced = false;
        previousLeft = previousRight = 0.0f;

        envelope = 0.0f;
        fastReleasing = false;
        rate = 1.0;
        released = false;
        inAttack = true;
        note = glideBaseNote = n;
        glideRatio = 1.0f;
        lfoFactor = 1.0f;

        // In double: range and offset are untrusted 32-bit values.
        const double range = loadField (s.velocityRange);
        const double decibels = double (velocityCurveValue (loadField (s.velocityCurve), velocity)) *
                                    std::abs (range + double (loadField (s.velocityOffset))) +
                                range;
        velocityGain = z->settings.ignoreVelocity != 0
                           ? 1.0f
                           : finiteOrZero (dbToGain (float (std::clamp (decibels, -1.0e6, 1.0e6))));
        // Set at once; later frames move the gains toward their targets.
        gainLeft = finiteOrZero (loadField (z->panGainLeft) * loadField (z->volumeGain) * velocityGain);
        gainRight = finiteOrZero (loadField (z->panGainRight) * loadField (z->volumeGain) * velocityGain);

        float semitones = ((z->group != nullptr ? loadField (z->group->settings.tune) : 0.0f) * 100.0f +
                           z->settings.fineTune) /
                          100.0f;
        if (z->settings.fixedPitch == 0)
            semitones += float (int64_t (n) - int64_t (z->settings.rootKey));
        baseRate = double (semitonesToRatio (semitones)) * (double (z->sampleRate) / double (outputRate));

        beginStream();
    }

    const float glideMs = playMode != 0 ? loadField (s.glideTime) : 0.0f;
    glideTime = std::isfinite (glideMs) && glideMs > 0.0f ? glideMs : 0.0f;

    if (!fresh)
    {
        glideTarget = semitonesToRatio (float (int (n) - int (glideBaseNote)));
        note = n;
        // A choke's fast release belongs to the note it cut, not to this one.
        fastReleasing = false;
    }
    else
    {
        glideRatio = semitonesToRatio (float (engine.lastNote - int (n)));
        glideTarget = 1.0f;
    }

    if (glideTime > 0.0f)
        glideStep = (glideTarget - glideRatio) / (glideTime * outputRate / 1000.0f);
    else
        glideRatio = glideTarget;

    if (playMode == 0)
        glideRatio = glideTarget = 1.0f;

    updatePitch (engine.pitchRatio, lfoPitchFactor (engine));
    channel = channelTag;
    playing = true;
    released = false;
    inAttack = true;
    sustained = false;
    ++noteSerial;
    return true;
}

void MVoice::updatePitch (float pitchRatio, float lfo) noexcept
{
    const float product = float (baseRate) * pitchRatio * glideRatio * lfo;
    lfoFactor = lfo;
    // NaN fails the comparison and becomes 0.
    rate = product > 0.0f ? std::min (double (product), kMaxRate) : 0.0;
}

void MVoice::release() noexcept
{
    if (playing)
        released = true;
}

void MVoice::fastRelease() noexcept
{
    if (playing)
    {
        fastReleasing = true;
        released = true;
    }
}

void MVoice::stop() noexcept
{
    endAndHandOver (true);
}

void MVoice::silence() noexcept
{
    endAndHandOver (false);
}

bool MVoice::endAndHandOver (bool keepWaitingNote) noexcept
{
    playing = false;
    fastReleasing = false;
    ++noteSerial;
    endStream();

    MZone* waiting = keepWaitingNote && pending ? pendingZone : nullptr;
    pending = false;
    pendingZone = nullptr;
    if (waiting == nullptr)
        return false;
    return start (waiting, pendingNote, pendingVelocity, pendingChannel);
}

void MVoice::steal() noexcept
{
    if (!playing || pending)
        return;
    pending = true;
    release();
}

void MVoice::clearPending() noexcept
{
    pending = false;
    pendingZone = nullptr;
}

bool MVoice::pendingMatches (uint8_t n, uint8_t c) const noexcept
{
    return pending && pendingNote == n && (pendingChannel == c || pendingChannel == 0);
}

//==============================================================================
// The reference path, one frame at a time

void MVoice::stepEnvelope() noexcept
{
    if (zone == nullptr)
        return;
    if (stepLevel (envelope, released, inAttack, pending || fastReleasing, envelopeOf (*zone)))
        stop();
}

bool MVoice::render (float& left, float& right) noexcept
{
    if (!playing)
        return false;

    float l = 0.0f, r = 0.0f;
    readInterpolated (framePosition, fraction, l, r);

    const uint32_t serial = noteSerial;
    stepEnvelope();
    if (noteSerial != serial)
    {
        // The fade ended. A waiting note that took over begins with the next frame.
        if (!playing)
            return false;
        left = right = 0.0f;
        return true;
    }
    l *= envelope;
    r *= envelope;

    const GainTargets targets = gainTargetsOf (*zone, velocityGain);
    smoothGain (gainLeft, targets.left);
    smoothGain (gainRight, targets.right);
    l = float (double (l) * gainLeft);
    r = float (double (r) * gainRight);

    MInstrument& engine = *zone->instrument;
    if (glideTime > 0.0f)
    {
        advanceGlide (glideRatio, glideTarget, glideStep);
        updatePitch (engine.pitchRatio, lfoPitchFactor (engine));
    }
    else if (pitchMayMove (engine) || lfoFactor != 1.0f)
    {
        updatePitch (engine.pitchRatio, lfoPitchFactor (engine));
    }

    fraction += rate;
    const auto whole = int64_t (fraction);
    fraction -= double (whole);
    advanceFrames (whole);

    left = l;
    right = r;
    if (framePosition >= endFrame)
        stop();
    return playing;
}

void MVoice::advanceFrames (int64_t frames) noexcept
{
    if (frames == 0)
        return;
    advanced = true;
    framePosition += frames;
    if (looping && framePosition >= loopEndFrame)
    {
        framePosition = loopStartFrame + (framePosition - loopEndFrame) % (loopEndFrame - loopStartFrame);
        wrapped = true;
    }
}

int64_t MVoice::nextInPlayback (int64_t frame) const noexcept
{
    return looping && frame + 1 == loopEndFrame ? loopStartFrame : frame + 1;
}

int64_t MVoice::previousInPlayback (int64_t frame) const noexcept
{
    return looping && wrapped && frame == loopStartFrame ? loopEndFrame - 1 : frame - 1;
}

void MVoice::readInterpolated (int64_t frame, double frac, float& left, float& right) noexcept
{
    float x[8]{};
    const int64_t f2 = nextInPlayback (frame);
    const int64_t f3 = nextInPlayback (f2);
    if (advanced)
        readFrame (previousInPlayback (frame), x[0], x[4], false);
    readFrame (frame, x[1], x[5], false);
    readFrame (f2, x[2], x[6], false);
    readFrame (f3, x[3], x[7], false);
    interpolateFrame (quality, frac, x, mono, left, right);
}

void MVoice::readFrame (int64_t index, float& left, float& right, bool) noexcept
{
    left = right = 0.0f;
    if (zone == nullptr || index < 0 || uint64_t (index) >= zone->getPreloadFrames())
        return;
    const size_t at = size_t (index) * (mono ? 1 : 2);
    if (zone->int16Preload != nullptr)
    {
        left = sampleValue (zone->int16Preload[at]);
        right = mono ? left : sampleValue (zone->int16Preload[at + 1]);
    }
    else if (zone->floatPreload != nullptr)
    {
        left = zone->floatPreload[at];
        right = mono ? left : zone->floatPreload[at + 1];
    }
}

//==============================================================================
// The run loop

int32_t MVoice::renderRun (float* left, float* right, int32_t frames, const MVoiceRunInputs& inputs) noexcept
{
    int32_t done = 0;
    while (done < frames && playing)
    {
        MVoiceRunInputs rest = inputs;
        if (done > 0)
        {
            rest.pitchRatio += done;
            rest.lfoFactor += done;
        }
        const bool streamed = asStreamingVoice() != nullptr && asStreamingVoice()->streamed;
        const bool sixteen = streamed ? asStreamingVoice()->bufferIs16Bit : zone->int16Preload != nullptr;

        // One loop per kernel, sample kind, channel count and source; it returns at a
        // hand-over, which may change all four.
        using Run = int32_t (MVoice::*) (float*, float*, int32_t, const MVoiceRunInputs&) noexcept;
        static constexpr Run kRuns[4][2][2][2] = {
#define ORBELLINE_RUNS(K)                                                                                    \
    {                                                                                                        \
        {{&MVoice::runLoop<K, float, 2, false>, &MVoice::runLoop<K, float, 2, true>},                        \
         {&MVoice::runLoop<K, float, 1, false>, &MVoice::runLoop<K, float, 1, true>}},                       \
        {                                                                                                    \
            {&MVoice::runLoop<K, int16_t, 2, false>, &MVoice::runLoop<K, int16_t, 2, true>},                 \
            {                                                                                                \
                &MVoice::runLoop<K, int16_t, 1, false>, &MVoice::runLoop<K, int16_t, 1, true>                \
            }                                                                                                \
        }                                                                                                    \
    }
            ORBELLINE_RUNS (LinearKernel), ORBELLINE_RUNS (CubicKernel), ORBELLINE_RUNS (OptimalKernel),
            ORBELLINE_RUNS (SilentKernel)
#undef ORBELLINE_RUNS
        };
        const int32_t kernel = quality >= 0 && quality <= 2 ? quality : 3;
        const Run run = kRuns[kernel][sixteen ? 1 : 0][mono ? 1 : 0][streamed ? 1 : 0];
        const int32_t played = (this->*run) (left + done, right + done, frames - done, rest);
        done += played;
        if (!playing)
            return done;
    }
    return done;
}

template <typename Kernel, typename Sample, int Channels, bool Streamed>
int32_t MVoice::runLoop (float* outLeft, float* outRight, int32_t frames,
                         const MVoiceRunInputs& inputs) noexcept
{
    MZone& z = *zone;
    MDSVoice* const ds = Streamed ? static_cast<MDSVoice*> (this) : nullptr;

    // Everything that cannot change within the run, read once.
    const EnvelopeCoefficients coefficients = envelopeOf (z);
    const GainTargets targets = gainTargetsOf (z, velocityGain);
    const bool pitchEachFrame =
        !inputs.pitchSteady || lfoFactor != 1.0f || (glideTime > 0.0f && glideRatio != glideTarget);
    const bool glide = glideTime > 0.0f;
    const bool fastFade = pending || fastReleasing;
    // Gains at their targets stay there: the smoothing would change nothing.
    bool gainsMoving = gainLeft != targets.left || gainRight != targets.right;

    // Local copies of the hot state, written back at every exit.
    int64_t position = framePosition;
    double frac = fraction;
    float level = envelope;
    double gl = gainLeft, gr = gainRight;

    // Memory: the sample, and the window [low, high) of positions whose four neighbours are
    // plain consecutive frames. Streamed: the segment being played and the one after it.
    const Sample* data = nullptr;
    int64_t low = 0, high = 0;
    int64_t dataFrames = 0;
    const Sample* segment = nullptr;
    int64_t segmentLength = 0;
    int64_t index = 0;

    const auto refresh = [&]() noexcept
    {
        if constexpr (Streamed)
        {
            segmentLength = ds->segmentFrames();
            index = ds->ringIndex;
            segment = nullptr;
            if (ds->ringBlock < 0)
                segment = reinterpret_cast<const Sample*> (
                    std::is_same_v<Sample, int16_t> ? static_cast<const void*> (z.int16Preload.get())
                                                    : static_cast<const void*> (z.floatPreload.get()));
            else if (ds->blockReady (ds->ringBlock))
                segment = static_cast<const Sample*> (ds->streamBuffers[ds->ringBlock & 1].get());
        }
        else
        {
            data = reinterpret_cast<const Sample*> (std::is_same_v<Sample, int16_t>
                                                        ? static_cast<const void*> (z.int16Preload.get())
                                                        : static_cast<const void*> (z.floatPreload.get()));
            dataFrames = data != nullptr ? int64_t (z.getPreloadFrames()) : 0;
            int64_t end = dataFrames;
            if (looping)
                end = std::min (end, loopEndFrame);
            high = end - 2;
            if (!advanced)
                low = std::numeric_limits<int64_t>::max();
            else
                low = looping && wrapped ? loopStartFrame + 1 : 1;
        }
    };
    refresh();

    // Positions at which the loop wraps or the zone ends.
    const int64_t boundary = looping ? std::min (loopEndFrame, endFrame) : endFrame;

    const auto writeBack = [&]() noexcept
    {
        framePosition = position;
        fraction = frac;
        envelope = level;
        gainLeft = gl;
        gainRight = gr;
        if constexpr (Streamed)
            ds->ringIndex = index;
    };

    int32_t i = 0;
    for (; i < frames; ++i)
    {
        float x[8];
        bool plain;
        if constexpr (Streamed)
            plain = segment != nullptr && index >= 1 && index + 2 < segmentLength;
        else
            plain = position >= low && position < high;

        if (plain)
        {
            const Sample* p;
            if constexpr (Streamed)
                p = segment + (index - 1) * Channels;
            else
                p = data + (position - 1) * Channels;
            for (int k = 0; k < 4; ++k)
            {
                x[k] = sampleValue (p[k * Channels]);
                x[k + 4] = Channels == 2 ? sampleValue (p[k * Channels + 1]) : x[k];
            }
        }
        else
        {
            // Near a segment, loop or sample edge: the neighbours one by one, in playback order.
            writeBack();
            for (float& value : x)
                value = 0.0f;
            if constexpr (Streamed)
            {
                // Same reads as MDSVoice::readInterpolated.
                const int64_t length = ds->segmentFrames();
                const auto at = [&] (int64_t k, float& l, float& r) noexcept
                {
                    if (k < length)
                        ds->ringFrame (ds->ringBlock, k, l, r);
                    else
                        ds->ringFrame (ds->ringBlock + 1, k - length, l, r);
                };
                if (index == 0)
                {
                    x[0] = previousLeft;
                    x[4] = previousRight;
                }
                else
                {
                    at (index - 1, x[0], x[4]);
                }
                at (index, x[1], x[5]);
                at (index + 1, x[2], x[6]);
                at (index + 2, x[3], x[7]);
            }
            else
            {
                const int64_t f2 = nextInPlayback (position);
                const int64_t f3 = nextInPlayback (f2);
                if (advanced)
                    readFrame (previousInPlayback (position), x[0], x[4], false);
                readFrame (position, x[1], x[5], false);
                readFrame (f2, x[2], x[6], false);
                readFrame (f3, x[3], x[7], false);
            }
        }

        const auto f = float (frac);
        float l = interpolate<Kernel> (f, x);
        float r = Channels == 1 ? l : interpolate<Kernel> (f, x + 4);

        if (stepLevel (level, released, inAttack, fastFade, coefficients))
        {
            writeBack();
            stop();
            if (!playing)
                return i;
            // Handed over: this frame is silent, the waiting note begins with the next.
            outLeft[i] = outRight[i] = 0.0f;
            return i + 1;
        }
        l *= level;
        r *= level;

        if (gainsMoving)
        {
            smoothGain (gl, targets.left);
            smoothGain (gr, targets.right);
            gainsMoving = gl != targets.left || gr != targets.right;
        }
        outLeft[i] = float (double (l) * gl);
        outRight[i] = float (double (r) * gr);

        if (pitchEachFrame)
        {
            if (glide)
                advanceGlide (glideRatio, glideTarget, glideStep);
            updatePitch (inputs.pitchRatio[i], inputs.lfoFactor[i]);
        }

        frac += rate;
        const auto whole = int64_t (frac);
        frac -= double (whole);
        if (whole != 0)
        {
            if (!advanced)
            {
                advanced = true;
                refresh();
            }
            position += whole;
            if constexpr (Streamed)
            {
                index += whole;
                if (index >= segmentLength)
                {
                    // Into the next segment (requests the block just left).
                    ds->ringIndex = index;
                    while (ds->ringIndex >= ds->segmentFrames())
                        ds->crossSegment();
                    refresh();
                }
            }
            if (position >= boundary)
            {
                if (looping && position >= loopEndFrame)
                {
                    position = loopStartFrame + (position - loopEndFrame) % (loopEndFrame - loopStartFrame);
                    wrapped = true;
                    // A stream's ring does not wrap with the loop (its refills did), and its
                    // index lives in `index` until the write-back: refreshing would rewind it.
                    if constexpr (!Streamed)
                        refresh();
                }
                if (position >= endFrame)
                {
                    writeBack();
                    stop();
                    if (!playing)
                        return i;
                    return i + 1; // handed over: this frame was the old note's last
                }
            }
        }
    }
    writeBack();
    if constexpr (Streamed)
        ds->playingRate.store (float (rate), std::memory_order_relaxed);
    return i;
}
