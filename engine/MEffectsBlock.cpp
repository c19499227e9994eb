#include "MEffectsBlock.h"

#include "BuiltInTables.h"
#include "FieldAccess.h"
#include "SampleRateRange.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The settings a positive send gives the reverb while its own switch is off.
constexpr float kSendDamping = 1.0f;
constexpr float kSendSize = 0.6f;
constexpr float kSendWidth = 0.7f;

// Takes v, limited to 0..1, unless it is not finite.
inline void takeUnit (float v, float& field) noexcept
{
    if (std::isfinite (v))
        field = std::clamp (v, 0.0f, 1.0f);
}
} // namespace

void MEffectsBlock::update (MInstrumentSettings& settings)
{
    settingsSource.store (&settings, std::memory_order_release);
    settingsRequests.fetch_add (1, std::memory_order_acq_rel);
    publish();
}

void MEffectsBlock::setTempo (float bpm, int32_t beats)
{
    tempo.store (bpm, std::memory_order_relaxed);
    beatsPerBar.store (beats, std::memory_order_relaxed);
    publish();
}

void MEffectsBlock::publish() noexcept
{
    // The first caller publishes; callers arriving meanwhile only count a request, which the
    // publisher takes up before it returns, so the newest values always go out last.
    if (pendingWrites.fetch_add (1, std::memory_order_acq_rel) != 0)
        return;

    int32_t handled = 0;
    do
    {
        handled = pendingWrites.load (std::memory_order_acquire);

        const uint32_t requests = settingsRequests.load (std::memory_order_acquire);
        if (requests != settingsRequestsSeen)
        {
            settingsRequestsSeen = requests;
            readSettings (*settingsSource.load (std::memory_order_acquire));
            ++latest.settingsSerial;
        }
        latest.tempo = tempo.load (std::memory_order_relaxed);
        latest.beatsPerBar = beatsPerBar.load (std::memory_order_relaxed);

        parameters.spare() = latest;
        parameters.publish();
    } while (pendingWrites.fetch_sub (handled, std::memory_order_acq_rel) != handled);
}

void MEffectsBlock::readSettings (MInstrumentSettings& s) noexcept
{
    Parameters& p = latest;

    p.ampOn = loadField (s.distortionEnable) != 0;
    p.delayOn = loadField (s.delayEnable) != 0;
    p.chorusOn = loadField (s.chorusEnable) != 0;
    p.reverbOn = loadField (s.reverbEnable) != 0;

    // A send without the reverb's own switch: the reverb comes on, set up for a send, and
    // the record keeps those values (saved state and editor show them).
    const float send = loadField (s.reverbSend);
    if (!p.reverbOn && send > 0.0f)
    {
        p.reverbOn = true;
        storeField (s.reverbMix, send);
        storeField (s.reverbDamping, kSendDamping);
        storeField (s.reverbSize, kSendSize);
        storeField (s.reverbWidth, kSendWidth);
    }

    if (p.ampOn)
    {
        p.drive = loadField (s.distortionDrive);
        p.ampGain = loadField (s.distortionGain);
        p.ampMix = loadField (s.distortionMix);
    }

    p.cabinetOn = loadField (s.cabinetEnable) != 0;

    if (p.delayOn)
    {
        p.delayTime = loadField (s.delayTime);
        p.delaySyncLeft = loadField (s.delaySyncLeft);
        p.delaySyncRight = loadField (s.delaySyncRight);
        p.delayFeedback = loadField (s.delayFeedback);
        p.delayMix = loadField (s.delayMix);
    }

    if (p.chorusOn)
    {
        p.chorusFrequency = loadField (s.chorusFrequency);
        p.chorusDepth = loadField (s.chorusMod);
        p.chorusMix = loadField (s.chorusMix);
    }

    if (p.reverbOn)
    {
        p.reverbSize = loadField (s.reverbSize);
        p.reverbDamping = loadField (s.reverbDamping);
        p.reverbWidth = loadField (s.reverbWidth);
        p.reverbMix = loadField (s.reverbMix);
    }
}

