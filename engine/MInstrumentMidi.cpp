// MInstrument: the MIDI queue, event handling, group selection and voice allocation.

#include "MInstrument.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "EnginePlatform.h"
#include "FieldAccess.h"
#include "MVelocityCurves.h"
#include "MZone.h"
#include "UnitTables.h"

namespace
{
// Upper nibbles of the MIDI channel-message status bytes; the lower nibble carries the channel, so
// every test below compares status & 0xF0 against these.
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kPolyPressure = 0xA0;
constexpr uint8_t kController = 0xB0;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kChannelPressure = 0xD0;
constexpr uint8_t kPitchBend = 0xE0;

// Controllers that a reset leaves alone: data entry, volume, balance, pan and expression
// (with two of their fine parts), the sound and effect controllers, and the reset itself.
constexpr std::array<uint8_t, 15> kControllersKeptByReset{6,  7,  8,  10, 11, 40, 43, 72,
                                                          73, 74, 75, 76, 89, 91, 121};

// A note-on with velocity zero counts as a note-off; handleEvent passes the event's second data
// byte as the velocity.
bool isNoteOff (uint8_t kind, uint8_t velocity) noexcept
{
    return kind == kNoteOff || (kind == kNoteOn && velocity == 0);
}

// Read from settings.playMode; allocateVoice gives mono and legato their own steps, and poly and
// any other value only take a free or the oldest voice.
enum class PlayMode : int32_t
{
    poly = 0,
    mono = 1,
    legato = 2
};

// Read per group from selectionMode; a value outside these falls to the default case of
// selectGroups and leaves that group's activation as it is.
enum class SelectionMode : int32_t
{
    always = 0,
    channel = 1,
    note = 2,
    controller = 3,
    program = 4
};
} // namespace

//==============================================================================
// Queueing (any thread)

void MInstrument::queueMidiEvent (uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2,
                                  int32_t offset)
{
    // Only channel messages with 7-bit data: a running-status data byte or a system message
    // would otherwise pass as a channel message.
    const auto kind = static_cast<uint8_t> (status & 0xF0);
    // Examples: 0xF8 gives kind 0xF0, above kPitchBend, and a lone data byte such as 0x40 gives
    // kind 0x40, below kNoteOff; both are dropped.
    if (kind < kNoteOff || kind > kPitchBend || data1 > 127 || data2 > 127)
        return;

    MMidiEvent event;
    event.status = static_cast<uint8_t> (kind | (channel & 0x0F));
    event.data1 = data1;
    event.data2 = data2;
    // An offset of -1 means the current moment within the running block; any other negative offset
    // becomes sample 0.
    event.sampleOffset = offset == -1 ? offsetOfNow() : std::max (offset, 0);
    midiQueue.push (event);
}

// Program change and channel pressure need two bytes and the rest three, so a one-byte message is
// always refused; a two-byte message queues 0 as its second data byte, and queueMidiEvent does the
// range checks.
void MInstrument::queueRawMidi (const uint8_t* bytes, int numBytes, int32_t offset)
{
    if (bytes == nullptr || numBytes < 1 || numBytes > 3)
        return;

    const uint8_t status = bytes[0];
    const uint8_t kind = status & 0xF0;
    const int needed = kind == kProgramChange || kind == kChannelPressure ? 2 : 3;
    if (numBytes < needed)
        return;

    queueMidiEvent (kind, status & 0x0F, bytes[1], needed == 3 ? bytes[2] : 0, offset);
}

// Frames elapsed since processMidiEvents stamped the block start, e.g. 5 ms at 48000 Hz gives 240;
// the test below also turns a negative or NaN count into 0.
int32_t MInstrument::offsetOfNow() noexcept
{
    const double start = blockStartTime.load (std::memory_order_acquire);
    if (std::isnan (start))
        return 0; // no block yet

    // Limited before the conversion: a stale block start (a long pause) gives huge values.
    const double frames =
        (engineMilliseconds() - start) * static_cast<double> (loadField (sampleRate)) / 1000.0;
    if (!(frames > 0.0))
        return 0;
    return static_cast<int32_t> (
        std::min (frames, static_cast<double> (std::numeric_limits<int32_t>::max())));
}

// Queues value 0 on channel 0 for each of the 113 controllers not in the kept list; each of these
// events goes through handleEvent, including group selection, like any other.
void MInstrument::resetControllers()
{
    for (int controller = 0; controller < 128; ++controller)
        if (std::find (kControllersKeptByReset.begin(), kControllersKeptByReset.end(), controller) ==
            kControllersKeptByReset.end())
            queueMidiEvent (kController, 0, static_cast<uint8_t> (controller), 0, -1);
}

