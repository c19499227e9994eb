#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Hands whole values of T from one writer to one reader without locks or waiting, so the
// reader never sees a value half written. The writer fills spare() and publishes it; the
// reader, when it wants the newest value (the audio thread: once per block), calls acquire()
// and then reads current(). Callers serialise their own writers (one writer at a time).
//
//   writer: spare() -> publish()      exchanges spare <-> middle (release)
//   reader: acquire() -> current()    exchanges front <-> middle (acquire) when fresh
template <typename T>
class TripleBuffer
{
public:
    // Writer side.
    T& spare() noexcept { return slots[writeIndex]; }

    void publish() noexcept
    {
        const uint32_t previous = middle.exchange (writeIndex | kFresh, std::memory_order_acq_rel);
        writeIndex = previous & kIndexMask;
    }

    // Reader side. True when a newer value became current.
    bool acquire() noexcept
    {
        if ((middle.load (std::memory_order_relaxed) & kFresh) == 0)
            return false;
        const uint32_t previous = middle.exchange (readIndex, std::memory_order_acq_rel);
        readIndex = previous & kIndexMask;
        return true;
    }

    const T& current() const noexcept { return slots[readIndex]; }
    T& current() noexcept { return slots[readIndex]; }

private:
    static constexpr uint32_t kFresh = 4;
    static constexpr uint32_t kIndexMask = 3;

    std::array<T, 3> slots {};
    uint32_t writeIndex = 0;
    uint32_t readIndex = 1;
    std::atomic<uint32_t> middle { 2 };
};
