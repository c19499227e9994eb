#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EngineRandom.h"
#include "HLXDelegate.h"
#include "HLXThreadClient.h"
#include "MDerivedSettings.h"
#include "MEffectsBlock.h"
#include "MGroup.h"
#include "MInstrumentSettings.h"
#include "MLFO.h"
#include "MMidiEvent.h"
#include "MMidiQueue.h"
#include "MSampleMemoryBudget.h"
#include "MStreamService.h"
#include "MVoice.h"
#include "ScopedFile.h"
#include "TripleBuffer.h"

// The engine: one instrument (settings, groups, name, picture, layout) and the real-time
// sampler that plays it. One object per plug-in instance; neither copied nor moved, since
// the loader thread holds its address.
//
// Threads: each operation names the thread that runs it. "Suspended" means: only while the
// host's audio processing is suspended (structural changes of groups and voices).
class MInstrument : public HLXThreadClient
{
public:
    // Message or host thread. Registers with the loader thread, starting it for the first
    // engine of the process.
    MInstrument();
    // Message or host thread. Unregisters (stopping the loader with the last engine) first.
    virtual ~MInstrument();

    MInstrument (const MInstrument&) = delete;
    MInstrument& operator= (const MInstrument&) = delete;

    // Loader thread: refills of stream buffers (see MStreamService).
    void threadWork() override;

    // Suspended: the marked defaults of the settings, name, author, picture and layout.
    void setDefaults();
    // Suspended: no groups, picture or header strings; settings, name and layout stay.
    void clear();
    // Suspended: an empty, playable instrument with one active group "Default Group".
    void resetToDefault();

    // Suspended: appends a new group and makes it current.
    MGroup* addGroup (const std::string& groupName);

    // Audio, message or load thread (the caller synchronises with the audio thread).
    void activateGroup (MGroup* group);
    void deactivateGroup (MGroup* group);
    void deactivateAllGroups();

    MGroup* getCurrentGroup() const { return currentGroup; }
    void setCurrentGroupIndex (int32_t index);
    int32_t getCurrentGroupIndex() const;
    MGroup* getGroup (int32_t index) const;
    int32_t getNumGroups() const { return static_cast<int32_t> (groups.size()); }

    // Any thread: re-derives gain, pan, LFO, filter and effects from the settings and
    // publishes them whole. Calls never overlap and never wait: a call that finds one
    // running leaves the work to it, which derives once more before it returns.
    void applySettings();
    // Calls of applySettings so far (one relaxed increment each), so that tests can tell which
    // operations derived the settings.
    uint32_t getApplySettingsCount() const noexcept
    {
        return applySettingsCount.load (std::memory_order_relaxed);
    }

    // Audio thread, at the start of a block: takes the newest derived settings.
    void adoptDerivedSettings() noexcept;

    // The last derived settings. Only meaningful while no applySettings runs.
    const MDerivedSettings& getDerivedSettings() const { return derivedByWriter; }

    // Suspended (the processor's preparation): finite rates of 8,000 .. 768,000 Hz only;
    // any other value is ignored whole.
    void setSampleRate (float rate);

    // Audio or host thread, per block: a bpm that is not finite and above 0, or fewer than
    // one beat per bar, is ignored.
    void setTempo (float bpm, int32_t beats);

    // Pool thread, suspended: replaces the instrument with an instrument file's. False, with
    // nothing changed, when the file cannot be opened or is no instrument file; false also
    // when the delegate stops the load or memory runs out, keeping what was read so far.
    bool loadFile (const std::string& utf8Path);

    // Message thread: an instrument file's name (or author) and its panel colour; 0 with
    // `text` untouched when the file is no instrument file.
    static uint32_t readHeader (const std::string& utf8Path, std::string& text, bool wantAuthor);

    // Suspended: rebuilds or empties the voice pool. A pool of the shape the settings ask for
    // (as many voices, of the same kind, stream buffer frames and sample format) is renewed
    // instead: new voices on the stream buffers already allocated, so switching between
    // instruments of one library allocates none.
    void createVoices();
    void destroyVoices();
    int32_t getNumVoices() const { return static_cast<int32_t> (voices.size()); }

