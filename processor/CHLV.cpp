#include "CHLV.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "CFolderSearch.h"
#include "CHLVBoolParameter.h"
#include "CHLVGroupParameter.h"
#include "CHLVParameter.h"
#include "CMessageThreadCall.h"
#include "CStateChunk.h"
#include "EnginePlatform.h"
#include "TextFromOutside.h"

namespace
{
constexpr int kNumOutputPairs = 16;
// The engine renders (and the meters show) at most sixteen stereo pairs.
constexpr int kMaxRenderedChannels = 2 * kNumOutputPairs;
constexpr int kLeftPeakIndex = 32;
constexpr int kRightPeakIndex = 33;
// An offline block waits this long at most for the stream buffers it may read (a load stuck
// on a bad disk must not hang the host's export).
constexpr auto kOfflineRefillWait = std::chrono::seconds (2);

void raisePeak (std::atomic<float>& peak, float value) noexcept
{
    if (value > peak.load (std::memory_order_relaxed))
        peak.store (value, std::memory_order_relaxed);
}

// Kinds the player panel shows: note-off, note-on, controller, pitch bend.
bool isShownKind (uint8_t status) noexcept
{
    const uint8_t kind = status & 0xf0;
    return kind == 0x80 || kind == 0x90 || kind == 0xb0 || kind == 0xe0;
}
} // namespace

//==================================================================================================
CHLV::BusesProperties CHLV::makeBuses()
{
    BusesProperties buses;
    buses.addBus (false, "Main", juce::AudioChannelSet::stereo(), true);
    for (int pair = 1; pair < kNumOutputPairs; ++pair)
        buses.addBus (false, "Aux " + juce::String (pair), juce::AudioChannelSet::stereo(), true);
    return buses;
}

CHLV::CHLV() : juce::AudioProcessor (makeBuses())
{
    // Flush-to-zero for the set-up only: the host's thread keeps its own mode afterwards.
    const juce::ScopedNoDenormals noDenormals;

    for (auto& peak : outputPeaks)
        peak.store (0.0f, std::memory_order_relaxed);

    // A stored folder counts only when it names an existing directory as a whole.
    juce::String folders = defaultInstrumentFolder();
    const juce::String stored =
        settingsFile->getProperties().getValue (CSettingsFile::folderListKey (vendorName, libraryTitle));
    if (CFolderSearch::isFolder (stored))
        folders = stored;
    instrument.delegate = this;
    // The default folder is found again at every start; only a folder the user chose is stored.
    scanInstrumentFolders (folders, false);
    createParameters();
}

CHLV::~CHLV()
{
    // A running job stops at its next zone or gives up its wait for the message thread; the
    // pool then joins it, never killing it.
    stopping.store (true);
    threadPool.removeAllJobs (-1);
    instrument.delegate = nullptr;
    // Other instances may keep the settings object alive; this one's changes are on disk now.
    settingsFile->getProperties().saveIfNeeded();
}

juce::String CHLV::defaultInstrumentFolder()
{
    const std::string bundle = findEnclosingBundle (getModulePath());
    // A path that is not UTF-8 cannot be named through juce::File.
    if (bundle.empty() || !isStrictUtf8 (bundle.data(), bundle.size()))
        return {};

    const juce::File bundleFile (textFromOutside (bundle));
    const juce::String fileName = bundleFile.getFileName();
    // The name without extension; a leading dot does not start an extension.
    const int dot = fileName.lastIndexOfChar ('.');
    const juce::String baseName = dot > 0 ? fileName.substring (0, dot) : fileName;
    return bundleFile.getParentDirectory().getChildFile (baseName + ".instruments").getFullPathName();
}

