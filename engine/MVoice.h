#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

class MDSVoice;
class MInstrument;
class MZone;

// Where a voice's run loop reads the sample (the zone's memory, or a stream's ring), as the
// voice supplies it. The loop keeps a cursor in the source's own count (a zone frame, or a
// frame of the ring's current segment) and moves it with the playback position. While the
// cursor lies in [plainLow, plainHigh), the four neighbours of the position are the frames
// cursor - 1 .. cursor + 2 of `frames`, one after another; elsewhere the voice reads them one
// by one (readNeighbours). Before the cursor reaches `advanceLimit`, or the position a loop
// or sample end, the voice moves its source itself (advanceFrames) and supplies it anew.
struct MVoiceFrameSource
{
    const void* frames = nullptr; // int16_t or float samples, interleaved; null: none plain
    bool int16 = false;
    int64_t cursor = 0;
    int64_t plainLow = 0;
    int64_t plainHigh = 0;
    int64_t advanceLimit = std::numeric_limits<int64_t>::max();
};

// What the block renderer knows about pitch at each frame of a run (a stretch of frames
// without MIDI events). Both arrays are never null and hold at least as many values as the
// run has frames. A voice that hands over to a waiting note inside a run starts that note
// with the engine's pitchRatio and LFO output as they stand; the arrays take over from the
// next frame.
struct MVoiceRunInputs
{
    // The engine's pitch-bend ratio at each frame, after that frame's smoothing step.
    const float* pitchRatio = nullptr;
    // semitonesToRatio (LFO output x lfoDepth) at each frame while the LFO's destination is
    // Pitch, 1 otherwise.
    const float* lfoFactor = nullptr;
    // True when the pitch inputs stay as they were before the run: no frame of it had
    // pitchMoving set, and lfoDepth is 0 or the LFO does not reach pitch. Voices then skip
    // the per-frame pitch update (the result would be the same).
    bool pitchSteady = false;
};

// A voice of the pool: the playback state of one note on one zone, which it only points at.
// The sample is held whole in the zone's memory; MDSVoice streams it instead.
//
// Threads: every operation runs on the audio thread (other threads hand voice operations to
// it as requests), except where a line says otherwise. Nothing here allocates, locks or
// touches a file.
//
// Playback order: a voice reads the zone's sample as playback goes, from `start` through
// the loop, so the frame after `loopEnd` - 1 is `loopStart` and, once the loop has wrapped,
// the frame before `loopStart` is `loopEnd` - 1. Before the note's first frame and past the
// sample's last frame the neighbours of the interpolation read 0. Both kinds of voice read
// the same frames at the same positions, so they render the same output bit for bit (loops
// with a crossfade excepted: only streamed data is crossfaded).
class MVoice
{
public:
    // Frames advanced per output frame are kept within 0 .. kMaxRate (NaN counts as 0), so a
    // frame never skips a stream buffer (those hold at least 1,024 frames).
    static constexpr double kMaxRate = 256.0;

    MVoice() = default;
    virtual ~MVoice() = default;

    MVoice (const MVoice&) = delete;
    MVoice& operator= (const MVoice&) = delete;

    // Starts `note` on `zone`. On an idle voice a fresh start; on a playing one a Legato
    // restart: the note glides to its pitch and the envelope goes back into its attack from
    // its level, zone and position staying. A pending (stolen) voice only stores the note as
    // its waiting note, replacing an earlier one, and returns false; so does a null zone.
    // `channelTag` is the MIDI channel + 1, or 0 for any channel.
    virtual bool start (MZone* zone, uint8_t note, uint8_t velocity, uint8_t channelTag) noexcept;

    // One output frame: a run of one frame, the engine's pitch as it stands. Returns whether
    // the voice is playing after the frame; the outputs are left untouched when it was not
    // playing, and hold no frame to mix when it returns false. A stolen voice whose fade ends here hands over
    // to its waiting note: that frame gives 0 and the note begins at its start frame with the next one.
    virtual bool render (float& left, float& right) noexcept;

    // Renders up to `frames` frames into left[0 ..] and right[0 ..] (overwritten, not added)
    // and returns how many frames the voice played: frames from that index on hold nothing
    // to mix, since the voice stopped there (0 for a voice that was not playing). A hand-over
    // to a waiting note does not end the run. The output equals `frames` calls of render,
    // bit for bit, when the engine's pitchRatio, pitchMoving, lfoDepth and LFO output follow
    // `inputs` frame by frame. Call it with runs up to the next event, in frame order.
    int32_t renderRun (float* left, float* right, int32_t frames, const MVoiceRunInputs& inputs) noexcept;

    MZone* getZone() const noexcept { return zone; }
    bool isPlaying() const noexcept { return playing; }
    bool isReleased() const noexcept { return released; }
    bool isPending() const noexcept { return pending; }

    // The release stage, from the envelope's level; nothing when the voice is not playing.
    virtual void release() noexcept;
    // A release with the fixed fast coefficient.
    virtual void fastRelease() noexcept;
    // Ends the voice at once. A stolen voice's waiting note starts now on it.
    virtual void stop() noexcept;
    // Ends the voice at once and drops its waiting note: for silencing (zones about to be
    // freed, the pool rebuilt, stop-all), where a waiting note must not start.
    virtual void silence() noexcept;
    // Marks a playing voice stolen: it fades out fast and then starts the note that `start`
    // stores meanwhile. A voice already pending stays so (the next start replaces its
    // waiting note); an idle voice is left as it is, free to start.
    virtual void steal() noexcept;
    // Drops the waiting note and the pending mark; the fade goes on with the zone's release.
    virtual void clearPending() noexcept;

