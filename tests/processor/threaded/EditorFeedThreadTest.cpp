// The feed's MIDI ring between an audio thread that never waits and an editor's timer that
// drains it meanwhile. Also run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CEditorFeed.h"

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