    // Stream buffers of the whole pool stay within this many bytes.
    static constexpr uint64_t kStreamMemoryBudget = 1ull << 30;
    static constexpr int32_t kMaxPolyphony = 1024;
    static constexpr int32_t kMinStreamBufferFrames = 1024;
    static constexpr int32_t kMaxStreamBufferFrames = 1048576;

    // Any thread. Queues one channel message (kind 0x80 .. 0xE0 in the high nibble of
    // `status`, 7-bit data) for the next block; anything else is dropped, and so is an event
    // that finds the queue full. `offset` is the sample within the next block; -1 means "now":
    // the time since the current block began, in samples.
    void queueMidiEvent (uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2, int32_t offset);
    // Any thread. One whole channel message of 2 or 3 bytes, as it comes from a MIDI stream.
    void queueRawMidi (const uint8_t* bytes, int numBytes, int32_t offset);
    // Any thread: queues controller value 0 for every controller but the sound and mix ones.
    void resetControllers();

    // Audio thread: renders one block into every channel (pair k is channels 2k, 2k + 1;
    // pair 0 the main mix), handling the queued events at their sample offsets. Overwrites
    // every channel; fewer than two channels render nothing.
    void renderBlock (float* const* channels, int numChannels, int numSamples) noexcept;

    // Voices render runs of frames between events (true), or one frame at a time, the
    // reference path that tests compare the runs with (false). Set before rendering.
    bool renderInRuns = true;

    // Audio thread, from renderBlock for every sample before the voices render it.
    void processMidiEvents (uint32_t sampleIndex, bool lastSample) noexcept;
    // Audio thread: starts the note of a note-on event in one group.
    void noteOnInGroup (MGroup& group, const MMidiEvent& event) noexcept;
    // Audio thread: fast-releases the sounding voices of zones with this choke id (0: none).
    void chokeZoneId (int32_t zoneId) noexcept;
    // Audio thread: a voice for the next zone by play mode, stealing the oldest when all
    // play; null only for an empty pool.
    MVoice* allocateVoice() noexcept;
    // Audio thread (other threads hand such requests to it): release or fast-release every
    // playing voice (only sustained ones when asked); a fast release also drops waiting notes.
    void releaseAllVoices (bool onlySustained, bool fast) noexcept;
    // Audio thread or suspended: silences every voice at once, dropping waiting notes.
    void stopAllVoices() noexcept;
    // Any thread: the audio thread releases (fast: fast-releases, dropping waiting notes) every
    // playing voice at the start of its next block. The editor's panic button, the host's reset.
    void requestReleaseAllVoices (bool fast) noexcept;
    // Any thread: a pitch bend of -1 .. +1 that the audio thread applies at the start of its
    // next block, as an incoming bend would be; the latest request wins. The editor's bend knob.
    void requestPitchBend (float bend) noexcept;

    // Pan law of the main mix: full gain on the near side, |1 -/+ pan| on the far side.
    // Pan is limited to -1 .. +1; NaN counts as centre.
    static void panGains (float pan, float& left, float& right) noexcept;

