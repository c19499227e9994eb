/*
 * Holds the instrument: its groups of zones, its voice pool and its global settings record, and
 * turns the record into values the audio thread uses. applySettings derives gains, pan, LFO and
 * filter coefficients into a writer copy and publishes it. adoptDerivedSettings copies the newest
 * published copy into the audio-side fields. Structural changes such as clear, loadFile and
 * rebuilding the voice pool hold structureLock. The instance is registered with the loader thread
 * from the end of construction until the destructor unregisters it, and threadWork passes each
 * call on to streamService.
 */
#include "MInstrument.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "BiquadDesign.h"
#include "DefaultLayout.h"
#include "EnginePlatform.h"
#include "FieldAccess.h"
#include "LoaderThread.h"
#include "MDSVoice.h"
#include "SampleRateRange.h"
#include "MInstrumentFileReader.h"
#include "UnitTables.h"

MInstrument::MInstrument()
{
    fillUnitTables();
    random.seed (static_cast<uint64_t> (engineTime()));

    effects.setTempo (tempo, beatsPerBar);

    // Zeroed first, so every field set nowhere below starts at 0. The pending copies of the pool
    // fields start equal to the active ones.
    std::memset (&settings, 0, sizeof (settings));
    settings.streamBufferFrames = 44100;
    settings.pendingStreamBufferFrames = 44100;
    settings.use16BitSamples = 1;
    settings.pendingUse16BitSamples = 1;
    settings.diskStreaming = 1;
    settings.pendingDiskStreaming = 1;
    settings.polyphony = 32;
    settings.pendingPolyphony = 32;
    setDefaults();

    lastVelocity.fill (127);
    noteOnTime.fill (0.0);
    controllerValues.fill (0);

    // createVoices reads the polyphony, streaming and buffer fields set above, so they must be set
    // before it.
    createVoices();
    clear();

    // Every instrument starts with one active group, which is also the current group.
    activateGroup (addGroup ("Default Group"));
    currentGroup = groups.front().get();

    setDefaults();
    // applySettings publishes the derived values, and adoptDerivedSettings takes them at once, so
    // the audio-side fields hold them before the first block.
    applySettings();
    adoptDerivedSettings();

    // Registered only at the end, once every field above is set.
    registerThreadClient (this);
}

MInstrument::~MInstrument()
{
    // Set before anything is torn down; setSampleRate skips the zone updates while it is set.
    suspended = true;
    // Returns only once the loader is no longer inside threadWork of this engine.
    unregisterThreadClient (this);
    // Groups and their zones go before the voices are destroyed.
    clear();
    destroyVoices();
}

void MInstrument::threadWork()
{
    streamService.threadWork();
}

void MInstrument::setDefaults()
{
    settings.interpolationQuality = 2;
    settings.velocityCurve = 0;
    settings.volume = 0.0f;
    settings.pan = 0.0f;
    settings.lfoShape = 0;
    settings.lfoDestination = 1;
    settings.lfoAmountSource = 1;
    settings.lfoRate = 3.0f;
    settings.lfoDepth = 0.0f;
    settings.reverbSend = 0.0f;
    settings.velocityRange = -48;
    settings.velocityOffset = 0;
    settings.hardClip = 1;
    settings.distortionDrive = 1.0f;
    settings.distortionGain = 0.7f;
    settings.distortionMix = 0.5f;
    settings.delayTime = 0.25f;
    settings.delayFeedback = 0.01f;
    settings.delayMix = 0.5f;
    settings.chorusFrequency = 0.5f;
    settings.chorusMod = 0.5f;
    settings.chorusMix = 0.5f;
    settings.reverbSize = 0.6f;
    settings.reverbDamping = 1.0f;
    settings.reverbWidth = 0.7f;
    settings.reverbMix = 0.5f;

    name = "Untitled";
    author = "Durnwick";
    backgroundImage.clear();
    backgroundImage.shrink_to_fit();
    layoutXml.assign (kDefaultLayoutXml, kDefaultLayoutXmlSize);
}

void MInstrument::clear()
{
    // currentGroup and activeGroups are emptied before the groups are deleted, so no pointer into
    // a deleted group remains.
    std::lock_guard structure (structureLock);
    currentGroup = nullptr;
    activeGroups.clear();
    groups.clear();
    embeddedStream.reset(); // no zone reads embedded data any more
    backgroundImage.clear();
    backgroundImage.shrink_to_fit();
    extraHeaderString.clear();
    headerStrings.clear();
}