//==================================================================================================
void CHLV::createParameters()
{
    auto& s = instrument.settings;

    auto instrumentGroup =
        std::make_unique<juce::AudioProcessorParameterGroup> ("instrument", "Instrument Parameters", "-");
    const auto addFloat = [&] (juce::AudioProcessorParameterGroup& group, int32_t code, const char* name,
                               const char* label, float minimum, float maximum, float defaultValue,
                               float& field)
    {
        auto parameter = std::make_unique<CHLVParameter> (*this, code, name, label, minimum, maximum,
                                                          defaultValue, &field);
        settingsParameters.push_back (parameter.get());
        group.addChild (std::move (parameter));
    };
    const auto addSwitch =
        [&] (juce::AudioProcessorParameterGroup& group, int32_t code, const char* name, int32_t& field)
    {
        auto parameter = std::make_unique<CHLVBoolParameter> (*this, code, name, false, &field);
        switchParameters.push_back (parameter.get());
        group.addChild (std::move (parameter));
    };

    addFloat (*instrumentGroup, 2, "Gain", "dB", -60.0f, 6.0f, 0.0f, s.volume);
    addFloat (*instrumentGroup, 3, "Pan", "", -1.0f, 1.0f, 0.0f, s.pan);
    addFloat (*instrumentGroup, 1, "Glide Time", "s", 0.0f, 1.0f, 0.0f, s.glideTime);
    addFloat (*instrumentGroup, 10, "Filter Cutoff Frequency", "", 0.0f, 1.0f, 1.0f, s.filterCutoff);
    addFloat (*instrumentGroup, 4, "LFO Rate", "hz", 0.001f, 20.0f, 1.0f, s.lfoRate);
    addFloat (*instrumentGroup, 5, "LFO Depth", "", 0.0f, 1.0f, 1.0f, s.lfoDepth);

    auto effectGroup = std::make_unique<juce::AudioProcessorParameterGroup> ("fxs", "Effect Parameters", "-");
    auto dist = std::make_unique<juce::AudioProcessorParameterGroup> ("dist", "Distortion Parameters", "-");
    addSwitch (*dist, 200, "Distortion Enable", s.distortionEnable);
    addFloat (*dist, 400, "Distortion Drive", "", 0.0f, 1.0f, 0.0f, s.distortionDrive);
    addFloat (*dist, 401, "Distortion Gain", "", 0.0f, 1.0f, 0.0f, s.distortionGain);
    addFloat (*dist, 402, "Distortion Mix", "", 0.0f, 1.0f, 0.0f, s.distortionMix);
    auto delay = std::make_unique<juce::AudioProcessorParameterGroup> ("delay", "Delay Parameters", "-");
    addSwitch (*delay, 201, "Delay Enable", s.delayEnable);
    addFloat (*delay, 405, "Delay Time", "s", 0.0f, 8.0f, 0.0f, s.delayTime);
    addFloat (*delay, 406, "Delay Feedback", "", 0.0f, 1.0f, 0.0f, s.delayFeedback);
    addFloat (*delay, 407, "Delay Mix", "", 0.0f, 1.0f, 0.0f, s.delayMix);
    auto chorus = std::make_unique<juce::AudioProcessorParameterGroup> ("chorus", "Chorus Parameters", "-");
    addSwitch (*chorus, 202, "Chorus Enable", s.chorusEnable);
    addFloat (*chorus, 409, "Chorus Mod", "", 0.0f, 1.0f, 0.0f, s.chorusMod);
    addFloat (*chorus, 408, "Chorus Frequency", "", 0.0f, 1.0f, 0.0f, s.chorusFrequency);
    addFloat (*chorus, 410, "Chorus Mix", "", 0.0f, 1.0f, 0.0f, s.chorusMix);
    auto reverb = std::make_unique<juce::AudioProcessorParameterGroup> ("reverb", "Reverb Parameters", "-");
    addSwitch (*reverb, 203, "Reverb Enable", s.reverbEnable);
    addFloat (*reverb, 411, "Reverb Size", "", 0.0f, 1.0f, 0.0f, s.reverbSize);
    addFloat (*reverb, 412, "Reverb Damping", "", 0.0f, 1.0f, 0.0f, s.reverbDamping);
    addFloat (*reverb, 413, "Reverb Width", "", 0.0f, 1.0f, 0.0f, s.reverbWidth);
    addFloat (*reverb, 414, "Reverb Mix", "", 0.0f, 1.0f, 0.0f, s.reverbMix);
    effectGroup->addChild (std::move (dist), std::move (delay), std::move (chorus), std::move (reverb));

    struct GroupParameterEntry
    {
        int32_t code;
        const char* name;
        const char* label;
        float minimum, maximum, defaultValue;
    };
    static constexpr GroupParameterEntry kGroupParameters[] = {
        {100, "Gain", "dB", -60.0f, 6.0f, 0.0f},        {106, "Pan", "", -1.0f, 1.0f, 0.0f},
        {107, "Tune", "semitone", -12.0f, 12.0f, 0.0f}, {101, "Attack", "", 0.0f, 2.0f, 1.0f},
        {102, "Decay", "", 0.0f, 2.0f, 1.0f},           {103, "Sustain", "", 0.0f, 2.0f, 1.0f},
        {104, "Release", "", 0.0f, 2.0f, 1.0f},
    };
    constexpr int kNumGroupSubgroups = 10;

    auto groupsGroup =
        std::make_unique<juce::AudioProcessorParameterGroup> ("groups", "Group Parameters", "-");
    for (int k = 1; k <= kNumGroupSubgroups; ++k)
    {
        // The id ends in a blank, so the name has two before "Parameters".
        const juce::String prefix = "Group " + juce::String (k) + " ";
        auto subgroup =
            std::make_unique<juce::AudioProcessorParameterGroup> (prefix, prefix + " Parameters", "-");
        for (const auto& entry : kGroupParameters)
        {
            auto parameter = std::make_unique<CHLVGroupParameter> (*this, entry.code, prefix + entry.name,
                                                                   entry.label, entry.minimum, entry.maximum,
                                                                   entry.defaultValue, k - 1);
            groupParameters.push_back (parameter.get());
            subgroup->addChild (std::move (parameter));
        }
        groupsGroup->addChild (std::move (subgroup));
    }

    addParameterGroup (std::move (instrumentGroup));
    addParameterGroup (std::move (effectGroup));
    addParameterGroup (std::move (groupsGroup));
}

