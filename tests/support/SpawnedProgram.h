#pragma once

#include <chrono>
#include <string>
#include <vector>

// Runs a program to its end and keeps what it wrote (standard output and error together).
// It is started with posix_spawn, so the child runs nothing between fork and exec: safe in a
// process with threads under any allocator. (JUCE's ChildProcess builds its argument list in
// the child, which can hang for ever on a sanitizer allocator's lock held by another thread.)
struct SpawnedProgram
{
    // Any thread. `arguments[0]` is looked up on the PATH; `environment` entries
    // ("NAME=value") are added to this process's own. A program still running after `timeout`
    // is killed.
    static SpawnedProgram run (const std::vector<std::string>& arguments,
                               std::chrono::milliseconds timeout,
                               const std::vector<std::string>& environment = {});

    bool started = false;
    bool finished = false; // exited by itself within the timeout
    int exitCode = -1;     // its exit status, or -1 when it did not exit normally
    std::string output;
};
