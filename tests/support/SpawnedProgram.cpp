/*
 * Runs one program to its end with posix_spawnp and collects what it writes. The child's standard
 * output and error both go into one pipe. The parent drains that pipe with poll until it reports
 * end of file or the deadline passes. The child is then killed if it is late and reaped with
 * waitpid, and the result records whether it started, whether it finished in time and its exit
 * code.
 */
#include "SpawnedProgram.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// Builds a null-terminated argv or envp array over the strings' own buffers, so the pointers stay
// valid only while the vector is neither changed nor destroyed; run keeps its copies alive for the
// whole spawn.
std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& string : strings)
        pointers.push_back (string.data());
    pointers.push_back (nullptr);
    return pointers;
}
} // namespace

SpawnedProgram SpawnedProgram::run (const std::vector<std::string>& arguments,
                                    std::chrono::milliseconds timeout,
                                    const std::vector<std::string>& environment)
{
    SpawnedProgram result;
    if (arguments.empty())
        return result;

    std::vector<std::string> argumentCopies = arguments;
    std::vector<std::string> environmentCopies;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environmentCopies.emplace_back (*entry);
    environmentCopies.insert (environmentCopies.end(), environment.begin(), environment.end());
    const std::vector<char*> argv = pointersTo (argumentCopies);
    const std::vector<char*> envp = pointersTo (environmentCopies);

    int pipeEnds[2];
    // O_CLOEXEC keeps both pipe ends out of the spawned program; dup2 onto standard output and
    // error clears that flag on the new descriptors, so the child keeps only those two.
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return result;

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);
    ::posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    pid_t child = -1;
    const int spawned = ::posix_spawnp (&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);
    if (spawned != 0)
    {
        ::close (pipeEnds[0]);
        return result;
    }
    result.started = true;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            timedOut = true;
            break;
        }
        pollfd readable{pipeEnds[0], POLLIN, 0};
        const int ready = ::poll (&readable, 1, static_cast<int> (left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char chunk[4096];
        const ssize_t got = ::read (pipeEnds[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // every writer closed its end
        result.output.append (chunk, static_cast<size_t> (got));
    }
    ::close (pipeEnds[0]);

    // A child killed here ends by a signal, so WIFEXITED is false and exitCode becomes -1.
    if (timedOut)
        ::kill (child, SIGKILL);
    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }
    result.finished = !timedOut && WIFEXITED (status);
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return result;
}
