#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "AllocationCounter.h"

TEST (AllocationCounter, CountsOnlyTheArmedThreadsAllocations)
{
    std::vector<int> other;
    AllocationCounter::arm();
    std::thread worker ([&other] {
        for (int i = 0; i < 100; ++i)
            other.push_back (i); // another thread's growth does not count
    });
    worker.join();
    const auto whileOtherGrew = AllocationCounter::disarm();

    AllocationCounter::arm();
    std::vector<int> mine;
    for (int i = 0; i < 100; ++i)
        mine.push_back (i);
    const auto whileMineGrew = AllocationCounter::disarm();

    // Starting the worker thread may allocate on this thread; its vector's growth must not count.
    EXPECT_LE (whileOtherGrew, 2);
    EXPECT_GE (whileMineGrew, 7); // capacity doubles 1, 2, 4, ..., 128
    EXPECT_FALSE (AllocationCounter::isArmed());
}

namespace
{
// Keeps the optimiser from eliding a new / delete pair.
template <typename T>
T* escape (T* p)
{
    asm volatile ("" : : "g"(p) : "memory");
    return p;
}
} // namespace

TEST (AllocationCounter, CountsEveryForm)
{
    struct alignas (64) Wide
    {
        char bytes[64];
    };
    AllocationCounter::arm();
    delete escape (new int (1));
    delete[] escape (new int[4]);
    delete escape (new Wide);
    delete[] escape (new Wide[2]);
    ::operator delete (escape (::operator new (8, std::nothrow)), std::nothrow);
    EXPECT_EQ (AllocationCounter::disarm(), 5);
}
