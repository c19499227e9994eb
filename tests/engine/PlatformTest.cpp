/*
 * Checks the platform layer the engine runs on: the loader semaphore's capped count and its
 * wake-up of a blocked waiter, a replaceable millisecond clock, a seeded generator, opening files
 * by UTF-8 path, raising the descriptor limit, and locating the running module and its bundle
 * folder. Each test sets up its own objects or temporary folder. The descriptor test restores the
 * process limit it changed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "EnginePlatform.h"
#include "EngineRandom.h"
#include "LoaderSemaphore.h"
#include "TemporaryFolder.h"

TEST (Platform, SemaphoreDropsReleasesPastItsMaximum)
{
    LoaderSemaphore semaphore;
    // 1200 releases are more than the count can hold, so the extra ones must be dropped rather
    // than kept, leaving exactly 999.
    for (int i = 0; i < 1200; ++i)
        semaphore.release();
    EXPECT_EQ (semaphore.getCount(), 999);
    semaphore.acquire();
    EXPECT_EQ (semaphore.getCount(), 998);
    // Drains the count without blocking, so the final count of 0 shows that tryAcquire stops at
    // empty.
    while (semaphore.tryAcquire())
    {
    }
    EXPECT_EQ (semaphore.getCount(), 0);
}

TEST (Platform, SemaphoreReleaseWakesAWaiter)
{
    LoaderSemaphore semaphore;
    std::atomic<bool> woke { false };
    std::thread waiter ([&] {
        semaphore.acquire();
        woke = true;
    });
    // After 20 ms with a count of 0 the waiter must still be blocked in acquire; the single
    // release then lets it through and is consumed, so the count returns to 0.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (woke);
    semaphore.release();
    waiter.join();
    EXPECT_TRUE (woke);
    EXPECT_EQ (semaphore.getCount(), 0);
}

namespace
{
// A constant clock makes the replacement visible as an exact value.
double fixedClock() { return 1234.5; }
} // namespace

TEST (Platform, ClockIsMonotonicAndReplaceable)
{
    const double first = engineMilliseconds();
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const double second = engineMilliseconds();
    // sleep_for waits at least 5 ms, so requiring 4 ms leaves a margin for rounding in the clock.
    EXPECT_GE (second - first, 4.0);
    EXPECT_GT (first, 0.0);

    setEngineClock (&fixedClock);
    EXPECT_EQ (engineMilliseconds(), 1234.5);
    // Passing nullptr restores the default clock, which must not go back below the reading taken
    // before the swap.
    setEngineClock (nullptr);
    EXPECT_GE (engineMilliseconds(), second);

    EXPECT_GT (engineTime(), 1600000000); // seconds of calendar time, after 2020
}

TEST (Platform, GeneratorStaysInRangeAndRepeatsItsSeed)
{
    // a and b share seed 42 and must match value for value; c, seeded 43, must differ at least
    // once.
    EngineRandom a (42), b (42), c (43);
    bool differs = false;
    int32_t highest = 0;
    for (int i = 0; i < 10000; ++i)
    {
        const int32_t va = a.next();
        ASSERT_GE (va, 0);
        EXPECT_EQ (va, b.next());
        differs = differs || va != c.next();
        highest = std::max (highest, va);
    }
    EXPECT_TRUE (differs);
    EXPECT_GT (highest, 1 << 30); // uses the whole 31-bit range
}

TEST (Platform, OpenFileAcceptsOnlyRegularFiles)
{
    TemporaryFolder folder;
    // A name containing bytes outside ASCII checks that the UTF-8 path reaches the file system
    // unchanged.
    const std::string utf8 = folder.file ("S\xC3\xA4mple \xE2\x99\xAB.wav");
    std::ofstream (utf8) << "data";
    std::string longName = folder.path().string();
    // Each component is 100 characters, so only the total path length grows past 600, not any
    // single name.
    while (longName.size() < 600)
        longName += "/" + std::string (100, 'd');
    std::filesystem::create_directories (std::filesystem::path (longName).parent_path());
    std::ofstream (longName) << "deep";
    const std::string fifo = folder.file ("pipe");
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);

    for (const auto& path : { utf8, longName })
    {
        std::FILE* f = openFileUtf8 (path);
        ASSERT_NE (f, nullptr) << path;
        char text[5] = {};
        EXPECT_EQ (std::fread (text, 1, 4, f), 4u);
        std::fclose (f);
    }

    const auto started = std::chrono::steady_clock::now();
    // An empty path, a directory, a FIFO and a missing file must all give nullptr.
    for (const auto& path : { std::string(), folder.path().string(), fifo, folder.file ("missing.wav") })
        EXPECT_EQ (openFileUtf8 (path), nullptr) << path;
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (1)); // the FIFO never blocks
}

TEST (Platform, OpenFileReachesOffsetsPast4GiB)
{
    TemporaryFolder folder;
    const std::string path = folder.file ("sparse.bin");
    {
        std::FILE* f = std::fopen (path.c_str(), "wb");
        ASSERT_NE (f, nullptr);
        // 5ll << 30 is 5,368,709,120, beyond the 4,294,967,296 a 32-bit offset can reach.
        ASSERT_EQ (::fseeko (f, (5ll << 30), SEEK_SET), 0); // a sparse file: no disk used
        std::fputc ('X', f);
        std::fclose (f);
    }
    std::FILE* f = openFileUtf8 (path);
    ASSERT_NE (f, nullptr);
    ASSERT_EQ (::fseeko (f, (5ll << 30), SEEK_SET), 0);
    EXPECT_EQ (::ftello (f), (5ll << 30));
    EXPECT_EQ (std::fgetc (f), 'X');
    std::fclose (f);
}

TEST (Platform, DescriptorLimitIsRaisedWithinTheHardLimit)
{
    struct rlimit original {};
    ASSERT_EQ (::getrlimit (RLIMIT_NOFILE, &original), 0);

    struct rlimit low = original;
    // Lowers the soft limit to 512, or to the hard limit if that is smaller, so setMaxOpenFiles
    // has room to raise it.
    low.rlim_cur = std::min<rlim_t> (512, original.rlim_max);
    ASSERT_EQ (::setrlimit (RLIMIT_NOFILE, &low), 0);
    setMaxOpenFiles();
    struct rlimit raised {};
    ::getrlimit (RLIMIT_NOFILE, &raised);
    // The target is 2048 capped by the hard limit; for a hard limit of 1024 this gives min(2048,
    // 1024) = 1024, and max with 512 keeps 1024.
    const rlim_t expected = original.rlim_max == RLIM_INFINITY ? 2048 : std::min<rlim_t> (2048, original.rlim_max);
    EXPECT_EQ (raised.rlim_cur, std::max (expected, low.rlim_cur));

    // Only runs where the hard limit allows a soft limit of 4096.
    if (original.rlim_max == RLIM_INFINITY || original.rlim_max > 4096)
    {
        struct rlimit high = original;
        high.rlim_cur = 4096;
        ASSERT_EQ (::setrlimit (RLIMIT_NOFILE, &high), 0);
        setMaxOpenFiles();
        ::getrlimit (RLIMIT_NOFILE, &raised);
        EXPECT_EQ (raised.rlim_cur, 4096u); // never lowered
    }
    ::setrlimit (RLIMIT_NOFILE, &original);
}

TEST (Platform, ModulePathNamesThisBinaryAndBundlesMapToTheirFolder)
{
    char self[4096] = {};
    // The buffer is zeroed and readlink gets one byte less than its size, so the result stays
    // null-terminated.
    const ssize_t length = ::readlink ("/proc/self/exe", self, sizeof (self) - 1);
    ASSERT_GT (length, 0);
    EXPECT_EQ (std::filesystem::canonical (getModulePath()), std::filesystem::canonical (self));

    const std::string bundle = "/home/u/.vst3/Tarnix Orbelline.vst3";
    // The path two folders below the .vst3 folder maps back to that folder; a path with no such
    // folder, or an empty path, gives "".
    EXPECT_EQ (findEnclosingBundle (bundle + "/Contents/x86_64-linux/Tarnix Orbelline.so"), bundle);
    EXPECT_EQ (std::filesystem::path (findEnclosingBundle (bundle + "/Contents/x86_64-linux/Tarnix Orbelline.so")).parent_path(),
               "/home/u/.vst3");
    EXPECT_EQ (findEnclosingBundle ("/usr/lib/plain.so"), "");
    EXPECT_EQ (findEnclosingBundle (""), "");
}
