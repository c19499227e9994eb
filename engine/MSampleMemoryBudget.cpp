/*
 * Keeps the reservation count without a lock: each update retries its compare-exchange until no
 * other thread changed the count in between.
 */
#include "MSampleMemoryBudget.h"

#include <unistd.h>

MSampleMemoryBudget::MSampleMemoryBudget() noexcept : limit (defaultLimit()) {}

uint64_t MSampleMemoryBudget::defaultLimit() noexcept
{
    const long pages = sysconf (_SC_PHYS_PAGES);
    const long pageBytes = sysconf (_SC_PAGESIZE);
    if (pages <= 0 || pageBytes <= 0)
        return uint64_t (1) << 30;
    // 4,194,304 pages of 4,096 bytes (16 GiB) give an 8 GiB limit.
    return uint64_t (pages) * uint64_t (pageBytes) / 2;
}

bool MSampleMemoryBudget::tryReserve (uint64_t bytes) noexcept
{
    uint64_t current = used.load (std::memory_order_relaxed);
    do
    {
        const uint64_t cap = limit.load (std::memory_order_relaxed);
        // Comparing bytes with cap - current keeps the sum from overflowing; a count above a
        // lowered limit refuses everything.
        if (current > cap || bytes > cap - current)
            return false;
    } while (!used.compare_exchange_weak (current, current + bytes, std::memory_order_relaxed));
    return true;
}

void MSampleMemoryBudget::release (uint64_t bytes) noexcept
{
    uint64_t current = used.load (std::memory_order_relaxed);
    // Releasing more than is held clamps the count at 0 rather than wrapping.
    while (!used.compare_exchange_weak (current, bytes > current ? 0 : current - bytes,
                                        std::memory_order_relaxed))
    {
    }
}