void MInstrument::resetToDefault()
{
    std::lock_guard structure (structureLock);
    clear();
    activateGroup (addGroup ("Default Group"));
    currentGroup = groups.front().get();
    setDefaults();
    applySettings();
}

MGroup* MInstrument::addGroup (const std::string& groupName)
{
    // The new group becomes the current group but is not active until activateGroup.
    groups.push_back (std::make_unique<MGroup> (groupName, this));
    // Room for every group: the audio thread's group selection appends without allocating.
    activeGroups.reserve (groups.size());
    currentGroup = groups.back().get();
    return currentGroup;
}

void MInstrument::activateGroup (MGroup* group)
{
    // Null and already active groups are ignored, so a group appears in activeGroups at most once
    // and the delegate hears only of real changes.
    if (group == nullptr || std::find (activeGroups.begin(), activeGroups.end(), group) != activeGroups.end())
        return;
    activeGroups.push_back (group);
    storeField (group->settings.active, 1);
    if (delegate != nullptr)
        delegate->activeGroupsChanged();
}

void MInstrument::deactivateGroup (MGroup* group)
{
    const auto found = std::find (activeGroups.begin(), activeGroups.end(), group);
    if (found == activeGroups.end())
        return;
    activeGroups.erase (found);
    storeField (group->settings.active, 0);
    if (delegate != nullptr)
        delegate->activeGroupsChanged();
}

void MInstrument::deactivateAllGroups()
{
    // Unlike deactivateGroup, this does not notify the delegate.
    for (auto* group : activeGroups)
        storeField (group->settings.active, 0);
    activeGroups.clear();
}

void MInstrument::setCurrentGroupIndex (int32_t index)
{
    // An index out of range stores null, which getCurrentGroupIndex reports as -1.
    storeField (currentGroup, getGroup (index));
}

int32_t MInstrument::getCurrentGroupIndex() const
{
    // The editor changes the current group while the host asks for the state.
    const MGroup* current = loadField (const_cast<MGroup*&> (currentGroup));
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].get() == current && current != nullptr)
            return static_cast<int32_t> (i);
    return -1;
}

MGroup* MInstrument::getGroup (int32_t index) const
{
    if (index < 0 || index >= getNumGroups())
        return nullptr;
    return groups[static_cast<size_t> (index)].get();
}

void MInstrument::panGains (float pan, float& left, float& right) noexcept
{
    // NaN counts as centre, and other values are clamped to -1 .. 1; only the far side is lowered,
    // linearly. Example: pan -0.25 gives left 1, right 0.75; pan 0.5 gives right 1, left 0.5.
    const float p = std::isnan (pan) ? 0.0f : std::clamp (pan, -1.0f, 1.0f);
    if (p <= 0.0f)
    {
        left = 1.0f;
        right = std::abs (p + 1.0f);
    }
    else
    {
        right = 1.0f;
        left = std::abs (1.0f - p);
    }
}

void MInstrument::applySettings()
{
    applySettingsCount.fetch_add (1, std::memory_order_relaxed);
    // The first caller derives; callers arriving meanwhile only leave a request, which the
    // runner takes up before it returns, so the newest fields are always derived last.
    if (derivationRequests.fetch_add (1, std::memory_order_acq_rel) == 0)
    {
        int32_t handled = 0;
        do
        {
            // handled is the number of requests this pass covers. fetch_sub returns the count
            // before subtracting, so a request arriving during deriveSettings makes it differ and
            // forces another pass. Example: 2 seen, a third arrives; fetch_sub(2) returns 3,
            // leaving 1, and the loop runs again.
            handled = derivationRequests.load (std::memory_order_acquire);
            deriveSettings();
        } while (derivationRequests.fetch_sub (handled, std::memory_order_acq_rel) != handled);
    }

    // The delegate is notified on every call, including those that only left a request.
    if (delegate != nullptr)
        delegate->settingsChanged();
}

