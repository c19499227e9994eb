#pragma once

#include <cstdint>

// Counts heap allocations made through any global operator new by the calling thread
// between arm() and disarm(). Linked only into executables that test the audio path:
// AllocationCounter.cpp replaces every global operator new and delete.
class AllocationCounter
{
public:
    static void arm() noexcept;
    // Returns the allocations this thread made since its arm().
    static int64_t disarm() noexcept;
    static bool isArmed() noexcept;
};
