#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class MDSVoice;
class MInstrument;
class MVoice;

// The loader thread's work for one engine: refills of its streaming voices' buffers.
//
// Offline renders do not take turns with the loader: before each block they wait only for the
// buffers that block may read (waitForBlockBuffers), while the loader refills the rest beside
// the renderer.
//
// Each pass takes the engine's structure lock with a try-lock, so a load (which holds it
// while it rebuilds zones and voices) is skipped instead of waited out: the loader serves
// every other engine meanwhile and retries this one within a millisecond. Under the lock
// it serves every outstanding request, the block needed soonest first (requests of one
// voice stay in order), until none is left.
class MStreamService
{
public:
    explicit MStreamService (MInstrument& owner) : engine (owner) {}

    MStreamService (const MStreamService&) = delete;
    MStreamService& operator= (const MStreamService&) = delete;

    // Loader thread (MInstrument::threadWork).
    void threadWork();

    // Any thread; only while the voice pool is not being rebuilt (tests, benchmarks, the
    // render tool). Blocks that voices found missing when they needed them.
    uint64_t getUnderrunCount() const noexcept;
    // A playing note has asked for a block that the loader has not yet delivered.
    bool isRefillOutstanding() const noexcept;

    // Offline renders, on the audio thread before a block of `frames` frames, its events
    // queued: waits until every streaming voice has the stream buffers it may read in that
    // block, as far as it has asked for them; a block whose buffers are ready returns at once.
    // False when `deadline` came first. Buffers a block asks for within itself (a note that
    // plays past its head in its first block, more than a whole buffer in one block) are
    // waited for where they are read, while an OfflineBlock is in scope.
    bool waitForBlockBuffers (int32_t frames, std::chrono::steady_clock::time_point deadline);
    // Waits (offline, before a block or within it) for buffers found not ready (tests, benchmarks).
    uint64_t getBlockWaitCount() const noexcept { return blockWaits.load (std::memory_order_relaxed); }

    // Audio thread, around an offline renderBlock: streaming voices wait, until `deadline`,
    // for the buffers they asked for and find not yet served, instead of playing silence.
    // Real-time blocks never have one in scope.
    class OfflineBlock
    {
    public:
        OfflineBlock (MStreamService& service, std::chrono::steady_clock::time_point deadline) noexcept;
        ~OfflineBlock();
        OfflineBlock (const OfflineBlock&) = delete;
        OfflineBlock& operator= (const OfflineBlock&) = delete;

    private:
        MStreamService& service;
    };

    // Audio thread, from a streaming voice within an OfflineBlock: waits until `ready` holds
    // (re-checked after each refill served) or the block's deadline passes.
    template <typename Predicate>
    bool awaitServed (Predicate ready) noexcept
    {
        return waitUntilServed (ready, offlineDeadline);
    }

    // What the engine may do to its voices' rates over the next block, from its state and the
    // events queued for it.
    struct BlockOutlook
    {
        int32_t frames = 0;
        // The sum over the block's frames of the largest pitch ratio each may have: the ratio
        // moves at most 0.01 a frame, toward a bend within the widest range.
        double pitchSum = 0.0;
        // The largest pitch factor of the LFO, whichever destination it has now, at the depth
        // it has or any within 0 .. 1.
        double lfoFactor = 1.0;
        // Note-ons that may glide playing voices (legato), up to note 127.
        bool legatoNotes = false;
    };
    // Audio thread, before a block of `frames` frames, its events queued.
    BlockOutlook outlookOfNextBlock (int32_t frames) const;
    // Audio thread: at least the sample frames `voice` advances in the block of `outlook`.
    static int64_t reachableFrames (const MVoice& voice, const BlockOutlook& outlook) noexcept;

    // Refills served per pass before the loader lets other engines in (then it comes back).
    static constexpr int kRefillsPerVoicePerPass = 8;

private:
    struct Candidate
    {
        MDSVoice* voice;
        double deadline;
    };

    bool blockBuffersReady (const BlockOutlook& outlook) const noexcept;
    void notifyServed();
    void setOfflineWaiters (MStreamService* waiter) noexcept;

    // Counts one wait, then sleeps until `ready` holds (re-checked after each refill served)
    // or `deadline` passes.
    template <typename Predicate>
    bool waitUntilServed (Predicate ready, std::chrono::steady_clock::time_point deadline) noexcept
    {
        blockWaits.fetch_add (1, std::memory_order_relaxed);
        std::unique_lock lock (servedMutex);
        while (!ready())
        {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return false;
            // Woken by each refill served; the timeout only bounds a wake-up that never comes.
            served.wait_until (lock, std::min (deadline, now + std::chrono::milliseconds (5)));
        }
        return true;
    }

    MInstrument& engine;
    std::vector<Candidate> candidates; // loader thread only
    // The loader tells a waiting offline render of every refill it served.
    std::mutex servedMutex;
    std::condition_variable served;
    std::atomic<uint64_t> blockWaits{0};
    std::chrono::steady_clock::time_point offlineDeadline{}; // audio thread only
};
