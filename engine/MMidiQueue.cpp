#include "MMidiQueue.h"

#include <utility>

MMidiQueue::MMidiQueue()
{
    queued.reserve (kCapacity);
    block.reserve (kCapacity);
}

bool MMidiQueue::push (const MMidiEvent& event) noexcept
{
    const std::lock_guard lock (mutex);
    if (queued.size() >= kCapacity)
        return false;
    queued.push_back (event); // within the reserved capacity: never allocates
    return true;
}

void MMidiQueue::takeQueued() noexcept
{
    const std::lock_guard lock (mutex);
    // Swapping exchanges the two reserved buffers; clearing keeps the capacity.
    std::swap (queued, block);
    queued.clear();
}

size_t MMidiQueue::queuedCount() const
{
    const std::lock_guard lock (mutex);
    return queued.size();
}
