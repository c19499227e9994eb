// tools/phase-guard.sh, which runs each phase of the test run: a phase that leaves a process
// behind fails, names the test that started it and takes the process down; a clean phase
// passes with its own status.

#include <filesystem>
#include <fstream>
#include <string>

#include <signal.h>

#include <gtest/gtest.h>

#include "SpawnedProgram.h"

using namespace std::chrono_literals;

namespace
{
SpawnedProgram guard (const std::string& phase, std::vector<std::string> command)
{
    command.insert (command.begin(), {"bash", ORBELLINE_PHASE_GUARD, phase});
    // Leftovers are looked for at once: a second of grace instead of the run's ten.
    return SpawnedProgram::run (command, 120s, {"ORBELLINE_PHASE_GRACE=1"});
}

// The pids a probe announced ("left <pid>").
std::vector<pid_t> announcedPids (const std::string& output)
{
    std::vector<pid_t> pids;
    for (size_t at = output.find ("left "); at != std::string::npos; at = output.find ("left ", at + 1))
        if (at == 0 || output[at - 1] == '\n')
            pids.push_back (static_cast<pid_t> (std::stol (output.substr (at + 5))));
    return pids;
}

// Gone, or a zombie that nobody has reaped yet.
bool isGone (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    if (!std::getline (stat, line))
        return true;
    const size_t end = line.rfind (") ");
    return end != std::string::npos && line.compare (end + 2, 1, "Z") == 0;
}
} // namespace

TEST (PhaseGuard, ACleanPhasePassesWithItsOwnStatus)
{
    const SpawnedProgram passed = guard ("clean", {"true"});
    EXPECT_TRUE (passed.finished);
    EXPECT_EQ (passed.exitCode, 0) << passed.output;
    EXPECT_EQ (passed.output.find ("left"), std::string::npos) << passed.output;

    const SpawnedProgram failed = guard ("failing", {"sh", "-c", "exit 3"});
    EXPECT_EQ (failed.exitCode, 3) << failed.output;

    const SpawnedProgram probe = guard ("probe", {ORBELLINE_LEFTOVER_PROBE, "--gtest_filter=Leftover.Nothing"});
    EXPECT_EQ (probe.exitCode, 0) << probe.output;
}

TEST (PhaseGuard, ATestThatLeavesAProcessBehindFailsTheRunWithItsName)
{
    for (const std::string test : {"Leftover.ForkedChildThatNeverExecs", "Leftover.SpawnedSleep"})
    {
        SCOPED_TRACE (test);
        const SpawnedProgram run = guard ("probe", {ORBELLINE_LEFTOVER_PROBE, "--gtest_filter=" + test});
        ASSERT_TRUE (run.finished) << run.output;
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_NE (run.output.find ("started by test: " + test), std::string::npos) << run.output;
        EXPECT_NE (run.output.find ("FAILED: processes left behind by " + test), std::string::npos)
            << run.output;

        const std::vector<pid_t> left = announcedPids (run.output);
        ASSERT_EQ (left.size(), 1u) << run.output;
        EXPECT_NE (run.output.find ("--- pid " + std::to_string (left[0])), std::string::npos) << run.output;
        EXPECT_TRUE (isGone (left[0]));
        ::kill (left[0], SIGKILL); // in case it was not
    }
}

// A process is the phase's by either mark: one that left the phase's session (as xvfb-run's
// server or a test's own session may) by the token it inherited, and one that stayed in the
// session by the session alone, even without the token (a program that clears its
// environment for what it starts).
TEST (PhaseGuard, AProcessIsFoundByItsSessionOrByItsToken)
{
    for (const std::string started : {"setsid sleep 600", "env -u ORBELLINE_PHASE sleep 600"})
    {
        SCOPED_TRACE (started);
        const SpawnedProgram run = guard ("leftover", {"sh", "-c", started + " & echo \"left $!\"; sleep 0.2"});
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_NE (run.output.find ("sleep 600"), std::string::npos) << run.output;
        const std::vector<pid_t> left = announcedPids (run.output);
        EXPECT_EQ (left.size(), 1u) << run.output;
        for (const pid_t pid : left)
        {
            EXPECT_TRUE (isGone (pid));
            ::kill (pid, SIGKILL);
        }
    }
}
