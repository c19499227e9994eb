#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

#include "EngineFixture.h"

namespace
{
using namespace std::chrono_literals;

std::chrono::steady_clock::time_point now()
{
    return std::chrono::steady_clock::now();
}

// A streamed (or in-memory) mono chirp, 1,024-frame buffers, read at its own rate.
void prepare (EngineFixture& fixture, bool streaming)
{
    auto& s = fixture.writer.settings;
    s.diskStreaming = s.pendingDiskStreaming = streaming ? 1 : 0;
    s.streamBufferFrames = s.pendingStreamBufferFrames = 1'024;
    std::vector<int16_t> values (50'000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] =
            int16_t (std::lround (12'000.0 * std::sin (0.013 * double (i) + 1.0e-6 * double (i * i))));
    fixture.useZone (EngineFixture::zone (values));
}
} // namespace

// The loader is held off (as by a load of another engine), so the note's first refills stay
// outstanding. Blocks that read only the head do not wait for them; the block that would read
// past it waits, and tells when its deadline passed first. Once the loader is free, that block
// gets its buffer, and blocks whose buffers are all served never wait. The streamed note then
// plays as the in-memory one, bit for bit.
TEST (OfflineBlockWaits, ABlockWaitsOnlyForTheBuffersItReads)
{
    constexpr int kBlock = 64;
    constexpr int kBlocks = 120;

    EngineFixture memory;
    prepare (memory, false);
    ASSERT_TRUE (memory.load());
    memory.noteOn (60);
    memory.render (kBlocks * kBlock, kBlock);

    EngineFixture fixture;
    prepare (fixture, true);
    ASSERT_TRUE (fixture.load());
    MStreamService& service = fixture.engine->streamService;
    int block = 0;
    {
        const std::lock_guard heldBack (fixture.engine->structureLock);
        fixture.noteOn (60);
        // The head holds the first 1,024 frames: ten blocks are far from its end.
        for (; block < 10; ++block)
        {
            ASSERT_TRUE (service.waitForBlockBuffers (kBlock, now())) << block;
            fixture.renderBlock (kBlock);
        }
        EXPECT_TRUE (service.isRefillOutstanding());
        EXPECT_EQ (service.getBlockWaitCount(), 0u);

        // Within a few blocks of the head's end a block needs buffer 0, which cannot come.
        bool needed = false;
        for (; block < 1'024 / kBlock && !needed; ++block)
        {
            needed = !service.waitForBlockBuffers (kBlock, now() + 20ms);
            if (!needed)
                fixture.renderBlock (kBlock);
        }
        ASSERT_TRUE (needed);
        --block; // not rendered
        EXPECT_EQ (service.getBlockWaitCount(), 1u);
    }

    // Waits again unless the loader was quicker.
    ASSERT_TRUE (service.waitForBlockBuffers (kBlock, now() + 10s));
    EXPECT_LE (service.getBlockWaitCount(), 2u);
    fixture.renderBlock (kBlock);
    for (++block; block < kBlocks; ++block)
    {
        // Everything asked for is served first: the block then finds its buffers ready.
        fixture.waitForRefills();
        const uint64_t waits = service.getBlockWaitCount();
        ASSERT_TRUE (service.waitForBlockBuffers (kBlock, now())) << block;
        ASSERT_EQ (service.getBlockWaitCount(), waits) << block;
        fixture.renderBlock (kBlock);
    }

    EXPECT_EQ (service.getUnderrunCount(), 0u);
    EXPECT_EQ (fixture.channel (0), memory.channel (0));
    EXPECT_EQ (fixture.channel (1), memory.channel (1));
}
