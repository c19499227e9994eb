// What the audio thread pays to wake the loader: a semaphore release with no waiter against
// an uncontended mutex lock and unlock. Target: the release at most 2x the mutex.

#include <benchmark/benchmark.h>

#include <mutex>

#include "LoaderSemaphore.h"

static void BM_SemaphoreRelease (benchmark::State& state)
{
    LoaderSemaphore semaphore;
    for (auto _ : state)
    {
        semaphore.release();
        // Keep the count below the maximum so every release does the full work.
        if (semaphore.getCount() >= 900)
            semaphore.reset();
    }
}

static void BM_MutexLockUnlock (benchmark::State& state)
{
    std::mutex mutex;
    for (auto _ : state)
    {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
}

BENCHMARK (BM_SemaphoreRelease);
BENCHMARK (BM_MutexLockUnlock);
