/*
 * Exercises the shared loader thread through its singleton. Engines (MInstrument) and the light
 * CountingClient register when built and unregister when destroyed, and getInstanceCount and
 * getRunningThreadCount show that the thread runs while any client exists and is joined when the
 * last one goes. Each signalLoaderThread call is expected to give every registered client exactly
 * one threadWork call. Latches hold a client inside threadWork, so the tests can check that
 * unregistering waits for that call, that registering does not, and that later clients are still
 * served. SetUp and TearDown require no instances and no running thread, so every test must
 * destroy all it creates.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "LoaderThread.h"
#include "MInstrument.h"

using namespace std::chrono_literals;

namespace
{
// All tests share one process-wide instance, which is why SetUp insists that the previous test
// left nothing behind.
LoaderThread& loader() { return LoaderThread::instance(); }

// A light client registered through the same steps as an engine.
class CountingClient : public HLXThreadClient
{
public:
    // Registration is tied to lifetime, so resetting a unique_ptr is how the tests unregister a
    // client.
    CountingClient() { registerThreadClient (this); }
    ~CountingClient() { unregisterThreadClient (this); }
    // Counts before running onWork, so a test blocked in onWork already sees calls raised for the
    // pass it is held in.
    void threadWork() override
    {
        ++calls;
        if (onWork)
            onWork();
    }
    // Atomic because the loader thread writes it while the test thread polls it.
    std::atomic<int> calls { 0 };
    // Plain std::function read on the loader thread: tests set it before the signal that reaches
    // it, and clear it only once the awaited pass is over.
    std::function<void()> onWork;
};

// Polls every millisecond until the predicate holds, returning false once the limit has passed;
// with the 5 s default that is at most about 5,000 checks.
template <typename Predicate>
bool eventually (Predicate predicate, std::chrono::milliseconds limit = 5s)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (! predicate())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for (1ms);
    }
    return true;
}

class LoaderThreadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // ASSERT in SetUp stops the test when an earlier test leaked a client or left the thread
        // running.
        ASSERT_EQ (loader().getInstanceCount(), 0);
        ASSERT_EQ (loader().getRunningThreadCount(), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ (loader().getInstanceCount(), 0);
        // Polled rather than checked once, so a thread still finishing its exit does not fail the
        // test.
        EXPECT_TRUE (eventually ([] { return loader().getRunningThreadCount() == 0; }));
    }
};
} // namespace

TEST_F (LoaderThreadTest, FirstEngineStartsTheThreadAndTheLastStopsIt)
{
    auto first = std::make_unique<MInstrument>();
    // Starting the thread is asynchronous, so the count is polled; later checks are exact because
    // a stop is joined before reset returns.
    EXPECT_TRUE (eventually ([] { return loader().getRunningThreadCount() == 1; }));
    auto second = std::make_unique<MInstrument>();
    EXPECT_EQ (loader().getInstanceCount(), 2);
    first.reset();
    EXPECT_EQ (loader().getRunningThreadCount(), 1);
    second.reset();
    EXPECT_EQ (loader().getRunningThreadCount(), 0); // joined, not abandoned
    auto third = std::make_unique<MInstrument>();
    EXPECT_TRUE (eventually ([] { return loader().getRunningThreadCount() == 1; }));
}

TEST_F (LoaderThreadTest, EveryReleaseBuysExactlyOnePass)
{
    CountingClient a, b;
    // Registration alone must not run a pass; the wait gives a stray call time to show.
    std::this_thread::sleep_for (30ms);
    EXPECT_EQ (a.calls, 0); // no release, no call

    // Three releases must give three passes, no more: the later sleep checks that no fourth call
    // comes.
    signalLoaderThread();
    signalLoaderThread();
    signalLoaderThread();
    EXPECT_TRUE (eventually ([&] { return a.calls == 3 && b.calls == 3; }));
    std::this_thread::sleep_for (30ms);
    EXPECT_EQ (a.calls, 3);
    EXPECT_EQ (b.calls, 3);
}

TEST_F (LoaderThreadTest, AnUnregisteredClientIsNeverCalledAgain)
{
    CountingClient staying;
    auto leaving = std::make_unique<CountingClient>();
    leaving.reset();
    signalLoaderThread();
    EXPECT_TRUE (eventually ([&] { return staying.calls == 1; }));
    // 'leaving' is gone; ASan would report a call into it.
}

TEST_F (LoaderThreadTest, UnregistrationWaitsForARunningCall)
{
    std::latch release (1);
    auto blocking = std::make_unique<CountingClient>();
    // Keeps the loader inside this client's threadWork until the latch is counted down.
    blocking->onWork = [&release] { release.wait(); };
    signalLoaderThread();
    ASSERT_TRUE (eventually ([&] { return blocking->calls == 1; }));

    // Registration does not wait for the pass.
    auto joining = std::async (std::launch::async, [] { return std::make_unique<CountingClient>(); });
    ASSERT_EQ (joining.wait_for (2s), std::future_status::ready);
    auto joined = joining.get();

    auto leaving = std::async (std::launch::async, [&blocking] { blocking.reset(); });
    // 50 ms without finishing shows that the destructor is blocked on the running call.
    EXPECT_EQ (leaving.wait_for (50ms), std::future_status::timeout); // still inside threadWork
    release.count_down();
    ASSERT_EQ (leaving.wait_for (2s), std::future_status::ready);
    leaving.get();

    signalLoaderThread();
    // A client that registered during the held pass is called on a later pass.
    EXPECT_TRUE (eventually ([&] { return joined->calls >= 1; }));
}

TEST_F (LoaderThreadTest, RemovingAnEarlierClientMidPassStillCallsTheLaterOnes)
{
    std::latch release (1);
    auto a = std::make_unique<CountingClient>();
    CountingClient b;
    CountingClient c;
    // The test expects a to have been called before b blocks and c only after b returns.
    b.onWork = [&release] { release.wait(); };

    signalLoaderThread();
    ASSERT_TRUE (eventually ([&] { return b.calls == 1; }));
    EXPECT_EQ (a->calls, 1);
    // a is not inside threadWork, so unregistering it need not wait, even though the pass is still
    // running.
    a.reset(); // not being called: returns at once
    release.count_down();
    EXPECT_TRUE (eventually ([&] { return c.calls == 1; }));
    b.onWork = nullptr;
}

TEST_F (LoaderThreadTest, LastEngineGoingWhileAFirstComesNeverOverlapsStopAndStart)
{
    for (int round = 0; round < 200; ++round)
    {
        auto last = std::make_unique<CountingClient>();
        // A count of two makes the destroyer and constructor threads leave the latch together, so
        // the last unregister and the next register race.
        std::latch go (2);
        std::unique_ptr<CountingClient> next;
        std::thread destroyer ([&] {
            go.arrive_and_wait();
            last.reset();
        });
        std::thread constructor ([&] {
            go.arrive_and_wait();
            next = std::make_unique<CountingClient>();
        });
        destroyer.join();
        constructor.join();

        // Whichever order they ran in, exactly one thread must be running, and it must serve the
        // new client.
        ASSERT_TRUE (eventually ([] { return loader().getRunningThreadCount() == 1; })) << round;
        signalLoaderThread();
        ASSERT_TRUE (eventually ([&] { return next->calls >= 1; })) << round;
        next.reset();
        ASSERT_EQ (loader().getRunningThreadCount(), 0) << round;
    }
}

TEST_F (LoaderThreadTest, ManyThreadsCreatingAndDestroyingEngines)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t] {
            std::vector<std::unique_ptr<MInstrument>> engines;
            std::vector<std::unique_ptr<CountingClient>> light;
            for (int i = 0; i < 25; ++i)
            {
                engines.push_back (std::make_unique<MInstrument>());
                light.push_back (std::make_unique<CountingClient>());
                signalLoaderThread();
                // Erases the oldest engine and client on about a third of the steps; for t = 0
                // that is i = 0, 3, …, 24, nine of 25, leaving 16.
                if ((i + t) % 3 == 0)
                {
                    engines.erase (engines.begin());
                    light.erase (light.begin());
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    // TearDown checks: count 0 and no thread.
}

TEST (LoaderThreadExit, AnEngineAliveAtExitDoesNotAbortTheProcess)
{
    // The threadsafe style re-runs the binary for the child, since the loader thread may already
    // be running in this process.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            new MInstrument(); // never destroyed
            signalLoaderThread();
            std::exit (0);
        },
        testing::ExitedWithCode (0), "");
}
