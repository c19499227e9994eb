// The processor's feed to an open editor: the ring of MIDI to show (order, a full ring drops
// and counts, wrapping), the latest load progress and the refresh flag.

#include <gtest/gtest.h>

#include <vector>

#include "CEditorFeed.h"

namespace
{
struct Shown
{
    std::vector<uint8_t> bytes;
    int32_t samplePosition;
    bool operator== (const Shown&) const = default;
};

std::vector<Shown> drain (CEditorFeed& feed)
{
    std::vector<Shown> shown;
    feed.drainMidi (
        [&] (const CEditorFeed::MidiRecord& record)
        {
            shown.push_back ({std::vector<uint8_t> (record.bytes.begin(), record.bytes.begin() + record.size),
                              record.samplePosition});
        });
    return shown;
}

// A controller message whose value and position tell it apart from its neighbours.
bool push (CEditorFeed& feed, int n)
{
    const uint8_t bytes[] = {0xb0, 7, uint8_t (n % 128)};
    return feed.pushMidi (bytes, 3, n);
}
} // namespace

TEST (EditorFeed, MidiComesOutInOrderAndAFullRingDropsAndCounts)
{
    CEditorFeed feed;
    constexpr int room = CEditorFeed::kMidiCapacity - 1; // the ring keeps one slot free
    for (int n = 0; n < room; ++n)
        ASSERT_TRUE (push (feed, n)) << n;
    EXPECT_FALSE (push (feed, room));
    EXPECT_FALSE (push (feed, room + 1));
    EXPECT_EQ (feed.getNumMidiDropped(), 2u);
    EXPECT_EQ (feed.getNumMidiWaiting(), room);

    const auto shown = drain (feed);
    ASSERT_EQ (shown.size(), size_t (room));
    for (int n = 0; n < room; ++n)
        EXPECT_EQ (shown[size_t (n)], (Shown{{0xb0, 7, uint8_t (n % 128)}, n})) << n;
    EXPECT_EQ (feed.getNumMidiWaiting(), 0);

    // Past the end of the storage the ring wraps; the order holds across it.
    for (int n = 0; n < 600; ++n)
        ASSERT_TRUE (push (feed, n));
    EXPECT_EQ (drain (feed).size(), 600u);
    for (int n = 600; n < 1'200; ++n)
        ASSERT_TRUE (push (feed, n));
    const auto wrapped = drain (feed);
    ASSERT_EQ (wrapped.size(), 600u);
    for (size_t i = 0; i < wrapped.size(); ++i)
        EXPECT_EQ (wrapped[i].samplePosition, int32_t (600 + i));
    EXPECT_EQ (feed.getNumMidiDropped(), 2u);
}

TEST (EditorFeed, OnlyMessagesOfOneToThreeBytesAreTaken)
{
    CEditorFeed feed;
    const uint8_t bytes[] = {0x90, 60, 100, 0};
    EXPECT_FALSE (feed.pushMidi (bytes, 0, 0));
    EXPECT_FALSE (feed.pushMidi (bytes, 4, 0));
    EXPECT_FALSE (feed.pushMidi (nullptr, 3, 0));
    EXPECT_TRUE (feed.pushMidi (bytes, 1, 5));
    EXPECT_TRUE (feed.pushMidi (bytes, 3, 6));
    const std::vector<Shown> expected{{{0x90}, 5}, {{0x90, 60, 100}, 6}};
    EXPECT_EQ (drain (feed), expected);
    EXPECT_EQ (feed.getNumMidiDropped(), 0u);

    // What an editor discards is gone.
    EXPECT_TRUE (feed.pushMidi (bytes, 3, 7));
    feed.discardMidi();
    EXPECT_TRUE (drain (feed).empty());
}

TEST (EditorFeed, ProgressGivesTheLatestReportOnceAndARefreshIsTakenOnce)
{
    CEditorFeed feed;
    EXPECT_FALSE (feed.takeLoadProgress().has_value());
    feed.setLoadProgress (0.25f);
    feed.setLoadProgress (0.5f);
    EXPECT_EQ (feed.takeLoadProgress(), std::optional<float> (0.5f));
    EXPECT_FALSE (feed.takeLoadProgress().has_value());

    EXPECT_FALSE (feed.takeRefreshRequest());
    feed.requestRefresh();
    feed.requestRefresh();
    EXPECT_TRUE (feed.takeRefreshRequest());
    EXPECT_FALSE (feed.takeRefreshRequest());
}
