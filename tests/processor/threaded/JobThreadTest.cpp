// The processor's one-thread job runner: jobs in order and never overlapping, removal of the
// jobs not started, and a destruction that waits for a running job however long it takes
// (the framework's own pool kills a thread that outlives its timeouts).

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CJobThread.h"

using namespace std::chrono_literals;

namespace
{
bool waitFor (const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (1ms);
    }
    return true;
}
} // namespace

TEST (JobThread, RunsJobsOneAtATimeInTheOrderAdded)
{
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    {
        CJobThread jobs;
        for (int i = 0; i < 50; ++i)
            jobs.addJob (
                [&, i]
                {
                    overlaps += running.fetch_add (1) != 0;
                    std::this_thread::sleep_for (100us);
                    {
                        const std::lock_guard<std::mutex> hold (lock);
                        order.push_back (i);
                    }
                    --running;
                });
        ASSERT_TRUE (waitFor ([&] { return jobs.getNumJobs() == 0; }));
    }
    ASSERT_EQ (order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (order[size_t (i)], i);
    EXPECT_EQ (overlaps.load(), 0);
}

TEST (JobThread, RemovingDestroysTheWaitingJobsAndWaitsForTheRunningOne)
{
    CJobThread jobs;
    std::atomic<bool> release{false};
    std::atomic<bool> firstStarted{false};
    std::atomic<bool> firstEnded{false};
    std::atomic<int> laterRan{0};
    const auto witness = std::make_shared<int> (0); // held by the waiting jobs' captures

    jobs.addJob (
        [&]
        {
            firstStarted = true;
            while (!release)
                std::this_thread::sleep_for (1ms);
            firstEnded = true;
        });
    for (int i = 0; i < 3; ++i)
        jobs.addJob ([&, witness] { ++laterRan; });
    ASSERT_TRUE (waitFor ([&] { return firstStarted.load(); }));
    EXPECT_EQ (jobs.getNumJobs(), 4);
    EXPECT_EQ (witness.use_count(), 4);

    // The running job is waited for only as long as asked, and is never stopped.
    EXPECT_FALSE (jobs.removeAllJobs (50));
    EXPECT_EQ (witness.use_count(), 1); // the waiting jobs are gone
    EXPECT_EQ (jobs.getNumJobs(), 1);
    EXPECT_FALSE (firstEnded);

    std::thread releaser (
        [&]
        {
            std::this_thread::sleep_for (100ms);
            release = true;
        });
    EXPECT_TRUE (jobs.removeAllJobs (-1));
    releaser.join();
    EXPECT_TRUE (firstEnded);
    EXPECT_EQ (jobs.getNumJobs(), 0);
    EXPECT_EQ (laterRan.load(), 0);

    // The thread goes on serving jobs added afterwards.
    jobs.addJob ([&] { ++laterRan; });
    EXPECT_TRUE (waitFor ([&] { return laterRan == 1; }));
}

// A job that is still running when the runner goes is waited for, however long it takes (the
// framework's pool kills a thread that outlives its timeouts). The job holds until it is let go,
// and it is let go only once the destructor has returned or has run for a while: a destructor
// that does not wait returns while the job still holds.
TEST (JobThread, DestructionWaitsForARunningJobHoweverLongItTakes)
{
    std::latch started (1);
    std::latch letGo (1);
    std::atomic<bool> ended{false};
    auto jobs = std::make_unique<CJobThread>();
    jobs->addJob (
        [&]
        {
            started.count_down();
            letGo.wait();
            ended = true;
        });
    started.wait();

    std::atomic<bool> destroying{false};
    std::promise<void> returned;
    std::thread releaser (
        [&, whenReturned = returned.get_future()]
        {
            while (!destroying)
                std::this_thread::yield();
            whenReturned.wait_for (200ms);
            letGo.count_down();
        });
    destroying = true;
    jobs.reset();
    const bool endedBeforeReturn = ended;
    returned.set_value();
    releaser.join();
    EXPECT_TRUE (endedBeforeReturn);
}

// Removing from a job itself does not wait for that job (it would wait for ever).
TEST (JobThread, AJobThatRemovesTheJobsDoesNotWaitForItself)
{
    CJobThread jobs;
    std::atomic<bool> done{false};
    std::atomic<bool> laterRan{false};
    jobs.addJob (
        [&]
        {
            jobs.addJob ([&] { laterRan = true; });
            EXPECT_FALSE (jobs.removeAllJobs (-1));
            done = true;
        });
    ASSERT_TRUE (waitFor ([&] { return done.load(); }));
    ASSERT_TRUE (waitFor ([&] { return jobs.getNumJobs() == 0; }));
    EXPECT_FALSE (laterRan);
}
