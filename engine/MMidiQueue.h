#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "MMidiEvent.h"

// The engine's one channel for MIDI into the audio thread. Producers on any thread append;
// the audio thread, at the first sample of each block, swaps the whole queue into the block's
// event list. Both lists hold kCapacity events from construction on, so neither an append
// nor the swap ever allocates; an append that finds the queue full drops its event.
//
// The mutex is held only for one append or one swap.
class MMidiQueue
{
public:
    static constexpr size_t kCapacity = 16384;

    // Any thread (allocates both lists).
    MMidiQueue();

    MMidiQueue (const MMidiQueue&) = delete;
    MMidiQueue& operator= (const MMidiQueue&) = delete;

    // Any thread. False when the queue was full and the event was dropped.
    bool push (const MMidiEvent& event) noexcept;

    // Audio thread: the queued events become the block's events (in queue order, replacing
    // what the block held) and the queue is left empty.
    void takeQueued() noexcept;

    // Audio thread: the events of the current block.
    std::vector<MMidiEvent>& blockEvents() noexcept { return block; }
    const std::vector<MMidiEvent>& blockEvents() const noexcept { return block; }

    // Any thread: events waiting for the next block.
    size_t queuedCount() const;
    // Any thread: calls visit (const MMidiEvent&) for each event waiting for the next block, in
    // queue order, under the lock (keep it short: producers wait meanwhile).
    template <typename Visitor>
    void visitQueued (Visitor&& visit) const
    {
        const std::lock_guard lock (mutex);
        for (const MMidiEvent& event : queued)
            visit (event);
    }

private:
    mutable std::mutex mutex;
    std::vector<MMidiEvent> queued;
    std::vector<MMidiEvent> block;
};
