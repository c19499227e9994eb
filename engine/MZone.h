#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "MSoundFile.h"
#include "MZoneSettings.h"

class MGroup;
class MInstrument;

// One sample region of a group: the zone record, the playback values derived from it, the
// zone's sound file and the sample data it keeps in memory. Fixed by the instrument's active
// settings when the zone is made, the data is either the whole sample (no disk streaming) or a
// head from the zone's `start` (disk streaming), as 16-bit integers or floats.
//
// Threads: made, loaded and clamped on the loading thread while audio processing is suspended,
// and deleted only then (or with the engine). updateCoefficients runs on whatever thread
// changed a group record or the sample rate; getFrame on the audio thread; readLooped on the
// loader thread (stream refills). The derived values are each written with one relaxed store:
// readers on other threads use loadField.
//
// Memory: every allocation of sample data is first reserved in the instrument's
// MSampleMemoryBudget. A refusal leaves the data unallocated and sets `overBudget`; the file
// reader then stops the load.
class MZone
{
public:
    // Loading thread. A zeroed record, no group; copies diskStreaming, use16BitSamples and
    // streamBufferFrames (limited to the voice pool's range) from the owner's active settings,
    // then runs load once. A stream selects embedded data at `offset` (path unused); without
    // one, `path` names a WAV file.
    MZone (MInstrument& owner, const std::string& path, std::FILE* stream, int64_t offset);

    // Suspended: stops every voice of the instrument at once, then frees the sound file, the
    // sample data and its reservation.
    ~MZone();

    MZone (const MZone&) = delete;
    MZone& operator= (const MZone&) = delete;

    // Loading thread. Opens the sample, sets the points from it (and, for a zone that had no
    // sample before, the first-load defaults), reads the whole sample or the head and derives
    // the coefficients. False when the sample does not open, or when its data did not fit the
    // memory budget (then `overBudget` is set and `loaded` stays false).
    bool load (const std::string& path, std::FILE* stream, int64_t offset);

    // Loading thread, after the file reader has replaced the record. Keeps the points inside
    // the sample and in order, ends the loop where it cannot play (see the .cpp), reads the
    // loop crossfade source of a crossfading streaming zone and renews a streaming zone's head
    // from the new `start`. False only when the memory budget refused the source or the head
    // (`overBudget` set); nothing happens for a zone whose sample did not open.
    bool clampPoints();

    // Any thread that changed the group record or the sample rate: re-derives the envelope
    // coefficients, sustain, volume and pan gains from the record, the group (when set) and
    // the instrument's sample rate. Non-finite record values count as 0.
    void updateCoefficients() noexcept;

    // Loader thread (refills) or loading thread (the head). Reads `frames` frames of playback
    // from file frame `position` into `destination` (interleaved with the sample's channel
    // count), going on at `loopStart` after the frame before `loopEnd` and fading the loop's
    // end into the crossfade source. Every frame depends only on its place in the playback,
    // never on where a read began. Frames the sample cannot deliver are zeros. Returns the
    // file frame at which the next read continues; a sample that cannot be reopened leaves
    // `destination` untouched and returns `position`.
    uint64_t readLooped (uint64_t position, int16_t* destination, uint64_t frames);
    uint64_t readLooped (uint64_t position, float* destination, uint64_t frames);

    // Audio thread. One frame of the preload as two floats (16-bit data scaled by 1/32768; a
    // mono frame on both sides). The index is limited to 0 .. the last preloaded frame; for a
    // streaming zone index 0 is the `start` frame. A zone without data gives silence.
    void getFrame (int64_t index, float& left, float& right) const noexcept;

    // Frames of the loop crossfade for a record's `loopCrossfade`: 2 -> 9,600, 3 -> 48,000,
    // any other value -> 4,800 (values below 1 do not crossfade at all).
    static uint32_t crossfadeLengthFor (int32_t loopCrossfade) noexcept;

    // Bytes of the preload that load or clampPoints would allocate for a sample of `frames`
    // frames and `channels` channels: the whole sample, or for a streaming zone at most
    // `bufferFrames` frames from `start` (none when `start` lies past the sample).
    static uint64_t preloadBytesFor (uint64_t frames, int32_t channels, uint64_t start, bool streaming,
                                     bool sixteenBit, int32_t bufferFrames) noexcept;

    // Frames held in the preload (for a streaming zone: the head, at most bufferFrames).
    uint64_t getPreloadFrames() const noexcept { return preloadFrames; }
    // The file frame at which playback continues after the head: where a streaming voice's
    // first refill starts.
    uint64_t getHeadNextFrame() const noexcept { return headNextFrame; }
    // Bytes this zone holds in the instrument's memory budget.
    uint64_t getReservedBytes() const noexcept { return preloadReserved + sourceReserved; }
    int32_t getNumChannels() const noexcept { return mono ? 1 : 2; }

    MZoneSettings settings;
    float attackCoef = 1.0f;
    float decayCoef = 0.0f;
    float releaseCoef = 0.0f;
    float sustainGain = 1.0f;
    float panGainLeft = 1.0f;
    float panGainRight = 1.0f;
    float volumeGain = 1.0f;
    MInstrument* instrument = nullptr;
    MGroup* group = nullptr; // set by MGroup::addZone
    bool loaded = false;
    std::unique_ptr<MSoundFile> soundFile;
    bool mono = false;
    // The sample's rate as it was at load; voices read this, never the sound file, which a
    // refill may reopen (and find rewritten) on the loader thread.
    int32_t sampleRate = 0;
    bool streaming = false;
    bool use16Bit = false;
    int32_t bufferFrames = 0;
    std::unique_ptr<float[]> floatPreload;
    std::unique_ptr<int16_t[]> int16Preload;
    // L x channels floats: the L frames before `loopStart`, only for a streaming zone that
    // loops with a crossfade; empty otherwise.
    std::vector<float> crossfadeSource;
    bool overBudget = false;

private:
    template <typename Sample>
    uint64_t readLoopedInto (uint64_t position, Sample* destination, uint64_t frames);
    template <typename Sample>
    uint64_t readPiece (uint64_t firstFrame, Sample* destination, uint64_t frames, bool fadeLoopEnd);

    bool readWholeSample();
    bool readHead();
    bool readCrossfadeSource();
    bool allocatePreload (uint64_t frames, int32_t channels);
    void freePreload() noexcept;
    void freeCrossfadeSource() noexcept;
    bool reserve (uint64_t bytes) noexcept;
    void unreserve (uint64_t bytes) noexcept;

    uint64_t preloadFrames = 0;
    uint64_t headNextFrame = 0;
    uint64_t preloadReserved = 0; // bytes
    uint64_t sourceReserved = 0;  // bytes
    uint32_t crossfadeFrames = 0; // L of the source held, 0 without one
};