    MInstrumentSettings settings;
    std::string name;
    std::string author;
    std::vector<uint8_t> backgroundImage;
    std::string extraHeaderString;
    std::string layoutXml;
    // Sample data of the zones; declared before `groups`, which give their bytes back to it.
    MSampleMemoryBudget sampleMemory;
    std::vector<std::unique_ptr<MGroup>> groups;
    std::vector<std::unique_ptr<MVoice>> voices;
    // Held by every structural change (a load, clear, rebuilding the voice pool; the
    // operations above take it themselves, so they nest) and by the loader thread while it
    // refills; the loader only try-locks it. Never taken on the audio thread.
    std::recursive_mutex structureLock;
    // The loader's refills of the streaming voices; also reports underruns.
    MStreamService streamService { *this };
    // Events for the next block, and the current block's events (its blockEvents()).
    MMidiQueue midiQueue;
    std::vector<MGroup*> activeGroups;
    std::vector<std::string> headerStrings;
    std::array<uint8_t, 128> lastVelocity {};
    std::array<double, 128> noteOnTime {};
    std::array<uint8_t, 128> controllerValues {};
    uint8_t program = 0;
    int32_t eventIndex = 0;
    MGroup* currentGroup = nullptr;
    std::atomic<bool> suspended { false };
    bool sustainPedal = false;
    // Clock time of the current block's first sample, NaN before the first block; read by
    // queueing threads.
    std::atomic<double> blockStartTime { std::numeric_limits<double>::quiet_NaN() };
    int32_t lastNote = 60;
    HLXDelegate* delegate = nullptr;
    MLFO lfo;
    std::array<float, 9> filterLeft {};  // b0, b1, b2, a1, a2, then y1, y2, x1, x2
    std::array<float, 9> filterRight {};
    MEffectsBlock effects;
    float tempo = 120.0f;
    int32_t beatsPerBar = 4;
    float pitchRatio = 1.0f;
    float pitchRatioTarget = 1.0f;
    bool pitchMoving = false;
    float pitchBend = 0.0f;
    int32_t bendRange = 2;
    float panGainLeft = 1.0f;
    float panGainRight = 1.0f;
    float masterGain = 1.0f;
    float masterGainTarget = 1.0f;
    float sampleRate = 44100.0f;
    int32_t filterType = 0; // the filter design in use on the audio thread
    EngineRandom random;
    // The loaded instrument file, kept open while zones read embedded sample data from it.
    ScopedFile embeddedStream;

private:
    void deriveSettings();
    bool poolHasShape (int32_t count, bool streaming, int32_t frames, bool sixteenBit) const;
    void renewVoices();
    void buildVoices (int32_t count, bool streaming, int32_t frames, bool sixteenBit);

    int32_t offsetOfNow() noexcept;
    void handleEvent (const MMidiEvent& event, double timeMs) noexcept;
    void handleController (uint8_t controller, uint8_t value) noexcept;
    void setPitchBend (float bend) noexcept;
    void selectGroups (uint8_t kind, uint8_t channel, uint8_t data1) noexcept;
    void releaseNote (uint8_t note, uint8_t channel) noexcept;
    uint8_t releaseVelocity (MGroup& group, uint8_t note, double timeMs) const noexcept;
    static bool ignoresNoteOff (MZone* zone) noexcept;
    void playZone (MZone& zone, uint8_t note, uint8_t velocity, uint8_t channelTag) noexcept;
    void updateGroups (float MGroupSettings::*field, float value) noexcept;
    void applySettingsNow() noexcept;
    static float runMasterFilter (std::array<float, 9>& filter, float x) noexcept;
    uint32_t nextEventSample (uint32_t sampleIndex, uint32_t lastSample) const noexcept;
    void renderFrames (float* const* channels, int pairs, uint32_t start, uint32_t frames) noexcept;
    double sampleClockMs (uint32_t sampleIndex) const noexcept;

    // The engine's own clock: frames rendered, in ms at the rate they were rendered with.
    // Note times, release decays and voice ages use it, so an offline render keeps them.
    uint64_t framesRendered = 0;
    uint64_t clockBaseFrames = 0;
    double clockBaseMs = 0.0;
    float clockRate = 44100.0f;
    // Every handled event gets a serial; voices remember the event that started them, so a
    // note's own layers never choke or release each other.
    uint64_t eventSerial = 0;
    double eventTimeMs = 0.0;
    std::array<uint64_t, kMaxPolyphony> voiceEventSerials {};
    // Release-all requests from other threads, carried out at the next block.
    std::atomic<bool> releaseAllRequested {false};
    std::atomic<bool> fastReleaseAllRequested {false};
    // A bend from another thread, NaN when none is waiting.
    std::atomic<float> requestedBend {std::numeric_limits<float>::quiet_NaN()};

    // Per-frame values of one run: what the voices read of the engine, the main mix gains and
    // one voice's output.
    static constexpr uint32_t kRunFrames = 256;
    struct RunBuffers
    {
        std::array<float, kRunFrames> pitchRatio, lfoFactor, gainLeft, gainRight, left, right;
    };
    RunBuffers runBuffers {};

    std::atomic<int32_t> derivationRequests { 0 };
    std::atomic<uint32_t> applySettingsCount { 0 };
    MDerivedSettings derivedByWriter;
    TripleBuffer<MDerivedSettings> derivedSettings;
};