//==============================================================================
// Event handling (audio thread)

void MInstrument::processMidiEvents (uint32_t sampleIndex, bool lastSample) noexcept
{
    // The first sample of a block stamps the time used by offsetOfNow, takes the queued events
    // into the block list and restarts the cursor.
    if (sampleIndex == 0)
    {
        blockStartTime.store (engineMilliseconds(), std::memory_order_release);
        midiQueue.takeQueued();
        eventIndex = 0;
    }

    std::vector<MMidiEvent>& events = midiQueue.blockEvents();
    if (events.empty())
        return;

    // Strictly in queue order: an event waits for every event queued before it.
    while (static_cast<size_t> (eventIndex) < events.size())
    {
        const MMidiEvent event = events[static_cast<size_t> (eventIndex)];
        // On the last sample every remaining event is handled, so an offset past the block's end
        // acts at its last sample; with offsets 10 then 3, both act at sample 10.
        if (!lastSample && static_cast<uint32_t> (std::max (event.sampleOffset, 0)) > sampleIndex)
            return;
        ++eventIndex;
        handleEvent (event, sampleClockMs (sampleIndex));
    }

    // Every event has been handled here, so the list is emptied and nextEventSample sees no
    // pending event for the rest of the block.
    events.clear();
    eventIndex = 0;
}

// The data bytes are masked to 7 bits; eventSerial numbers each event so the voices claimed while
// handling it can be told apart by chokeZoneId and allocateVoice.
void MInstrument::handleEvent (const MMidiEvent& event, double timeMs) noexcept
{
    const auto kind = static_cast<uint8_t> (event.status & 0xF0);
    const auto channel = static_cast<uint8_t> (event.status & 0x0F);
    const auto d1 = static_cast<uint8_t> (event.data1 & 0x7F);
    const auto d2 = static_cast<uint8_t> (event.data2 & 0x7F);
    const bool noteOff = isNoteOff (kind, d2);

    ++eventSerial;
    eventTimeMs = timeMs;

    // The editor shows the controller values while this thread writes them.
    if (kind == kController)
        storeField (controllerValues[d1], d2);

    // Selection runs before the notes are played, so a key-switch note-on first changes the active
    // list and then plays in the groups it activated.
    selectGroups (kind, channel, d1);

    for (size_t i = 0; i < activeGroups.size(); ++i)
    {
        MGroup& group = *activeGroups[i];
        const bool releaseTrigger = loadField (group.settings.releaseTrigger) != 0;

        if (kind == kNoteOn && d2 > 0)
        {
            if (!releaseTrigger)
                noteOnInGroup (group, event);
            lastVelocity[d1] = d2;
            noteOnTime[d1] = timeMs;
        }
        else if (noteOff && releaseTrigger && !sustainPedal)
        {
            MMidiEvent releaseNote = event;
            releaseNote.status = static_cast<uint8_t> (kNoteOn | channel);
            releaseNote.data2 = releaseVelocity (group, d1, timeMs);
            noteOnInGroup (group, releaseNote);
        }
    }

    // Runs after the release notes start; their zones belong to release-trigger groups, which
    // ignoresNoteOff excludes, so those voices are not released at once.
    if (noteOff)
        releaseNote (d1, channel);

    switch (kind)
    {
        case kPitchBend:
        {
            // 14-bit value, second data byte high: 0 gives -1, 8192 gives 0, 16383 gives about
            // 0.99988.
            const int32_t value = d2 * 128 + d1;
            setPitchBend (value == 8192 ? 0.0f : static_cast<float> (value) / 8192.0f - 1.0f);
            break;
        }
        case kPolyPressure:
            // lfoAmountSource picks what drives the LFO depth: 1 the modulation wheel, 2 poly
            // pressure, 3 the note-on velocity.
            if (loadField (settings.lfoAmountSource) == 2)
                storeField (settings.lfoDepth, static_cast<float> (d2) / 127.0f);
            break;
        case kProgramChange:
            // selectGroups reads program and has already run for this event, so the new number
            // selects groups from the next event on.
            program = d1;
            break;
        case kController:
            handleController (d1, d2);
            break;
        default:
            break;
    }
}

