/*
 * Implements the note lifecycle shared by both kinds of voice. start fills the playback state from
 * the zone and the engine's settings on a fresh start, or only retargets the glide on a legato
 * restart; release and fastRelease set flags. stop and silence both go through endAndHandOver,
 * which ends the voice and may then start the note a stolen voice stored. The hooks beginStream
 * and endStream let a streaming voice add its ring work.
 */
#include "MVoice.h"

#include <algorithm>
#include <cmath>

#include "FieldAccess.h"
#include "MGroup.h"
#include "MInstrument.h"
#include "MVelocityCurves.h"
#include "MZone.h"
#include "UnitTables.h"

namespace
{
// 2^62 leaves room for later sums of positions and counts without signed overflow.
int64_t pointOf (uint64_t frame) noexcept
{
    // Record points are untrusted: far beyond any sample, but never near 64-bit overflow.
    return int64_t (std::min<uint64_t> (frame, uint64_t (1) << 62));
}
} // namespace

float MVoice::finiteOrZero (float value) noexcept
{
    return std::isfinite (value) ? value : 0.0f;
}

// Gives 1 unless the LFO's destination is 1; otherwise the ratio of output × depth semitones.
float MVoice::lfoPitchFactor (MInstrument& engine) noexcept
{
    if (loadField (engine.settings.lfoDestination) != 1)
        return 1.0f;
    return semitonesToRatio (engine.lfo.lastOutput * loadField (engine.settings.lfoDepth));
}

//==============================================================================
// Notes

bool MVoice::start (MZone* z, uint8_t n, uint8_t velocity, uint8_t channelTag) noexcept
{
    if (z == nullptr || z->instrument == nullptr)
        return false;
    // A stolen voice only records the note, overwriting any earlier waiting note; it starts after
    // the fade, in endAndHandOver.
    if (pending)
    {
        pendingZone = z;
        pendingNote = n;
        pendingVelocity = velocity;
        pendingChannel = channelTag;
        return false;
    }
    // A plain voice holds no stream buffers: a zone that keeps only its head is not for it.
    if (!playing && z->streaming && !holdsStreamBuffers())
        return false;

    MInstrument& engine = *z->instrument;
    MInstrumentSettings& s = engine.settings;
    const float outputRate = loadField (engine.sampleRate);
    const int32_t playMode = loadField (s.playMode);

    // fresh: an idle voice takes the zone anew; otherwise a legato restart keeps zone, position,
    // gains and envelope.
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
        // Example: start 0 with loop points 100 .. 50 fails the order test, so the note plays once
        // through.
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
        // decibels = curve value × |range + offset| + range. With the linear curve 2, range −40
        // and offset 0, velocity 127 gives 0 dB and velocity 0 gives −40 dB.
        const double decibels = double (velocityCurveValue (loadField (s.velocityCurve), velocity)) *
                                    std::abs (range + double (loadField (s.velocityOffset))) +
                                range;
        // The clamp keeps the float conversion finite; finiteOrZero still catches a gain that
        // overflows.
        velocityGain = z->settings.ignoreVelocity != 0
                           ? 1.0f
                           : finiteOrZero (dbToGain (float (std::clamp (decibels, -1.0e6, 1.0e6))));
        // Set at once; later frames move the gains toward their targets.
        gainLeft = finiteOrZero (loadField (z->panGainLeft) * loadField (z->volumeGain) * velocityGain);
        gainRight = finiteOrZero (loadField (z->panGainRight) * loadField (z->volumeGain) * velocityGain);

        // Group tune counts in semitones and fineTune in cents, hence the ×100 and ÷100.
        float semitones = ((z->group != nullptr ? loadField (z->group->settings.tune) : 0.0f) * 100.0f +
                           z->settings.fineTune) /
                          100.0f;
        if (z->settings.fixedPitch == 0)
            semitones += float (int64_t (n) - int64_t (z->settings.rootKey));
        // Example: note 72 on root 60, zone at 44,100 Hz, output at 48,000 Hz: 2 × 0.91875 =
        // 1.8375.
        baseRate = double (semitonesToRatio (semitones)) * (double (z->sampleRate) / double (outputRate));

        beginStream();
    }

    const float glideMs = playMode != 0 ? loadField (s.glideTime) : 0.0f;
    glideTime = std::isfinite (glideMs) && glideMs > 0.0f ? glideMs : 0.0f;

    if (!fresh)
    {
        // The target stays relative to glideBaseNote, the note of the fresh start, while
        // glideRatio carries on from its current value.
        glideTarget = semitonesToRatio (float (int (n) - int (glideBaseNote)));
        note = n;
        // A choke's fast release belongs to the note it cut, not to this one.
        fastReleasing = false;
    }
    else
    {
        // A fresh glide comes from the engine's last note: lastNote 60 and n 64 start at 2^(−4/12)
        // and move to 1.
        glideRatio = semitonesToRatio (float (engine.lastNote - int (n)));
        glideTarget = 1.0f;
    }

    // glideStep spreads the distance over glideTime × rate / 1000 frames, e.g. 100 ms at 48,000 Hz
    // is 4,800 frames.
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

// pending is cleared before the waiting note starts, since start on a pending voice would only
// store it again.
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
    // pending is set before the release, so the fade that follows is the steal's fade.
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
    // A waiting tag of 0 matches any channel.
    return pending && pendingNote == n && (pendingChannel == c || pendingChannel == 0);
}
