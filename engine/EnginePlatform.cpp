/*
 * Wraps the POSIX calls the engine needs: opening sample files, the descriptor limit, sleeping,
 * clocks, and finding the module's own path and bundle folder. The millisecond clock goes through
 * an atomic function pointer, so tests can replace it while other threads read it.
 */
#include "EnginePlatform.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

std::FILE* openFileUtf8 (const std::string& utf8Path)
{
    if (utf8Path.empty())
        return nullptr;

    // O_NONBLOCK so that opening a FIFO cannot wait for a writer; the type is checked on the
    // descriptor itself, so nothing can be swapped in between the check and the open.
    const int fd = ::open (utf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return nullptr;
    }

    // Blocking reads are restored once the file is known to be regular, so the stream behaves as a
    // normal one.
    const int flags = ::fcntl (fd, F_GETFL);
    if (flags < 0 || ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        ::close (fd);
        return nullptr;
    }

    // On success the stream owns the descriptor and fclose closes it; on failure the descriptor is
    // closed here.
    std::FILE* stream = ::fdopen (fd, "rb");
    if (stream == nullptr)
        ::close (fd);
    return stream;
}

void setMaxOpenFiles()
{
    constexpr rlim_t wanted = 2048;
    struct rlimit limit {};
    if (::getrlimit (RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted)
        return;

    // A soft limit of 1024 with a hard limit of 4096 becomes 2048; with a hard limit of 1500 it
    // becomes 1500.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min (wanted, limit.rlim_max);
    ::setrlimit (RLIMIT_NOFILE, &limit);
}

void engineSleep()
{
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
}

namespace
{
double monotonicMilliseconds()
{
    using namespace std::chrono;
    return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
}

std::atomic<EngineClock> engineClock { &monotonicMilliseconds };
} // namespace

double engineMilliseconds()
{
    return engineClock.load (std::memory_order_relaxed)();
}

void setEngineClock (EngineClock clock)
{
    engineClock.store (clock != nullptr ? clock : &monotonicMilliseconds, std::memory_order_relaxed);
}

int64_t engineTime()
{
    return static_cast<int64_t> (std::time (nullptr));
}

std::string getModulePath()
{
    Dl_info info {};
    // The address of this very function makes dladdr name the module that contains it.
    if (::dladdr (reinterpret_cast<const void*> (&getModulePath), &info) == 0 || info.dli_fname == nullptr)
        return {};

    std::error_code error;
    const auto resolved = std::filesystem::canonical (info.dli_fname, error);
    return error ? std::string (info.dli_fname) : resolved.string();
}

std::string findEnclosingBundle (const std::string& modulePath)
{
    for (std::filesystem::path folder (modulePath); folder.has_relative_path(); folder = folder.parent_path())
    {
        if (folder.extension() == ".vst3")
            return folder.string();
        // The root is its own parent, so the walk ends there.
        if (folder == folder.parent_path())
            break;
    }
    return {};
}
