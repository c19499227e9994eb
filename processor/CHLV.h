#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "CEditorFeed.h"
#include "CEditorLink.h"
#include "CJobThread.h"
#include "CSettingsFile.h"
#include "CSharedLookAndFeel.h"
#include "HLXDelegate.h"
#include "MInstrument.h"

class CHLVBoolParameter;
class CHLVGroupParameter;
class CHLVParameter;

// The plug-in's audio processor: the one object through which the host reaches the system.
// It holds the engine, declares sixteen stereo outputs ("Main", "Aux 1" .. "Aux 15"), shows
// 93 host parameters, offers the instrument files of its instrument folders as programs,
// loads instruments on a one-thread pool while audio processing is suspended, renders the
// host's MIDI through the engine and saves and restores its state.
//
// Threads. The wrapper calls the constructor, the destructor, program, state and preparation
// calls on host threads; processBlock on the audio thread. "Message thread" means JUCE's.
// Channels between threads:
//   MIDI           audio thread -> engine queue (MInstrument::queueRawMidi, fixed capacity)
//   reset          any thread -> audio thread: releaseRequested, carried out at the next block
//   parameters     hooks write under the engine's structure lock, or leave the write pending
//                  for the next block (or the end of a load) while the lock is busy
//   sample rate    prepareToPlay -> pendingSampleRate, applied under the structure lock, by
//                  a load in progress before it resumes processing
//   load and state jobs   requesting thread -> threadPool (one thread: in order, never
//                  overlapping)
//   MIDI to show, refresh requests, load progress   -> editorFeed (fixed capacity, lock-free,
//                  no posts: an open editor's timer reads it); the audio thread's only way to
//                  the editor
//   overlay, load end, alerts, missing-sample questions   host and pool threads -> editorLink
//                  (nothing until an editor attaches)
//   output peaks   audio thread raises, editor reads and zeroes (relaxed atomics)
// The instrument list, paths, program index and saved chunk are guarded by bookLock, held
// only to copy or swap them; the flags are atomic.
class CHLV : public juce::AudioProcessor, public HLXDelegate
{
public:
    // Host thread: also scans the instrument folders and queues the first instrument's load.
    CHLV();
    // Host thread: stops the pool's job (a load stops at its next zone, a wait for the message
    // thread is given up) and joins it before anything it uses goes.
    ~CHLV() override;

    //==============================================================================================
    const juce::String getName() const override { return libraryTitle; }
    // Host thread, while processing is inactive.
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    // Audio thread.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    // Any thread: playing voices enter their release at the start of the next block.
    void reset() override;
    // Message thread (or a host thread holding the message manager's lock): the player's
    // editor, owned by the framework. Defined with the editor.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    // A stereo main output and stereo auxiliaries, of which only a trailing run may be disabled.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Programs: the instrument files of the last scan, sorted. Any host thread.
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    // State chunk (CStateChunk). Any host thread; neither waits for the engine.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================================
    // HLXDelegate. loadProgress and locateSampleFile come on the load job's thread, the
    // notifications on whatever thread made the change.
    bool loadProgress (float fraction, const char* groupName, const char* samplePath) override;
    bool query() override { return true; }
    void activeGroupsChanged() override;
    void locateSampleFile (const char* missingPath, char* answer) override;
    void settingsChanged() override;
    void notify() override {}

    //==============================================================================================
    // Message or host thread. Loads the instrument at `index` of the list, or at `path` (found
    // in the list exactly, then without case, for its index). A path other than the one last
    // requested queues a load job (dropping jobs not yet started, waiting up to 1000 ms for a
    // running one); `stateBlock` is applied after that load succeeded. The path last
    // requested with `reapplyState` and a block queues only a job that applies the block.
    void loadInstrument (int index, juce::String path, juce::MemoryBlock stateBlock, bool reapplyState);

    // Message or host thread: replaces the instrument list by the instrument files under the
    // folders of `folderList` and queues the first one's load. A scan of a folder the user
    // chose (`remember`) that found files stores the list in the settings file.
    void scanInstrumentFolders (juce::String folderList, bool remember = true);

    // Any thread: a copy of the bookkeeping.
    juce::Array<juce::File> getInstrumentFiles() const;
    juce::String getInstrumentName (const juce::File& file) const;
    juce::String getInstrumentFolders() const;
    juce::String getCurrentInstrumentPath() const;
    juce::String getRequestedInstrumentPath() const;
    int getCurrentProgramIndex() const;
    bool isLoading() const noexcept { return loading.load(); }
    bool didLastLoadSucceed() const noexcept { return lastLoadSucceeded.load(); }
    // Any thread: a load or state job is queued or running.
    bool hasPendingJobs() const { return threadPool.getNumJobs() > 0; }