uint8_t MInstrument::releaseVelocity (MGroup& group, uint8_t note, double timeMs) const noexcept
{
    // Starts from the last note-on velocity of the note, or 127 if none was recorded, and falls
    // linearly over releaseDecay: velocity 100, decay 1000, held 250 gives trunc(0.75 × 100) = 75;
    // held at or beyond the decay gives 0.
    double velocity = lastVelocity[note] == 0 ? 127.0 : lastVelocity[note];
    const double decayMs = loadField (group.settings.releaseDecay);
    if (decayMs > 0.0)
    {
        const double heldMs = timeMs - noteOnTime[note];
        velocity = decayMs > heldMs ? std::trunc ((1.0 - heldMs / decayMs) * velocity) : 0.0;
    }
    // Hostile times give no number: no velocity. Any other stays a MIDI velocity.
    if (std::isnan (velocity))
        return 0;
    return static_cast<uint8_t> (std::clamp (velocity, 0.0, 127.0));
}

void MInstrument::releaseNote (uint8_t note, uint8_t channel) noexcept
{
    // Voices carry the channel plus one, or 0 when tied to no channel; a voice tagged 0 answers a
    // note-off on any channel.
    const auto tag = static_cast<uint8_t> (channel + 1);
    for (auto& owned : voices)
    {
        MVoice& voice = *owned;
        if (!voice.isPlaying() || voice.isReleased())
        {
            // A waiting note of a one-shot zone or of a release trigger sounds whatever
            // its note-off does, like the voices that play them.
            if (voice.pendingMatches (note, tag) && !ignoresNoteOff (voice.pendingZone))
                voice.clearPending();
            continue;
        }

        if (voice.getNote() != note || (voice.getChannel() != 0 && voice.getChannel() != tag) ||
            ignoresNoteOff (voice.getZone()))
            continue;

        // A held voice is only marked; lifting the pedal releases the marked voices through
        // releaseAllVoices.
        if (sustainPedal)
            voice.setSustained (true);
        else
            voice.release();
    }
}

// Loop mode 1 and every zone of a release-trigger group play to their end whatever the note-off.
bool MInstrument::ignoresNoteOff (MZone* zone) noexcept
{
    if (zone == nullptr)
        return false;
    if (loadField (zone->settings.loopMode) == 1)
        return true;
    return zone->group != nullptr && loadField (zone->group->settings.releaseTrigger) != 0;
}

void MInstrument::handleController (uint8_t controller, uint8_t value) noexcept
{
    // unit runs from 0 to 1 and scale from 0 to 2 over the controller range.
    const float unit = static_cast<float> (value) / 127.0f;
    const float scale = static_cast<float> (value) / 63.5f;

    switch (controller)
    {
        case 1:
            if (loadField (settings.lfoAmountSource) == 1)
                storeField (settings.lfoDepth, unit);
            break;
        case 6:
            // Sets the bend range in semitones, ignoring 0; it takes effect at the next bend,
            // since setPitchBend reads it.
            if (value != 0)
                bendRange = value;
            break;
        case 7:
            // Value 127 gives 0, 0 gives -60 and 64 gives about -29.8.
            storeField (settings.volume, static_cast<float> (127 - value) / 127.0f * -60.0f);
            applySettingsNow();
            break;
        case 8:
        case 10:
            // Controllers 8 and 10 both write the pan: 64 gives 0, 0 gives -1, 127 gives 63/64.
            storeField (settings.pan, static_cast<float> (value - 64) / 64.0f);
            applySettingsNow();
            break;
        case 11:
            // Value 127 gives a gain of 1 and 0 gives 10^-1.5, about 0.0316; renderFrames moves
            // masterGain toward this target by 0.01 per frame.
            masterGainTarget = std::pow (10.0f, (static_cast<float> (127 - value) / 127.0f * -30.0f) / 20.0f);
            break;
        case 64:
            // Values from 64 up hold the pedal; lifting it releases only the voices marked as
            // sustained.
            sustainPedal = value >= 64;
            if (!sustainPedal)
                releaseAllVoices (true, false);
            break;
        case 72:
            updateGroups (&MGroupSettings::release, scale);
            break;
        case 73:
            updateGroups (&MGroupSettings::attack, scale);
            break;
        case 74:
            // A fifth power of the unit value: 64 gives about 0.0325, 127 gives 1.
            storeField (settings.filterCutoff, std::pow (unit, 5.0f));
            applySettingsNow();
            break;
        case 75:
            updateGroups (&MGroupSettings::decay, scale);
            break;
        case 76:
            updateGroups (&MGroupSettings::sustain, unit * 2.0f);
            break;
        case 91:
            storeField (settings.reverbSend, unit);
            applySettingsNow();
            break;
        case 120:
        case 123:
            // All sound off and all notes off both fade every voice quickly and drop their waiting
            // notes.
            releaseAllVoices (false, true);
            break;
        case 121:
            resetControllers();
            break;
        default:
            break;
    }
}

