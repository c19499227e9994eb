#pragma once

#include <array>
#include <atomic>
#include <cstdint>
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

    // Suspended: rebuilds or empties the voice pool.
    void createVoices();
    void destroyVoices();
    int32_t getNumVoices() const { return static_cast<int32_t> (voices.size()); }

    // Stream buffers of the whole pool stay within this many bytes.
    static constexpr uint64_t kStreamMemoryBudget = 1ull << 30;
    static constexpr int32_t kMaxPolyphony = 1024;
    static constexpr int32_t kMinStreamBufferFrames = 1024;
    static constexpr int32_t kMaxStreamBufferFrames = 1048576;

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
    std::vector<MMidiEvent> midiQueue;
    std::vector<MMidiEvent> midiEvents;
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
    double blockStartTime = 0.0;
    int32_t lastNote = 60;
    std::mutex mutex; // guards midiQueue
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

    std::atomic<int32_t> derivationRequests { 0 };
    MDerivedSettings derivedByWriter;
    TripleBuffer<MDerivedSettings> derivedSettings;
};