    // Load job's thread: where a missing sample was found (its parent folder, then the
    // "missing folder" of the settings, then a folder the user chooses in an open editor), or
    // empty.
    juce::String locateMissingSample (const juce::String& missingPath);

    // Host or audio thread, from the parameter hooks: runs `write` under the engine's structure
    // lock, or marks it `pending` while the lock is busy; pending writes are retried at the
    // start of the next block and at the end of a load.
    template <typename Write>
    void writeParameter (std::atomic<bool>& pending, Write&& write)
    {
        const std::unique_lock structure (instrument.structureLock, std::try_to_lock);
        if (!structure.owns_lock())
        {
            pending.store (true);
            parametersPending.store (true);
            return;
        }
        write();
    }
    // Any thread: asks an open editor to refresh its controls at its next tick (a flag: never
    // waits, posts or allocates).
    void refreshEditor() noexcept { editorFeed.requestRefresh(); }

    // The default instrument folder: "<name>.instruments" beside the enclosing "*.vst3" bundle
    // of this module, or empty outside a bundle.
    static juce::String defaultInstrumentFolder();

    //==============================================================================================
    MInstrument instrument;
    const juce::String vendorName{"Tarnix DSP"};
    const juce::String libraryTitle{"Tarnix Orbelline"};
    juce::SharedResourcePointer<CSettingsFile> settingsFile;
    // One per process, the framework's default while any processor exists.
    juce::SharedResourcePointer<CSharedLookAndFeel> lookAndFeel;
    // Entry c < 32: the largest absolute sample of output channel c since the editor last read
    // and zeroed them; 32 and 33: the largest of the left and of the right channels.
    std::array<std::atomic<float>, 34> outputPeaks{};
    CEditorFeed editorFeed;
    CEditorLink editorLink;

private:
    struct LoadRequest
    {
        juce::String path;
        int index = -1;
        juce::MemoryBlock block;
        bool restore = false; // from a state chunk
        uint64_t serial = 0;
    };

    static BusesProperties makeBuses();
    void createParameters();

    void requestLoad (int index, juce::String path, juce::MemoryBlock stateBlock, bool reapplyState,
                      const juce::MemoryBlock* restoredChunk);
    void loadInstrumentJob (const LoadRequest& request);
    void applyStateJob (const LoadRequest& request);
    void onInstrumentLoaded (bool succeeded, const juce::String& path);
    void applyPendingSampleRate();
    void flushPendingParameters();
    bool stopRequested() const noexcept { return stopping.load(); }

    // Guards the bookkeeping below; held only to copy or swap it (or to copy the engine's
    // records into a chunk, which keeps loads from replacing them meanwhile).
    mutable std::mutex bookLock;
    juce::Array<juce::File> instrumentFiles;
    juce::HashMap<juce::String, juce::String> instrumentNames;
    juce::String instrumentFolders;
    juce::String currentInstrumentPath;
    int currentProgram = -1;
    juce::String requestedInstrumentPath;
    uint64_t requestSerial = 0;
    // While a load or a restore is pending or running, getStateInformation answers with this
    // chunk: the restored one byte for byte (kept after its load failed, until the next load
    // request), else the one taken when the load started. `chunkOwner` is the request whose
    // end releases it.
    bool chunkFrozen = false;
    juce::MemoryBlock frozenChunk;
    uint64_t chunkOwner = 0;

    // Serialises whole load requests (which may wait up to 1000 ms for a running job).
    std::mutex requestLock;
    std::atomic<bool> loading{false};
    std::atomic<bool> lastLoadSucceeded{true};
    std::atomic<uint64_t> latestLoadSerial{0};
    std::atomic<bool> stopping{false};

    std::atomic<bool> releaseRequested{false};
    std::atomic<float> pendingSampleRate{0.0f};
    std::atomic<bool> fileReadInProgress{false};

    std::atomic<bool> parametersPending{false};
    std::vector<CHLVParameter*> settingsParameters;
    std::vector<CHLVBoolParameter*> switchParameters;
    std::vector<CHLVGroupParameter*> groupParameters;

    CJobThread threadPool;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CHLV)
};
