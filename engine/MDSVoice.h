#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "MVoice.h"

class MStreamService;

// A streaming voice: plays its zone's head (the first frames of playback, held by the zone),
// then its two stream buffers in turn, which the engine's loader thread refills from disk.
//
// The ring, in playback frames since the note began:
//
//   | head (H frames) | block 0 -> buffer 0 | block 1 -> buffer 1 | block 2 -> buffer 0 | ...
//
// Blocks hold N frames each. A fresh start asks for blocks 0 and 1; leaving block k asks for
// block k + 2 in the buffer just left. The voice keeps only (block, index within it), so the
// ring never grows.
//
// Between the threads (no lock on the audio thread):
// - Requests: a fresh start and every stop bump the note's generation. The audio thread
//   publishes "generation g wants blocks 0 .. K-1" with one release store (the zone with it);
//   the loader serves the blocks in order, from where the zone's head ended, each continuing
//   where the previous one stopped. Requests of an older generation are dropped.
// - Buffers: once it has written block k of generation g into buffer k mod 2, the loader
//   publishes "buffer b holds block k of generation g" with a release store; the voice reads
//   a buffer only after an acquire load shows the block it wants. The loader writes a buffer
//   only for a block the voice asked for after leaving that buffer, so it never writes one
//   the voice is reading.
// - Underrun: a block not there when needed plays as silence while the ring keeps time;
//   reading resumes when the block arrives. Each such block is counted once.
class MDSVoice : public MVoice
{
public:
    // Allocates two zeroed buffers of frames x 2 channels; throws std::bad_alloc.
    MDSVoice (int32_t framesPerBuffer, bool sixteenBitSamples);
    ~MDSVoice() override;

    // Suspended (the pool rebuilt in the same shape): a new voice on the stream buffers of
    // `previous`, which gives them up and is to be destroyed. No buffer is allocated, and
    // nothing of the old voice carries over but the buffers' bytes, which no note reads
    // before the loader has written them for it. Throws std::bad_alloc.
    static std::unique_ptr<MDSVoice> takingBuffersOf (MDSVoice& previous);

    // Bytes of both stream buffers of one voice.
    static uint64_t bufferBytesFor (int32_t framesPerBuffer, bool sixteenBitSamples) noexcept;

    int32_t getStreamBufferFrames() const noexcept { return streamBufferFrames; }
    bool uses16BitSamples() const noexcept { return bufferIs16Bit; }
    const void* getStreamBuffer (int index) const noexcept { return streamBuffers[index & 1].get(); }

    bool start (MZone* zone, uint8_t note, uint8_t velocity, uint8_t channelTag) noexcept override;
    MDSVoice* asStreamingVoice() noexcept override { return this; }

    // Loader thread, under the engine's structure lock.
    // True when a block is asked for and not yet served.
    bool hasRefillWork() const noexcept;
    // Output frames, roughly, until the next block to serve is needed (smaller is sooner).
    double refillDeadline() const noexcept;
    // Reads the next block asked for into its buffer and publishes it. False when there was
    // nothing to serve.
    bool serveRefill() noexcept;

    // Audio thread, between blocks (offline renders): the stream buffers that hold the ring's
    // next `frames` frames from the position, and the interpolation's neighbours after them,
    // are ready, as far as the voice has asked for them (it asks for later ones as it plays).
    bool ringReadyFor (int64_t frames) const noexcept;
    // Audio thread, offline renders only: while set, a block this voice asked for and finds
    // not yet served is waited for through `waiter` instead of played as silence.
    void setOfflineWaiter (MStreamService* waiter) noexcept { offlineWaiter = waiter; }

    // Any thread.
    // A block asked for by the current note is not served yet.
    bool isRefillOutstanding() const noexcept;
    // Blocks found missing when needed, since construction.
    uint64_t getUnderrunCount() const noexcept { return underruns.load (std::memory_order_relaxed); }

protected:
    bool holdsStreamBuffers() const noexcept override { return true; }
    void beginStream() noexcept override;
    void endStream() noexcept override;
    void advanceFrames (int64_t frames) noexcept override;
    // A streamed note: the ring's current segment (the head, or a block once it is there).
    MVoiceFrameSource frameSource() const noexcept override;
    void readNeighbours (float* x) noexcept override;
    void runFinished() noexcept override;

private:
    struct FreeDeleter
    {
        void operator() (void* p) const noexcept { std::free (p); }
    };

    struct TakeBuffers
    {
    };
    MDSVoice (MDSVoice& previous, TakeBuffers) noexcept;

    static uint64_t word (uint32_t generation, uint32_t count) noexcept
    {
        return (uint64_t (generation) << 32) | count;
    }

    // Audio thread.
    void publishRequest() noexcept;
    bool blockReady (int64_t block) const noexcept;
    // blockReady, or offline, once the loader has served it.
    bool blockReadyOrAwaited (int64_t block) const noexcept;
    void noteUnderrun (int64_t block) noexcept;
    int64_t segmentFrames() const noexcept { return ringBlock < 0 ? headFrames : streamBufferFrames; }
    // Frame `index` of the head (block -1) or of block `block`; 0 where there is none.
    void ringFrame (int64_t block, int64_t index, float& left, float& right) noexcept;
    void crossSegment() noexcept;

    // Loader thread.
    void fillBlock (uint32_t block) noexcept;

    const int32_t streamBufferFrames; // N
    const bool bufferIs16Bit;
    // calloc: large zeroed buffers come as untouched pages, cheap to build.
    std::unique_ptr<void, FreeDeleter> streamBuffers[2];

    // Audio thread only.
    bool streamed = false;   // this note streams (else it plays the zone's memory)
    uint32_t generation = 0; // 0 is never a note's
    uint32_t blocksRequested = 0;
    int64_t headFrames = 0;
    int64_t ringBlock = -1; // -1: the head
    int64_t ringIndex = 0;
    int64_t lastUnderrunBlock = -2;
    MStreamService* offlineWaiter = nullptr;

    // Audio thread -> loader.
    std::atomic<uint64_t> requestWord{0}; // generation, blocks asked for
    std::atomic<MZone*> requestZone{nullptr};
    std::atomic<int64_t> playingBlock{-1};
    std::atomic<float> playingRate{1.0f};
    // Loader -> audio thread and observers.
    std::atomic<uint64_t> bufferTags[2]{{0}, {0}}; // generation, block
    std::atomic<uint64_t> servedWord{0};           // generation, blocks served
    std::atomic<uint64_t> underruns{0};

    // Loader thread only.
    uint32_t loaderGeneration = 0;
    uint32_t loaderNextBlock = 0;
    uint64_t loaderNextFrame = 0;
    MZone* loaderZone = nullptr;
    bool loaderEnded = false; // the sample can no longer be read as it was at load
};