void CHLV::flushPendingParameters()
{
    if (!parametersPending.exchange (false))
        return;

    const auto retry = [] (const auto& parameters)
    {
        for (auto* parameter : parameters)
            if (parameter->pending.exchange (false))
                parameter->writeToEngine();
    };
    retry (settingsParameters);
    retry (switchParameters);
    retry (groupParameters);
}

//==================================================================================================
void CHLV::prepareToPlay (double sampleRate, int)
{
    // The engine ignores rates it cannot use; a file read in progress applies the rate itself
    // before processing resumes, so this never waits for a load.
    pendingSampleRate.store (static_cast<float> (sampleRate));
    std::unique_lock structure (instrument.structureLock, std::try_to_lock);
    if (!structure.owns_lock())
    {
        if (fileReadInProgress.load())
            return;
        structure.lock(); // a refill or a parameter write: short
    }
    applyPendingSampleRate();
}

void CHLV::applyPendingSampleRate()
{
    const float rate = pendingSampleRate.exchange (0.0f);
    if (rate == 0.0f)
        return;
    instrument.setSampleRate (rate);
    instrument.applySettings();
}

void CHLV::reset()
{
    releaseRequested.store (true);
}

bool CHLV::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& outputs = layouts.outputBuses;
    if (outputs.isEmpty() || outputs.size() > kNumOutputPairs ||
        outputs[0] != juce::AudioChannelSet::stereo())
        return false;

    // A disabled auxiliary before an enabled one would move the pairs after it to other buses.
    bool disabledSeen = false;
    for (int bus = 1; bus < outputs.size(); ++bus)
    {
        if (outputs[bus].isDisabled())
            disabledSeen = true;
        else if (disabledSeen || outputs[bus] != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

void CHLV::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    const bool offline = isNonRealtime();

    if (releaseRequested.exchange (false))
        instrument.releaseAllVoices (false, false);
    flushPendingParameters();

    // The panel shows the host's MIDI from its timer: here it is only copied into the feed.
    const bool editorShowing = !offline && editorFeed.isShowing();

    for (const auto event : midiMessages)
    {
        if (event.numBytes < 1 || event.numBytes > 3)
            continue;
        // Host events stay within the block; those of a block without samples play at the
        // start of the next one.
        const int offset = numSamples > 0 ? std::clamp (event.samplePosition, 0, numSamples - 1) : 0;
        // Every kind shown is a three-byte message; a shorter one is not shown.
        if (editorShowing && event.numBytes == 3 && isShownKind (event.data[0]))
            editorFeed.pushMidi (event.data, event.numBytes, event.samplePosition);
        instrument.queueRawMidi (event.data, event.numBytes, offset);
    }
    midiMessages.clear();

    if (auto* playHead = getPlayHead())
    {
        if (const auto position = playHead->getPosition())
        {
            // Values the host does not give, or gives unusable, count as 120 bpm in 4.
            double bpm = position->getBpm().orFallback (120.0);
            if (!std::isfinite (bpm) || bpm <= 0.0)
                bpm = 120.0;
            int beats = 4;
            if (const auto signature = position->getTimeSignature(); signature && signature->numerator >= 1)
                beats = signature->numerator;
            instrument.setTempo (static_cast<float> (bpm), beats);
        }
    }

    const int numChannels = std::min (buffer.getNumChannels(), kMaxRenderedChannels);
    for (int channel = numChannels; channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);
    // An export runs faster than real time: without this it could outrun the loader thread
    // and render the gaps of buffers not yet refilled. It waits only for what this block reads.
    if (offline)
    {
        const auto deadline = std::chrono::steady_clock::now() + kOfflineRefillWait;
        instrument.streamService.waitForBlockBuffers (numSamples, deadline);
        const MStreamService::OfflineBlock waits (instrument.streamService, deadline);
        instrument.renderBlock (buffer.getArrayOfWritePointers(), numChannels, numSamples);
        return;
    }
    instrument.renderBlock (buffer.getArrayOfWritePointers(), numChannels, numSamples);

    if (numSamples < 1)
        return;

    float leftPeak = 0.0f;
    float rightPeak = 0.0f;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const float magnitude = buffer.getMagnitude (channel, 0, numSamples);
        raisePeak (outputPeaks[size_t (channel)], magnitude);
        float& side = channel % 2 == 0 ? leftPeak : rightPeak;
        side = std::max (side, magnitude);
    }
    raisePeak (outputPeaks[kLeftPeakIndex], leftPeak);
    raisePeak (outputPeaks[kRightPeakIndex], rightPeak);
}

//==================================================================================================
bool CHLV::loadProgress (float fraction, const char*, const char*)
{
    if (stopRequested())
        return false;
    editorFeed.setLoadProgress (fraction);
    return true;
}

void CHLV::activeGroupsChanged()
{
    refreshEditor();
}

void CHLV::settingsChanged()
{
    refreshEditor();
}

void CHLV::locateSampleFile (const char* missingPath, char* answer)
{
    const juce::String found = locateMissingSample (textFromOutside (missingPath));
    // A path that does not fit the engine's 512 bytes is not found (never cut).
    const size_t bytes = found.getNumBytesAsUTF8();
    if (bytes == 0 || bytes > size_t (CFolderSearch::kMaxAnswerBytes))
        return;
    std::memcpy (answer, found.toRawUTF8(), bytes + 1);
}

//==================================================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    setMaxOpenFiles();
    return new CHLV();
}
