/*
 * Checks looped playback of a zone against a frame-by-frame model: playbackFrame gives the file
 * frame heard at each step, and expectedValue gives its stored value, including the crossfade
 * blended in before loopEnd. Zones are built from ramp samples, either from a WAV or from embedded
 * data, and clampPoints validates their loop points. The preloaded head is read through getFrame,
 * and later refills go through readLooped, each starting at the position the last one returned.
 * The tests cover many loop shapes and both sample types, a read that wraps several times, and
 * reads from every offset that must match one long read.
 */
#include "ZoneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

namespace
{
constexpr uint64_t kSampleFrames = 24'000;

struct LoopCase
{
    const char* what;
    int channels;
    bool sixteenBit;
    uint64_t start, loopStart, loopEnd;
    int32_t loopMode, loopCrossfade;
};

bool loops (const LoopCase& c)
{
    // Only mode 2 loops, and only with a non-empty loop and a start not past loopEnd; every other
    // case reads straight on.
    return c.loopMode == 2 && c.loopStart < c.loopEnd && c.start <= c.loopEnd;
}

// The file frame heard k frames after `start`: straight on to loopEnd, then round the loop.
uint64_t playbackFrame (const LoopCase& c, uint64_t k)
{
    // Example: start 100 with a loop from 6,000 to 7,000 gives first = 6,900, so k = 6,900 hears
    // frame 6,000 and k = 7,900 hears 6,000 again.
    const uint64_t first = c.loopEnd - c.start;
    if (!loops (c) || k < first)
        return c.start + k;
    return c.loopStart + (k - first) % (c.loopEnd - c.loopStart);
}

// The stored value of file frame f, channel ch, worked out frame by frame: within
// c = min(L, loop length) frames before loopEnd, the frame d before loopEnd is blended with the
// frame d before loopStart (silence when loopStart < L) at weight (c - d) / c.
template <typename Sample>
Sample expectedValue (const LoopCase& c, uint64_t f, int ch)
{
    // Frames past the sample's end are silence, and mono reads channel 0 for both outputs.
    const int32_t raw = f < kSampleFrames ? rampValue (f, c.channels == 1 ? 0 : ch) : 0;
    // 16-bit expectations stay in integer units while float ones are scaled to ±1.
    const float x = std::is_same_v<Sample, int16_t> ? float (raw) : float (raw) / 32'768.0f;

    const uint64_t length = MZone::crossfadeLengthFor (c.loopCrossfade);
    // fade is the crossfade window, cut down to the loop length when the loop is shorter than L.
    const uint64_t fade = std::min (length, c.loopEnd - c.loopStart);
    const bool crossfades = loops (c) && c.loopCrossfade >= 1;
    // Frames at or after loopEnd, or before the last fade frames, hold the plain stored value.
    if (!crossfades || f >= c.loopEnd || c.loopEnd - f > fade)
        return Sample (x);

    const uint64_t d = c.loopEnd - f;
    // Example: fade 1,000 and d = 250 give w = 0.75, so the frame takes a quarter of its own value
    // and three quarters of the frame 250 before loopStart.
    const float w = float (fade - d) / float (fade);
    const float source = c.loopStart >= length
                             ? float (rampValue (c.loopStart - d, c.channels == 1 ? 0 : ch)) / 32'768.0f
                             : 0.0f;
    if constexpr (std::is_same_v<Sample, int16_t>)
    {
        // The 16-bit model truncates the kept part to int16 before adding the source, then
        // truncates the sum again.
        const auto kept = int16_t (x * (1.0f - w));
        return int16_t (source * 32'768.0f * w + float (kept));
    }
    else
    {
        return x * (1.0f - w) + source * w;
    }
}

class ZoneLoopTest : public ::testing::Test, public ZoneFixture
{
protected:
    std::unique_ptr<MZone> makeZone (const LoopCase& c, bool embedded, int32_t bufferFrames = 1'024)
    {
        configure (true, c.sixteenBit, bufferFrames);
        auto zone = embedded ? zoneFromEmbedded (c.channels, rampSamples (kSampleFrames, c.channels))
                             : zoneFromWav (wav (c.channels, rampSamples (kSampleFrames, c.channels)));
        EXPECT_TRUE (zone->loaded);
        MZoneSettings& s = zone->settings;
        s.start = c.start;
        // The zone plays to the last frame of the sample.
        s.end = kSampleFrames - 1;
        s.loopStart = c.loopStart;
        s.loopEnd = c.loopEnd;
        s.loopMode = c.loopMode;
        s.loopCrossfade = c.loopCrossfade;
        // clampPoints must accept the points and leave the loop unchanged, so each case plays as
        // written.
        EXPECT_TRUE (zone->clampPoints());
        EXPECT_EQ (s.loopStart, c.loopStart);
        EXPECT_EQ (s.loopEnd, c.loopEnd);
        return zone;
    }

    // The head, then `blocks` refills of N frames each continuing where the last ended, all
    // against the frame-by-frame formula.
    template <typename Sample>
    void expectPlaybackMatches (const LoopCase& c, MZone& zone, int blocks)
    {
        const uint64_t head = zone.getPreloadFrames();
        // The head holds 1,024 frames, or fewer when the start is closer than that to the end.
        ASSERT_EQ (head, std::min<uint64_t> (1'024, kSampleFrames - c.start));
        for (uint64_t k = 0; k < head; ++k)
        {
            float left = 0, right = 0;
            zone.getFrame (int64_t (k), left, right);
            const uint64_t f = playbackFrame (c, k);
            const auto scale = std::is_same_v<Sample, int16_t> ? 1.0f / 32'768.0f : 1.0f;
            // getFrame returns floats, so 16-bit expectations are scaled by 1 / 32,768 before
            // comparing.
            ASSERT_EQ (left, float (expectedValue<Sample> (c, f, 0)) * scale) << "head frame " << k;
            ASSERT_EQ (right, float (expectedValue<Sample> (c, f, 1)) * scale) << "head frame " << k;
        }

        const auto n = uint64_t (zone.bufferFrames);
        const auto channels = size_t (c.channels);
        std::vector<Sample> buffer (n * channels);
        uint64_t position = zone.getHeadNextFrame();
        ASSERT_EQ (position, playbackFrame (c, head));
        for (int b = 0; b < blocks; ++b)
        {
            // Filling with 77 makes any frame that readLooped leaves unwritten show up.
            std::fill (buffer.begin(), buffer.end(), Sample (77));
            position = zone.readLooped (position, buffer.data(), n);
            const uint64_t first = head + uint64_t (b) * n;
            for (uint64_t i = 0; i < n; ++i)
                for (size_t ch = 0; ch < channels; ++ch)
                    ASSERT_EQ (buffer[i * channels + ch],
                               expectedValue<Sample> (c, playbackFrame (c, first + i), int (ch)))
                        << "block " << b << ", frame " << i << ", channel " << ch;
            // Each refill returns the position the next one continues from.
            ASSERT_EQ (position, playbackFrame (c, first + n)) << "block " << b;
        }
    }
};
} // namespace

TEST_F (ZoneLoopTest, ReadsFollowTheFrameByFrameFormula)
{
    const std::vector<LoopCase> cases{
        {"mono 16-bit, loop longer than L", 1, true, 0, 5'000, 15'000, 2, 1},
        {"stereo float, loop shorter than L", 2, false, 100, 6'000, 7'000, 2, 1},
        {"stereo 16-bit, loop shorter than L", 2, true, 0, 5'000, 6'000, 2, 1},
        {"mono float, loop longer than L, loopStart = L", 1, false, 300, 4'800, 20'000, 2, 1},
        {"stereo 16-bit, silent source", 2, true, 0, 5'000, 6'000, 2, 2},
        {"mono float, 48,000-frame fade, silent source", 1, false, 2'000, 10'000, 12'000, 2, 3},
        {"loop from start, shorter than L", 2, false, 0, 0, 500, 2, 1},
        {"loop from a later start, shorter than L", 1, true, 11'000, 11'000, 15'000, 2, 1},
        {"no crossfade", 1, true, 0, 3'000, 4'000, 2, 0},
        {"negative crossfade", 2, false, 0, 3'000, 4'000, 2, -3},
        {"no loop", 2, false, 0, 3'000, 4'000, 0, 1},
        {"one-shot", 1, true, 50, 3'000, 4'000, 1, 1},
    };
    for (const LoopCase& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto zone = makeZone (c, false);
        // A zone without a loop reads straight on; stay inside the sample.
        const int blocks = loops (c) ? 40 : 20;
        if (c.sixteenBit)
            expectPlaybackMatches<int16_t> (c, *zone, blocks);
        else
            expectPlaybackMatches<float> (c, *zone, blocks);
        // ASSERTs inside the helper return only from the helper, so the loop stops here at the
        // first case with a fatal failure.
        if (HasFatalFailure())
            return;
    }
}

TEST_F (ZoneLoopTest, ReadThroughAShortLoopReturnsWhereItEnds)
{
    // From 100 frames before loopEnd, a 10,000-frame loop and N = 44,100: 100 frames, four
    // passes and 4,000 frames more. (clampPoints would pull loopStart up to such a start; a
    // refill meets this case all the same.)
    const LoopCase c{"", 1, true, 14'900, 5'000, 15'000, 2, 0};
    configure (true, true, 44'100);
    auto zone = zoneFromEmbedded (1, rampSamples (kSampleFrames, 1));
    zone->settings.loopStart = c.loopStart;
    zone->settings.loopEnd = c.loopEnd;
    zone->settings.loopMode = 2;
    std::vector<int16_t> buffer (44'100);
    EXPECT_EQ (zone->readLooped (c.start, buffer.data(), buffer.size()), 9'000u);
    for (uint64_t k = 0; k < buffer.size(); ++k)
        ASSERT_EQ (buffer[k], rampValue (playbackFrame (c, k), 0)) << k;

    // A read beginning past loopEnd goes straight on; one at loopEnd starts at loopStart.
    EXPECT_EQ (zone->readLooped (15'001, buffer.data(), 10), 15'011u);
    EXPECT_EQ (buffer[0], rampValue (15'001, 0));
    EXPECT_EQ (zone->readLooped (15'000, buffer.data(), 10), 5'010u);
    EXPECT_EQ (buffer[0], rampValue (5'000, 0));
    // Past the sample's end: zeros, and the position stops at the end.
    EXPECT_EQ (zone->readLooped (kSampleFrames - 2, buffer.data(), 10), kSampleFrames);
    EXPECT_EQ (buffer[1], rampValue (kSampleFrames - 1, 0));
    EXPECT_EQ (buffer[2], 0);
}

TEST_F (ZoneLoopTest, ReadsBeginningAtEveryOffsetGiveTheSameFrames)
{
    const std::vector<LoopCase> cases{
        {"stereo 16-bit, loop shorter than L", 2, true, 0, 5'000, 8'000, 2, 1},
        {"mono float, loop longer than L", 1, false, 1'000, 4'800, 11'000, 2, 1},
    };
    for (const LoopCase& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto zone = makeZone (c, true);
        const auto channels = size_t (c.channels);
        // first is the run up to loopEnd before the first wrap.
        const uint64_t first = c.loopEnd - c.start;
        const uint64_t loopLength = c.loopEnd - c.loopStart;
        const uint64_t covered = first + 2 * loopLength; // offsets through two whole passes

        const auto check = [&]<typename Sample> (Sample)
        {
            // Three extra loop lengths keep the 7,001-frame reads inside the whole read: the loops
            // are 3,000 and 6,200 frames, so at least 9,000 frames remain past the last offset.
            const uint64_t total = covered + 3 * loopLength;
            std::vector<Sample> whole (total * channels);
            ASSERT_EQ (zone->readLooped (c.start, whole.data(), total), playbackFrame (c, total));
            for (uint64_t k = 0; k < total; ++k)
                ASSERT_EQ (whole[k * channels], expectedValue<Sample> (c, playbackFrame (c, k), 0)) << k;

            // 37-frame reads start from every offset before covered and 7,001-frame reads from
            // every 97th, and each must match its slice of the whole read.
            for (const auto& [frames, step] : {std::pair<uint64_t, uint64_t>{37, 1}, {7'001, 97}})
            {
                std::vector<Sample> part (frames * channels);
                for (uint64_t offset = 0; offset < covered; offset += step)
                {
                    // Each read starts from the file frame heard at that offset, so it may begin
                    // before the loop or inside it.
                    const uint64_t next = zone->readLooped (playbackFrame (c, offset), part.data(), frames);
                    ASSERT_EQ (next, playbackFrame (c, offset + frames)) << offset;
                    ASSERT_TRUE (
                        std::equal (part.begin(), part.end(), whole.begin() + ptrdiff_t (offset * channels)))
                        << "read of " << frames << " from offset " << offset;
                }
            }
        };
        if (c.sixteenBit)
            check (int16_t{});
        else
            check (float{});
    }
}