void MInstrument::deriveSettings()
{
    // derivedByWriter persists between calls and is written only by the one running derivation, so
    // fields left unset below keep their earlier values.
    MDerivedSettings& d = derivedByWriter;

    const float volume = loadField (settings.volume);
    const float gain = std::pow (10.0f, volume / 20.0f);
    // Example: 0 dB gives gain 1 and -6 dB about 0.5. Below -120 dB the gain falls under 1e-6 and
    // becomes exactly 0, as does a non-finite result.
    d.masterGainTarget = ! std::isfinite (gain) || gain < 1.0e-6f ? 0.0f : gain;

    panGains (loadField (settings.pan), d.panGainLeft, d.panGainRight);

    d.lfoIncrement = MLFO::incrementFor (loadField (settings.lfoRate), lfo.rate);
    MLFO::fillTable (d.lfoTable, loadField (settings.lfoShape));

    const int32_t type = loadField (settings.filterType);
    const float rate = loadField (sampleRate);
    // Types 1 .. 9 pass type - 1 to designBiquad, with the same design for both channels.
    if (type >= 1 && type <= 9)
    {
        float cutoff = loadField (settings.filterCutoff);
        if (std::isnan (cutoff))
            cutoff = 0.0f;
        // Limited before the truncation: a design above 0.49 x rate is unstable.
        const float hz = std::clamp (20.0f + cutoff * 19980.0f, 1.0f, 0.49f * rate);
        // Example: cutoff 0.5 gives 20 + 9990 = 10010 Hz. At 44100 Hz the limit is 21609 Hz, so it
        // stays 10010.
        const double frequency = std::trunc (static_cast<double> (hz));
        designBiquad (d.filterLeft.data(), type - 1, frequency, rate, 1.0, 0.0);
        designBiquad (d.filterRight.data(), type - 1, frequency, rate, 1.0, 0.0);
        d.filterType = type;
    }
    else
    {
        // Other values: no filter; the last coefficients stay for a later return.
        d.filterType = 0;
    }

    // The finished copy goes into the spare slot before publish, so the audio thread only acquires
    // complete records.
    derivedSettings.spare() = d;
    derivedSettings.publish();

    effects.update (settings);
}

void MInstrument::adoptDerivedSettings() noexcept
{
    // Without a newer published copy, every audio-side field stays as it is.
    if (! derivedSettings.acquire())
        return;

    const MDerivedSettings& d = derivedSettings.current();
    masterGainTarget = d.masterGainTarget;
    panGainLeft = d.panGainLeft;
    panGainRight = d.panGainRight;
    lfo.increment = d.lfoIncrement;
    lfo.table = d.lfoTable;
    filterType = d.filterType;
    // The coefficients are copied even when filterType is 0, so a later return to a filter starts
    // from them.
    std::copy (d.filterLeft.begin(), d.filterLeft.end(), filterLeft.begin());
    std::copy (d.filterRight.begin(), d.filterRight.end(), filterRight.begin());
}

void MInstrument::setSampleRate (float rate)
{
    // An unusable rate is ignored entirely, leaving the effects, LFO and zones at the old rate.
    if (! isUsableSampleRate (rate))
        return;

    storeField (sampleRate, rate);
    effects.setSampleRate (rate);
    effects.setTempo (tempo, beatsPerBar);
    lfo.setSampleRate (rate);

    // While suspended, as during destruction, the zones are not re-derived.
    if (! suspended)
        for (auto& group : groups)
            group->update();
}

void MInstrument::setTempo (float bpm, int32_t beats)
{
    // A non-finite or non-positive tempo, or fewer than 1 beat, keeps the current value. A change
    // of at most 0.1 BPM with the same beats does nothing. Example: 120 to 120.05 is skipped; 120
    // to 121 updates.
    const float newTempo = std::isfinite (bpm) && bpm > 0.0f ? bpm : tempo;
    const int32_t newBeats = beats >= 1 ? beats : beatsPerBar;
    if (std::abs (tempo - newTempo) <= 0.1f && newBeats == beatsPerBar)
        return;

    tempo = newTempo;
    beatsPerBar = newBeats;
    effects.setTempo (tempo, beatsPerBar);
    // The effects record is re-read only while the delay is enabled; the tempo itself was passed
    // on above in either case.
    if (loadField (settings.delayEnable) != 0)
        effects.update (settings);
}

bool MInstrument::loadFile (const std::string& utf8Path)
{
    // Zones and voices are rebuilt: refills wait (the loader skips this engine meanwhile).
    std::lock_guard structure (structureLock);
    return MInstrumentFileReader::loadFile (*this, utf8Path);
}