// Writes the chosen field of every group, disabled ones too, then publishes and adopts the derived
// settings once.
void MInstrument::updateGroups (float MGroupSettings::*field, float value) noexcept
{
    for (auto& group : groups)
    {
        storeField (group->settings.*field, value);
        group->update();
    }
    applySettingsNow();
}

void MInstrument::applySettingsNow() noexcept
{
    applySettings();
    // This thread is the only reader of the published set: take it at once, so the
    // controller acts from its own sample instead of the next block.
    adoptDerivedSettings();
}

//==============================================================================
// Group selection (audio thread)

void MInstrument::selectGroups (uint8_t kind, uint8_t channel, uint8_t data1) noexcept
{
    // Per event: only the first matching note-mode group clears the active list.
    bool keySwitched = false;

    for (auto& owned : groups)
    {
        MGroup* group = owned.get();
        MGroupSettings& s = group->settings;

        // A disabled group is dropped before its mode is looked at.
        if (loadField (s.disabled) != 0)
        {
            deactivateGroup (group);
            continue;
        }

        switch (static_cast<SelectionMode> (loadField (s.selectionMode)))
        {
            case SelectionMode::always:
                activateGroup (group);
                break;

            case SelectionMode::channel:
                if (channel == loadField (s.midiChannel))
                    activateGroup (group);
                else
                    deactivateGroup (group);
                break;

            case SelectionMode::note:
                // Only a note-on of the key-switch note changes a note-mode group; every other
                // event leaves it as it is.
                if (kind == kNoteOn && data1 == loadField (s.keyswitchNote))
                {
                    // The first key-switched group of an event replaces the whole list.
                    if (!keySwitched)
                        deactivateAllGroups();
                    keySwitched = true;
                    activateGroup (group);
                }
                break;

            case SelectionMode::controller:
                if (data1 == loadField (s.controllerNumber))
                {
                    const int32_t value = controllerValues[data1];
                    // The range includes both ends.
                    if (loadField (s.controllerLow) <= value && value <= loadField (s.controllerHigh))
                        activateGroup (group);
                    else
                        deactivateGroup (group);
                }
                break;

            case SelectionMode::program:
                if (program == loadField (s.programNumber))
                    activateGroup (group);
                else
                    deactivateGroup (group);
                break;

            default: // Manual and unknown modes: only the user changes these
                break;
        }
    }
}

//==============================================================================
// Note-on and voice allocation (audio thread)

void MInstrument::noteOnInGroup (MGroup& group, const MMidiEvent& event) noexcept
{
    const auto note = static_cast<uint8_t> (event.data1 & 0x7F);
    const auto velocity = static_cast<uint8_t> (event.data2 & 0x7F);

    const int32_t groupChannel = loadField (group.settings.midiChannel);
    const bool channelMode =
        loadField (group.settings.selectionMode) == static_cast<int32_t> (SelectionMode::channel);
    // Only a channel-mode group with a channel from 0 to 15 tags its voices with that channel plus
    // one, matching the tag releaseNote builds from a note-off.
    const auto tag =
        static_cast<uint8_t> (channelMode && groupChannel >= 0 && groupChannel <= 15 ? groupChannel + 1 : 0);

    // Zone choice and ranges use the played velocity; only the voice's gain uses the fixed one.
    const int32_t fixed = loadField (settings.fixedVelocity);
    // Values outside 1 to 127 turn the fixed velocity off.
    const auto startVelocity = static_cast<uint8_t> (fixed >= 1 && fixed <= 127 ? fixed : velocity);

    // Articulation 0 layers every zone the group's stack returns for the note and velocity; any
    // other value plays the one zone pickZone returns.
    if (loadField (group.settings.articulation) == 0)
    {
        while (MZone* zone = group.nextStackZone (note, velocity))
            playZone (*zone, note, startVelocity, tag);
    }
    else if (MZone* zone = group.pickZone (note, velocity))
    {
        playZone (*zone, note, startVelocity, tag);
    }

    if (loadField (settings.lfoAmountSource) == 3)
        storeField (settings.lfoDepth, velocityCurveValue (loadField (settings.velocityCurve), velocity));
}

