#pragma once

#include <chrono>
#include <filesystem>
#include <utility>

#include "HostedPlugin.h"

// What the process holds that an instance, an editor or a load must give back: threads and
// open file descriptors, counted in /proc. Test code only.
inline int countEntries (const char* folder)
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator (folder))
        ++n;
    return n;
}

inline int threadCount()
{
    return countEntries ("/proc/self/task");
}

inline int openFileCount()
{
    return countEntries ("/proc/self/fd");
}

// Waits until the thread count holds still (threads end a moment after their joins return);
// the count then.
inline int settledThreadCount()
{
    int previous = -1;
    HostedPlugin::waitUntil (
        [&]
        {
            const int now = std::exchange (previous, threadCount());
            return now == previous;
        },
        std::chrono::seconds (2), std::chrono::milliseconds (50));
    return threadCount();
}