uint32_t MInstrument::readHeader (const std::string& utf8Path, std::string& text, bool wantAuthor)
{
    return MInstrumentFileReader::readHeader (utf8Path, text, wantAuthor);
}

void MInstrument::createVoices()
{
    std::lock_guard structure (structureLock);

    // Out-of-range polyphony and buffer sizes are clamped rather than rejected.
    const int32_t polyphony = std::clamp (settings.polyphony, 1, kMaxPolyphony);
    const bool streaming = settings.diskStreaming != 0;
    const bool sixteenBit = settings.use16BitSamples != 0;
    const int32_t frames = std::clamp (settings.streamBufferFrames, kMinStreamBufferFrames, kMaxStreamBufferFrames);

    int32_t count = polyphony;
    if (streaming)
    {
        // As many voices as the memory budget holds, at least one.
        const uint64_t perVoice = MDSVoice::bufferBytesFor (frames, sixteenBit);
        // Example: if the budget held three voices' buffers and polyphony were 32, the pool gets 3
        // voices. A budget below one voice's buffers still gives 1.
        count = static_cast<int32_t> (std::clamp<uint64_t> (kStreamMemoryBudget / perVoice, 1, static_cast<uint64_t> (polyphony)));
        // Written back only when streaming, so the record shows the frame count the voices use.
        settings.streamBufferFrames = frames;
    }

    // A pool of the same count and kind is renewed in place, keeping the streaming buffers; any
    // other is rebuilt from nothing.
    if (poolHasShape (count, streaming, frames, sixteenBit))
        renewVoices();
    else
        buildVoices (count, streaming, frames, sixteenBit);

    // Reports the voices actually made, which can be fewer than asked after the memory cap or a
    // failed allocation.
    settings.polyphony = static_cast<int32_t> (voices.size());
}

bool MInstrument::poolHasShape (int32_t count, bool streaming, int32_t frames, bool sixteenBit) const
{
    if (voices.size() != static_cast<size_t> (count))
        return false;
    // Streaming wanted: each voice must be a streaming voice with the same frame count and sample
    // width. Otherwise none may be.
    return std::all_of (voices.begin(), voices.end(), [&] (const auto& voice)
    {
        const MDSVoice* streamingVoice = voice->asStreamingVoice();
        if (! streaming)
            return streamingVoice == nullptr;
        return streamingVoice != nullptr && streamingVoice->getStreamBufferFrames() == frames
               && streamingVoice->uses16BitSamples() == sixteenBit;
    });
}

void MInstrument::renewVoices()
{
    // Every voice is replaced by a new one, so nothing of a note, request or envelope
    // outlives the pool; streaming voices hand their buffers on instead of freeing them.
    size_t renewed = 0;
    try
    {
        // renewed counts replaced voices. When an allocation throws, the voice at that index still
        // holds its old object, which the handler silences and drops.
        for (; renewed < voices.size(); ++renewed)
        {
            auto& voice = voices[renewed];
            voice->silence();
            if (MDSVoice* streamingVoice = voice->asStreamingVoice(); streamingVoice != nullptr)
                voice = MDSVoice::takingBuffersOf (*streamingVoice);
            else
                voice = std::make_unique<MVoice>();
        }
    }
    catch (const std::bad_alloc&)
    {
        // The pool ends at the voices renewed so far.
        for (size_t i = renewed; i < voices.size(); ++i)
            voices[i]->silence();
        voices.resize (renewed);
    }
}

void MInstrument::buildVoices (int32_t count, bool streaming, int32_t frames, bool sixteenBit)
{
    // The old pool is freed first, so old and new buffers are never held together.
    destroyVoices();
    try
    {
        voices.reserve (static_cast<size_t> (count));
        for (int32_t i = 0; i < count; ++i)
        {
            if (streaming)
                voices.push_back (std::make_unique<MDSVoice> (frames, sixteenBit));
            else
                voices.push_back (std::make_unique<MVoice>());
        }
    }
    catch (const std::bad_alloc&)
    {
        // The pool ends at the voices built so far.
    }
}

void MInstrument::destroyVoices()
{
    // Each voice is silenced before the pool frees it.
    std::lock_guard structure (structureLock);
    for (auto& voice : voices)
        voice->silence();
    voices.clear();
}
