#pragma once

#include <atomic>
#include <cstdint>

// Counting semaphore of the loader thread. release() never blocks and never allocates, so
// the audio thread may call it; releases that would raise the count above kMaximum are
// dropped, as the loader only needs to know that work is waiting.
class LoaderSemaphore
{
public:
    static constexpr int32_t kMaximum = 999;

    // Any thread, also the audio thread.
    void release() noexcept
    {
        int32_t current = count.load (std::memory_order_relaxed);
        do
        {
            if (current >= kMaximum)
                return;
        } while (! count.compare_exchange_weak (current, current + 1, std::memory_order_seq_cst,
                                                std::memory_order_relaxed));
        // The futex wake is a system call: skip it while nobody sleeps. A waiter announces
        // itself before its last look at the count, so one of the two always sees the other.
        if (sleepers.load (std::memory_order_seq_cst) > 0)
            count.notify_one();
    }

    // Blocks until the count is above 0, then takes one.
    void acquire() noexcept
    {
        for (;;)
        {
            int32_t current = count.load (std::memory_order_acquire);
            while (current > 0)
                if (count.compare_exchange_weak (current, current - 1, std::memory_order_acquire,
                                                 std::memory_order_relaxed))
                    return;
            sleepers.fetch_add (1, std::memory_order_seq_cst);
            count.wait (0, std::memory_order_seq_cst);
            sleepers.fetch_sub (1, std::memory_order_relaxed);
        }
    }

    // Takes one without waiting; false when the count is 0.
    bool tryAcquire() noexcept
    {
        int32_t current = count.load (std::memory_order_acquire);
        while (current > 0)
            if (count.compare_exchange_weak (current, current - 1, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return true;
        return false;
    }

    // Only while no thread waits (the loader thread's start).
    void reset() noexcept { count.store (0, std::memory_order_relaxed); }

    int32_t getCount() const noexcept { return count.load (std::memory_order_relaxed); }

private:
    std::atomic<int32_t> count { 0 };
    std::atomic<int32_t> sleepers { 0 };
};
