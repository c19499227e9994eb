// Tests that leave a process behind, as a test that forgets a child would. Each prints the
// pid it leaves ("left <pid>").

#include <cstdio>
#include <cstdlib>

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace
{
void announce (pid_t child)
{
    std::printf ("left %d\n", static_cast<int> (child));
    std::fflush (stdout);
}
} // namespace

// A fork that never reaches exec, as a child stuck on a lock that its parent's other thread held.
TEST (Leftover, ForkedChildThatNeverExecs)
{
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        ::alarm (600); // a safety net if nobody reaps it
        for (;;)
            ::pause();
    }
    announce (child);
}

// A program started and never waited for.
TEST (Leftover, SpawnedSleep)
{
    char program[] = "sleep";
    char seconds[] = "600";
    char* arguments[] = {program, seconds, nullptr};
    pid_t child = -1;
    ASSERT_EQ (::posix_spawnp (&child, program, nullptr, nullptr, arguments, environ), 0);
    announce (child);
}

TEST (Leftover, Nothing)
{
    SUCCEED();
}
