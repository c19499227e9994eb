/*
 * Runs queued jobs one at a time on a thread it starts itself. addJob appends to `waiting` and
 * wakes run(), which takes the front job, sets jobRunning and calls the job with the lock
 * released. removeAllJobs and the destructor empty the queue and wait on the same condition
 * variable for jobRunning to clear. `waiting`, jobRunning and quitting are all guarded by `lock`,
 * and every change is announced through `changed`.
 */
#include "CJobThread.h"

#include <chrono>

#include <juce_core/juce_core.h>

CJobThread::CJobThread()
{
    // The thread is started in the body, so the mutex, the condition variable and the flags
    // already exist when run() first takes the lock.
    thread = std::thread ([this] { run(); });
}

CJobThread::~CJobThread()
{
    removeAllJobs (-1);
    {
        const std::lock_guard<std::mutex> hold (lock);
        quitting = true;
    }
    changed.notify_all();
    thread.join();
}

void CJobThread::addJob (std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        waiting.push_back (std::move (job));
    }
    changed.notify_all();
}

bool CJobThread::removeAllJobs (int timeoutMs)
{
    std::deque<std::function<void()>> removed;
    std::unique_lock<std::mutex> hold (lock);
    // Swapping under the lock empties the queue in one step, so run() cannot take any of these
    // jobs afterwards.
    removed.swap (waiting);
    // On this early return `hold` is destroyed before `removed`, so the removed jobs are still
    // destroyed outside the lock.
    if (std::this_thread::get_id() == thread.get_id())
        return false; // the running job is the caller

    const auto done = [this] { return !jobRunning; };
    bool ended = true;
    if (timeoutMs < 0)
        changed.wait (hold, done);
    else
        ended = changed.wait_for (hold, std::chrono::milliseconds (timeoutMs), done);
    hold.unlock();
    // The jobs' captures go outside the lock: they may be anything.
    removed.clear();
    return ended;
}

int CJobThread::getNumJobs() const
{
    const std::lock_guard<std::mutex> hold (lock);
    // For example, two queued jobs and one running job give 3.
    return static_cast<int> (waiting.size()) + (jobRunning ? 1 : 0);
}

void CJobThread::run()
{
    juce::Thread::setCurrentThreadName ("Pool");
    std::unique_lock<std::mutex> hold (lock);
    for (;;)
    {
        changed.wait (hold, [this] { return quitting || !waiting.empty(); });
        if (quitting)
            return;
        std::function<void()> job = std::move (waiting.front());
        waiting.pop_front();
        jobRunning = true;
        hold.unlock();
        // The job runs unlocked, so it can call addJob, getNumJobs or removeAllJobs without
        // deadlocking.
        job();
        // The job's captures are destroyed before jobRunning clears, so a waiter that sees it
        // clear knows they are gone.
        job = nullptr;
        hold.lock();
        jobRunning = false;
        changed.notify_all();
    }
}
