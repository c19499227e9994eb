#pragma once

#include <atomic>
#include <cstdint>

// The bytes one instrument may hold for what its file describes: its zones' whole samples,
// heads and loop crossfade sources, and its groups' zone maps. Many zones may share one small
// embedded sample and each may cover every cell of a map, so a short file could otherwise ask
// for gigabytes. Zones and groups reserve here before they allocate and give the bytes back
// when they free them.
//
// Threads: zones and groups reserve on the loading thread and release while audio processing is
// suspended; tests and the fuzz harness set the limit before a load.
class MSampleMemoryBudget
{
public:
    // The limit starts at defaultLimit().
    MSampleMemoryBudget() noexcept;

    MSampleMemoryBudget (const MSampleMemoryBudget&) = delete;
    MSampleMemoryBudget& operator= (const MSampleMemoryBudget&) = delete;

    // Half the physical memory (1 GiB when the system does not tell).
    static uint64_t defaultLimit() noexcept;

    // A limit below what is already reserved refuses every further reservation.
    void setLimit (uint64_t bytes) noexcept { limit.store (bytes, std::memory_order_relaxed); }
    uint64_t getLimit() const noexcept { return limit.load (std::memory_order_relaxed); }
    uint64_t getUsed() const noexcept { return used.load (std::memory_order_relaxed); }

    // True, with the bytes counted, when they fit; false, with nothing counted, when not.
    bool tryReserve (uint64_t bytes) noexcept;
    // Gives back bytes of an earlier reservation.
    void release (uint64_t bytes) noexcept;

private:
    std::atomic<uint64_t> limit;
    std::atomic<uint64_t> used{0};
};