void MInstrument::playZone (MZone& zone, uint8_t note, uint8_t velocity, uint8_t channelTag) noexcept
{
    // Choking comes before allocation so the new voice is never among those cut; zone ID 0 chokes
    // nothing.
    chokeZoneId (loadField (zone.settings.zoneId));
    MVoice* voice = allocateVoice();
    if (voice == nullptr)
        return;
    voice->setStartTime (eventTimeMs);
    voice->start (&zone, note, velocity, channelTag);
    lastNote = note;
}

void MInstrument::chokeZoneId (int32_t zoneId) noexcept
{
    if (zoneId == 0)
        return;
    for (size_t i = 0; i < voices.size(); ++i)
    {
        MVoice& voice = *voices[i];
        // Layers of one note never choke each other.
        if (!voice.isPlaying() || voiceEventSerials[i] == eventSerial)
            continue;
        MZone* zone = voice.getZone();
        if (zone != nullptr && loadField (zone->settings.zoneId) == zoneId)
            voice.fastRelease();
    }
}

MVoice* MInstrument::allocateVoice() noexcept
{
    // The shorter of the two arrays bounds every scan, so a voice never lacks a serial slot.
    const size_t count = std::min (voices.size(), voiceEventSerials.size());
    if (count == 0)
        return nullptr;

    // Stamping the serial marks the voice as this event's, which the mono, legato and choke steps
    // check.
    const auto claim = [this] (size_t i)
    {
        voiceEventSerials[i] = eventSerial;
        return voices[i].get();
    };

    const auto mode = static_cast<PlayMode> (loadField (settings.playMode));

    // Voices of the note being started (its other layers and groups) are never taken back.
    if (mode == PlayMode::mono && !suspended)
        for (size_t i = 0; i < count; ++i)
            if (voices[i]->isPlaying() && voiceEventSerials[i] != eventSerial)
                voices[i]->fastRelease();

    // Legato restarts the first playing voice, in array order, that this event has not claimed.
    if (mode == PlayMode::legato)
        for (size_t i = 0; i < count; ++i)
            if (voices[i]->isPlaying() && voiceEventSerials[i] != eventSerial)
                return claim (i);

    for (size_t i = 0; i < count; ++i)
        if (!voices[i]->isPlaying())
            return claim (i);

    // With every voice busy the earliest start time loses, the lowest index on a tie; after steal
    // the new note waits as the voice's pending note, which renderFrames plays once the old sound
    // hands over.
    size_t oldest = 0;
    for (size_t i = 1; i < count; ++i)
        if (voices[i]->getStartTime() < voices[oldest]->getStartTime())
            oldest = i;
    voices[oldest]->steal();
    return claim (oldest);
}

void MInstrument::releaseAllVoices (bool onlySustained, bool fast) noexcept
{
    // While suspended nothing is released.
    if (suspended)
        return;
    for (auto& voice : voices)
    {
        // A waiting note would otherwise start once the fade ends.
        if (fast)
            voice->clearPending();
        if (voice->isPlaying() && (!onlySustained || voice->isSustained()))
        {
            if (fast)
                voice->fastRelease();
            else
                voice->release();
        }
    }
}

// For other threads: renderBlock exchanges these flags at the start of its next block and then
// releases.
void MInstrument::requestReleaseAllVoices (bool fast) noexcept
{
    (fast ? fastReleaseAllRequested : releaseAllRequested).store (true, std::memory_order_release);
}

void MInstrument::requestPitchBend (float bend) noexcept
{
    // Non-finite values are ignored; renderBlock reads NaN as no request.
    if (std::isfinite (bend))
        requestedBend.store (std::clamp (bend, -1.0f, 1.0f), std::memory_order_release);
}

void MInstrument::setPitchBend (float bend) noexcept
{
    // Written as whole fields: the editor's refresh reads the bend on the message thread.
    storeField (pitchBend, bend);
    // Bend times range in semitones: range 2 and bend 0.5 give one semitone; renderFrames moves
    // the ratio toward this target by 0.01 per frame.
    storeField (pitchRatioTarget, semitonesToRatio (static_cast<float> (bendRange) * bend));
}

void MInstrument::stopAllVoices() noexcept
{
    // Silences each voice at once, without a fade.
    for (auto& voice : voices)
        voice->silence();
}
