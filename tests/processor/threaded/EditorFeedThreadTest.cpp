// The feed's MIDI ring between an audio thread that never waits and an editor's timer that
// drains it meanwhile, on whichever thread serves the editor. Also run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <juce_core/juce_core.h>

#include "CEditorFeed.h"
#include "RenderThread.h"

using namespace std::chrono_literals;

TEST (EditorFeedThreads, EveryRecordArrivesOnceInOrderOrIsCountedAsDropped)
{
    CEditorFeed feed;
    constexpr int pushes = 200'000;
    std::atomic<bool> done{false};
    int taken = 0;
    std::thread audio (
        [&]
        {
            for (int n = 0; n < pushes; ++n)
            {
                const uint8_t bytes[] = {0x90, uint8_t (n % 128), uint8_t (1 + n % 127)};
                if (feed.pushMidi (bytes, 3, n))
                    ++taken;
                if (n % 1'000 == 0)
                    std::this_thread::yield();
            }
            done = true;
        });

    int received = 0;
    int32_t last = -1;
    bool ordered = true, intact = true;
    const auto show = [&] (const CEditorFeed::MidiRecord& record)
    {
        ordered = ordered && record.samplePosition > last;
        last = record.samplePosition;
        intact = intact && record.size == 3 && record.bytes[1] == record.samplePosition % 128 &&
                 record.bytes[2] == 1 + record.samplePosition % 127;
        ++received;
    };
    while (!done)
        feed.drainMidi (show);
    audio.join();
    feed.drainMidi (show);

    EXPECT_TRUE (ordered);
    EXPECT_TRUE (intact);
    EXPECT_EQ (received, taken);
    EXPECT_EQ (uint64_t (received) + feed.getNumMidiDropped(), uint64_t (pushes));
}

namespace
{
// The editor's side of the feed, as its feed timer runs it: what it was shown is kept in plain
// members, touched only by the thread that serves the editor at the time.
class Panel
{
public:
    explicit Panel (CEditorFeed& feedToRead) : feed (feedToRead) {}

    // One tick of the editor's feed timer.
    void tick()
    {
        feed.drainMidi (
            [this] (const CEditorFeed::MidiRecord& record)
            {
                ordered = ordered && record.samplePosition > last;
                last = record.samplePosition;
                intact = intact && record.size == 3 && record.bytes[1] == record.samplePosition % 128 &&
                         record.bytes[2] == 1 + record.samplePosition % 127;
                ++shown;
            });
        // The timer goes on to other work after the drain (the meters, owed work); here it notes
        // when another thread serves it than last time.
        if (const auto thread = std::this_thread::get_id(); thread != server)
        {
            server = thread;
            ++servers;
        }
        shownSoFar.store (shown, std::memory_order_relaxed);
    }

    // For the host to see the panel get on; relaxed, so that it orders nothing between threads.
    int64_t progress() const { return shownSoFar.load (std::memory_order_relaxed); }

    int64_t shown = 0;
    int32_t last = -1;
    bool ordered = true;
    bool intact = true;
    int servers = 0;
    std::thread::id server;

private:
    CEditorFeed& feed;
    std::atomic<int64_t> shownSoFar{0};
};

// The plug-in wrapper's own message thread on Linux. It serves the editor until a host attaches
// a view: then the wrapper stops it, waits for it to end, and the host's thread serves from
// there. When the host's last view goes, the wrapper starts it again and waits until it runs.
class WrapperMessageThread : private juce::Thread
{
public:
    explicit WrapperMessageThread (Panel& panelToServe)
        : juce::Thread ("Wrapper message thread"), panel (panelToServe)
    {
    }

    ~WrapperMessageThread() override { stop(); }

    void start()
    {
        startThread();
        initialised.wait (-1);
    }

    void stop() { stopThread (-1); }

private:
    void run() override
    {
        initialised.signal();
        while (!threadShouldExit())
        {
            panel.tick();
            juce::Thread::sleep (1);
        }
    }

    Panel& panel;
    juce::WaitableEvent initialised;
};

// Calls `serve` until `panel` has shown `count` more records than now; false after 20 s.
template <typename Serve>
bool serveUntilShown (const Panel& panel, int64_t count, Serve&& serve)
{
    const auto target = panel.progress() + count;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (panel.progress() < target)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        serve();
    }
    return true;
}
} // namespace

// The editor's side of the feed moves between threads while the audio thread pushes: from the
// wrapper's message thread to the host's thread when a view is attached, and back when it goes.
// The feed keeps nothing of its reader's thread: across every move each record arrives once,
// in order, or is counted as dropped.
TEST (EditorFeedThreads, TheReaderMovesBetweenThreadsAsTheWrapperMovesItsMessageThread)
{
    CEditorFeed feed;
    int32_t pushed = 0;
    int64_t taken = 0;
    // Blocks of 128 messages, far more than a host sends, so that the ring fills at times.
    RenderThread audio (
        [&] (int)
        {
            for (int i = 0; i < 128; ++i, ++pushed)
            {
                const uint8_t bytes[] = {0x90, uint8_t (pushed % 128), uint8_t (1 + pushed % 127)};
                if (feed.pushMidi (bytes, 3, pushed))
                    ++taken;
            }
        },
        50us);

    Panel panel (feed);
    constexpr int64_t perTurn = 10'000; // some times round the ring
    const auto idle = [] { std::this_thread::sleep_for (1ms); };
    {
        WrapperMessageThread wrapperThread (panel);
        wrapperThread.start();
        for (int view = 0; view < 4; ++view)
        {
            ASSERT_TRUE (serveUntilShown (panel, perTurn, idle));
            wrapperThread.stop(); // a view is attached: this thread serves from now
            ASSERT_TRUE (serveUntilShown (panel, perTurn,
                                          [&]
                                          {
                                              panel.tick();
                                              idle();
                                          }));
            wrapperThread.start(); // the view went
        }
        ASSERT_TRUE (serveUntilShown (panel, perTurn, idle));
    }
    audio.join();
    panel.tick(); // what the last turn left

    EXPECT_EQ (panel.servers, 10); // four views, each attached and gone, and the last tick here
    EXPECT_TRUE (panel.ordered);
    EXPECT_TRUE (panel.intact);
    EXPECT_EQ (feed.getNumMidiWaiting(), 0);
    EXPECT_EQ (panel.shown, taken);
    EXPECT_EQ (uint64_t (panel.shown) + feed.getNumMidiDropped(), uint64_t (pushed));
}