    uint8_t getNote() const noexcept { return note; }
    uint8_t getChannel() const noexcept { return channel; }
    double getStartTime() const noexcept { return startTime; }
    void setStartTime (double time) noexcept { startTime = time; }
    bool isSustained() const noexcept { return sustained; }
    void setSustained (bool flag) noexcept { sustained = flag; }
    // A pending voice waits with note `n` for channel tag `c` (its tag, or any channel).
    bool pendingMatches (uint8_t n, uint8_t c) const noexcept;

    // The streaming voice, for the loader's refills; null for a voice that holds no buffers.
    // The voice itself never asks.
    virtual MDSVoice* asStreamingVoice() noexcept { return nullptr; }

    // The current playback position: zone frame plus fraction.
    int64_t getFramePosition() const noexcept { return framePosition; }
    double getFraction() const noexcept { return fraction; }

    // Playback state. Written by the operations above; public for the renderer and tests.
    MZone* zone = nullptr;
    bool mono = false;
    bool streaming = false;
    bool use16Bit = false;
    int32_t bufferFrames = 0;
    int32_t quality = 2;
    bool playing = false;
    bool released = false;
    bool inAttack = false;
    bool sustained = false;
    double startTime = 0.0;
    bool pending = false;
    bool fastReleasing = false;
    MZone* pendingZone = nullptr;
    uint8_t pendingNote = 0;
    uint8_t pendingVelocity = 0;
    uint8_t pendingChannel = 0;
    double rate = 1.0;     // frames per output frame, a single-precision value
    double baseRate = 1.0; // without bend, glide and LFO
    uint8_t note = 0;
    uint8_t glideBaseNote = 0;
    uint8_t channel = 0;
    double gainLeft = 0.0;
    double gainRight = 0.0;
    float envelope = 0.0f;
    float velocityGain = 1.0f;
    float glideRatio = 1.0f;
    float glideTarget = 1.0f;
    float glideStep = 0.0f;
    float glideTime = 0.0f;    // ms; 0: no glide
    float previousLeft = 0.0f; // the frame before the current stream buffer
    float previousRight = 0.0f;
    float lfoFactor = 1.0f; // the LFO's pitch factor in the current rate

protected:
    // The playback position and the zone points fixed at a fresh start (the run counts its
    // loop wrap and end ahead from them).
    int64_t framePosition = 0;
    double fraction = 0.0;
    bool wrapped = false;  // the loop has wrapped at least once
    bool advanced = false; // playback has left the first frame
    bool looping = false;
    int64_t startFrame = 0;
    int64_t endFrame = 0;
    int64_t loopStartFrame = 0;
    int64_t loopEndFrame = 0;
    // Counts every start and stop, so a caller can see that the voice changed notes.
    uint32_t noteSerial = 0;

    // Whether zones that keep only their head in memory can play on this voice.
    virtual bool holdsStreamBuffers() const noexcept { return false; }
    // Kind-specific part of a fresh start (the position is already set): a streaming voice
    // resets its ring and asks for its first buffers.
    virtual void beginStream() noexcept {}
    // Kind-specific part of stop and silence: a streaming voice drops its requests.
    virtual void endStream() noexcept {}
    // Advances the playback position by whole frames (loop wrap included; a streaming voice
    // also moves its ring).
    virtual void advanceFrames (int64_t frames) noexcept;
    // The frame source at the current position (see MVoiceFrameSource): the zone's memory.
    virtual MVoiceFrameSource frameSource() const noexcept;
    // The four neighbours of the current position, in playback order: x[0 .. 3] left and
    // x[4 .. 7] right. The frame before the note's first is 0 until playback has advanced.
    virtual void readNeighbours (float* x) noexcept;
    // The end of a run that played on: a streaming voice tells the loader its rate.
    virtual void runFinished() noexcept {}
    // One frame of the zone's memory (0 outside it).
    void readMemoryFrame (int64_t index, float& left, float& right) const noexcept;

    static float finiteOrZero (float value) noexcept;
    // The LFO's pitch factor the engine offers now.
    static float lfoPitchFactor (MInstrument& engine) noexcept;
    void updatePitch (float pitchRatio, float lfo) noexcept
    {
        const float product = float (baseRate) * pitchRatio * glideRatio * lfo;
        lfoFactor = lfo;
        // NaN fails the comparison and becomes 0.
        rate = product > 0.0f ? std::min (double (product), kMaxRate) : 0.0;
    }
    bool endAndHandOver (bool keepWaitingNote) noexcept;
    int64_t nextInPlayback (int64_t frame) const noexcept;
    int64_t previousInPlayback (int64_t frame) const noexcept;

private:
    template <typename Kernel, typename Sample, int Channels>
    int32_t runLoop (const MVoiceFrameSource& source, float* left, float* right, int32_t frames,
                     const MVoiceRunInputs& inputs) noexcept;
};
