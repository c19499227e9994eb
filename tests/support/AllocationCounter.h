#pragma once

#include <cstdint>

// Counts heap allocations made by the calling thread between arm() and disarm(), through any
// global operator new or the C allocator (malloc, calloc, realloc, the aligned forms). Linked
// only into executables that test the audio path: AllocationCounter.cpp replaces every global
// operator new and delete, and counts the C allocator's calls (through the sanitizer's hook in
// a sanitizer build).
class AllocationCounter
{
public:
    static void arm() noexcept;
    // Returns the allocations this thread made since its arm().
    static int64_t disarm() noexcept;
    static bool isArmed() noexcept;
};