void MEffectsBlock::apply (const Parameters& p) noexcept
{
    const bool tempoChanged = p.tempo != appliedTempo || p.beatsPerBar != appliedBeatsPerBar;
    appliedTempo = p.tempo;
    appliedBeatsPerBar = p.beatsPerBar;

    if (p.settingsSerial == appliedSerial)
    {
        // A tempo change alone: synced delay times follow at once.
        if (tempoChanged && delayOn)
            applyDelayTimes (p);
        return;
    }
    appliedSerial = p.settingsSerial;

    ampOn = p.ampOn;
    cabinetOn = p.cabinetOn;
    delayOn = p.delayOn;
    chorusOn = p.chorusOn;
    reverbOn = p.reverbOn;

    if (ampOn)
    {
        for (MAmpStage* amp : {&ampLeft, &ampRight})
        {
            amp->setTone (p.drive, sampleRate);
            amp->setGain (p.ampGain);
            amp->setMix (p.ampMix);
        }
    }

    if (delayOn)
    {
        applyDelayTimes (p);
        delay.setFeedback (p.delayFeedback);
        delay.setMix (p.delayMix);
    }

    if (chorusOn)
    {
        chorus.setFrequency (p.chorusFrequency);
        chorus.setDepth (p.chorusDepth);
        chorus.setMix (p.chorusMix);
    }

    if (reverbOn)
    {
        auto r = reverb.getParameters();
        takeUnit (p.reverbSize, r.roomSize);
        takeUnit (p.reverbDamping, r.damping);
        takeUnit (p.reverbWidth, r.width);
        if (std::isfinite (p.reverbMix))
        {
            r.wetLevel = std::clamp (p.reverbMix, 0.0f, 1.0f);
            r.dryLevel = 1.0f - r.wetLevel;
        }
        r.freezeMode = 0.0f;
        reverb.setParameters (r);
    }
}

float MEffectsBlock::delaySeconds (float freeTime, int32_t sync) const noexcept
{
    // One bar of the host's time signature divided by the sync entry, in double precision;
    // a bad tempo or time signature falls back to the free time.
    const bool synced = sync >= 1 && sync < static_cast<int32_t> (kDelaySyncDivisions.size());
    if (!(synced && std::isfinite (appliedTempo) && appliedTempo > 0.0f && appliedBeatsPerBar >= 1))
        return freeTime;

    const double seconds = appliedBeatsPerBar * 60.0 / static_cast<double> (appliedTempo) /
                           static_cast<double> (kDelaySyncDivisions[static_cast<size_t> (sync)]);
    // A tiny tempo gives a time beyond float's range: refused like any time above 8 s.
    return seconds <= 1.0e9 ? static_cast<float> (seconds) : std::numeric_limits<float>::infinity();
}

void MEffectsBlock::applyDelayTimes (const Parameters& p) noexcept
{
    // Times above 8 s (or not finite) are refused per side: that side keeps its length.
    const auto rate = static_cast<float> (sampleRate);
    delay.setTimeLeft (delaySeconds (p.delayTime, p.delaySyncLeft), rate);
    delay.setTimeRight (delaySeconds (p.delayTime, p.delaySyncRight), rate);
}

void MEffectsBlock::setSampleRate (double rate)
{
    if (!isUsableSampleRate (rate))
        return;

    sampleRate = rate;
    reverb.setSampleRate (rate);
    chorus.setSampleRate (static_cast<float> (rate));
    for (MAmpStage* unit : {&ampLeft, &ampRight, &cabinetLeft, &cabinetRight})
        unit->reset();
    delay.setSampleRate (rate);
    reverb.reset();
}

void MEffectsBlock::process (float& left, float& right) noexcept
{
    process (&left, &right, 1);
}

void MEffectsBlock::process (float* left, float* right, int numSamples) noexcept
{
    if (parameters.acquire())
        apply (parameters.current());

    const auto count = static_cast<size_t> (std::max (numSamples, 0));
    for (size_t i = 0; i < count; ++i)
    {
        if (!std::isfinite (left[i]))
            left[i] = 0.0f;
        if (!std::isfinite (right[i]))
            right[i] = 0.0f;
    }

    if (ampOn)
        MAmpStage::processAmp (ampLeft, ampRight, left, right, numSamples);
    if (cabinetOn)
    {
        cabinetLeft.processCabinet (left, numSamples);
        cabinetRight.processCabinet (right, numSamples);
    }
    if (delayOn)
    {
        for (size_t i = 0; i < count; ++i)
        {
            delay.process (left[i], right[i]);
            left[i] = delay.getOutLeft();
            right[i] = delay.getOutRight();
        }
    }
    if (chorusOn)
        for (size_t i = 0; i < count; ++i)
            chorus.process (left[i], right[i]);
    if (reverbOn && count > 0)
        reverb.processStereo (left, right, numSamples);
}
