#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs jobs one at a time, in the order they were added, on one thread of its own ("Pool").
// It does what a juce::ThreadPool of one thread does for the processor, but it never kills
// its thread: the framework's pool gives an idle thread half a second to end before it kills
// it, and a machine busy enough (a host rendering, a test run) gets there; a killed thread
// takes the locks it held with it and leaves its objects half destroyed.
class CJobThread
{
public:
    CJobThread();
    // Removes the jobs not started, waits for a running one to end and joins the thread.
    ~CJobThread();

    // Any thread.
    void addJob (std::function<void()> job);
    // Any thread: destroys the jobs not started, then waits up to `timeoutMs` (-1: for as long
    // as it takes) for a running job to end, which is never stopped. From a job itself, it
    // does not wait for that job. True when no job runs any more.
    bool removeAllJobs (int timeoutMs);
    // Any thread: the jobs waiting or running.
    int getNumJobs() const;

private:
    void run();

    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> waiting;
    bool jobRunning = false;
    bool quitting = false;
    std::thread thread;
};
