/*
 * Exercises MZone through ZoneFixture. Each test first sets the engine's streaming, sample-width
 * and buffer options with configure. It then builds a zone from a written WAV file or an embedded
 * stream and checks the loaded settings, frame reads, point clamping, envelope and gain
 * coefficients, and memory reservations. Frame checks go through expectFrame, which reads the pair
 * at one index and compares it exactly with a ramp value divided by 32768. The last test checks
 * MSampleMemoryBudget on its own, reserving and releasing bytes against a limit.
 */
#include "MGroup.h"
#include "MSampleMemoryBudget.h"
#include "ZoneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unistd.h>

namespace
{
// Joins the gtest fixture with ZoneFixture, so each TEST_F gets a fresh engine, temporary folder
// and stream list, and destroys them after the test.
class ZoneTest : public ::testing::Test, public ZoneFixture
{
};

void expectFrame (const MZone& zone, int64_t index, float left, float right)
{
    // Both sides start at -2, outside the range of any ramp value over 32768, so a getFrame that
    // writes nothing fails the comparison instead of passing by chance.
    float l = -2.0f, r = -2.0f;
    zone.getFrame (index, l, r);
    // Exact equality holds because the expected values are 16-bit integers divided by 32768, which
    // a float represents exactly.
    EXPECT_EQ (l, left) << "index " << index;
    EXPECT_EQ (r, right) << "index " << index;
}

// 1 - exp(-1 / (ms x rate / 1000)) in double, the independent reference.
float coefficientFor (double ms, double rate)
{
    // Worked value: 10 ms at 44,100 Hz is 441 samples, and 1 - exp(-1/441) is about 0.002265.
    return float (1.0 - std::exp (-1.0 / (ms * rate / 1000.0)));
}
} // namespace

TEST_F (ZoneTest, LoadSetsThePointsAndDefaultsFromTheSample)
{
    configure (false, true);
    // Holds 1,000 mono frames with one sampler loop from 100 to 400 and a unity byte of 200, which
    // as a signed byte is 200 - 256 = -56.
    auto looped = zoneFromWav (wav (1, rampSamples (1'000, 1), WaveFileWriter::Loop{100, 400}, 200));
    ASSERT_TRUE (looped->loaded);
    const MZoneSettings& s = looped->settings;
    // end is the index of the last frame, 999 for 1,000 frames, not the frame count.
    EXPECT_EQ (s.end, 999u);
    EXPECT_EQ (s.loopMode, 2);
    EXPECT_EQ (s.loopStart, 100u);
    EXPECT_EQ (s.loopEnd, 400u);
    EXPECT_EQ (s.rootKey, -56); // the unity byte read as signed
    EXPECT_EQ (s.release, 100.0f);
    EXPECT_EQ (s.attack, 0.0f);
    EXPECT_EQ (s.keyHigh, 0);
    EXPECT_TRUE (looped->mono);

    // A stereo file with no sampler chunk gets no loop, and its loop runs over the whole sample
    // (loopEnd 499 of 500 frames).
    auto plain = zoneFromWav (wav (2, rampSamples (500, 2)));
    ASSERT_TRUE (plain->loaded);
    EXPECT_EQ (plain->settings.loopMode, 0);
    EXPECT_EQ (plain->settings.loopStart, 0u);
    EXPECT_EQ (plain->settings.loopEnd, 499u);
    EXPECT_EQ (plain->settings.rootKey, 0);
    EXPECT_FALSE (plain->mono);

    // The stored record replaces the loaded one; a second load sets only the points.
    plain->settings.loopMode = 1;
    plain->settings.release = 5.0f;
    // sample0.wav is the looped mono file written first, because the fixture numbers files from 0.
    // Its points replace the stereo file's, while the edited mode and release stay.
    ASSERT_TRUE (plain->load (folder.file ("sample0.wav"), nullptr, 0));
    EXPECT_EQ (plain->settings.loopMode, 1);
    EXPECT_EQ (plain->settings.release, 5.0f);
    EXPECT_EQ (plain->settings.loopEnd, 400u);
    EXPECT_EQ (plain->settings.end, 999u);
    EXPECT_TRUE (plain->mono);
}

TEST_F (ZoneTest, SampleThatDoesNotOpenLeavesAnEmptyZone)
{
    // Streaming with 16-bit samples; the path is in the folder but was never written.
    configure (true, true);
    auto zone = zoneFromWav (folder.file ("missing.wav"));
    EXPECT_FALSE (zone->loaded);
    EXPECT_FALSE (zone->overBudget);
    // Even when loading fails, the zone still holds a sound file object.
    EXPECT_NE (zone->soundFile, nullptr);
    EXPECT_EQ (zone->getReservedBytes(), 0u);
    // An unloaded zone reads silence, with no preload to index.
    expectFrame (*zone, 0, 0.0f, 0.0f);
    EXPECT_TRUE (zone->clampPoints());
    int16_t buffer[8]{1, 2, 3, 4, 5, 6, 7, 8};
    // The call reports 3 frames, yet the buffer's first value keeps its 1, so the empty zone
    // writes nothing there.
    EXPECT_EQ (zone->readLooped (3, buffer, 4), 3u);
    EXPECT_EQ (buffer[0], 1);
}

TEST_F (ZoneTest, WholeSampleFramesAndIndexLimits)
{
    // Covers all four pairs of sample width and channel count, with whole-sample loading.
    for (const bool sixteenBit : {true, false})
        for (const int channels : {1, 2})
        {
            SCOPED_TRACE (testing::Message() << "16-bit " << sixteenBit << ", channels " << channels);
            configure (false, sixteenBit);
            auto zone = zoneFromWav (wav (channels, rampSamples (300, channels)));
            ASSERT_TRUE (zone->loaded);
            EXPECT_EQ (zone->getPreloadFrames(), 300u);
            // Bytes are frames × channels × 2 for 16-bit or × 4 for float. For example, 300 stereo
            // float frames reserve 2,400 bytes.
            EXPECT_EQ (zone->getReservedBytes(), 300u * uint64_t (channels) * (sixteenBit ? 2 : 4));
            EXPECT_EQ (sixteenBit, zone->int16Preload != nullptr);
            EXPECT_EQ (!sixteenBit, zone->floatPreload != nullptr);

            // A mono zone gives the same value on both sides, so the right channel's expected
            // value falls back to channel 0.
            const auto expected = [&] (uint64_t f, int c)
            { return float (rampValue (f, channels == 1 ? 0 : c)) / 32'768.0f; };
            for (uint64_t f = 0; f < 300; ++f)
                expectFrame (*zone, int64_t (f), expected (f, 0), expected (f, 1));
            // Indices past the end, up to INT64_MAX, hold the last frame (299) instead of wrapping
            // or reading past the data.
            for (const int64_t index :
                 {int64_t (300), int64_t (1) << 40, std::numeric_limits<int64_t>::max()})
                expectFrame (*zone, index, expected (299, 0), expected (299, 1));
            // Negative indices, down to INT64_MIN, hold frame 0.
            for (const int64_t index :
                 {int64_t (-1), int64_t (-1) << 40, std::numeric_limits<int64_t>::min()})
                expectFrame (*zone, index, expected (0, 0), expected (0, 1));
        }
}

TEST_F (ZoneTest, StreamingHeadHoldsOnlyTheFramesFromStart)
{
    configure (true, true, 1'024);
    // Ten stereo frames are fewer than the 1,024-frame buffer, so the head holds them all: 10 × 2
    // channels × 2 bytes = 40.
    auto zone = zoneFromEmbedded (2, rampSamples (10, 2));
    ASSERT_TRUE (zone->loaded);
    EXPECT_EQ (zone->getPreloadFrames(), 10u);
    EXPECT_EQ (zone->getReservedBytes(), 10u * 2 * 2);
    expectFrame (*zone, 9, rampValue (9, 0) / 32'768.0f, rampValue (9, 1) / 32'768.0f);
    // Index 5,000 lies past the head and gets the last frame, 9.
    expectFrame (*zone, 5'000, rampValue (9, 0) / 32'768.0f, rampValue (9, 1) / 32'768.0f);

    // The head follows a new start: index 0 is the start frame.
    zone->settings.start = 4;
    // Start 4 and end 9 leave frames 4 to 9, six frames, so the head shrinks to 6 × 2 × 2 = 24
    // reserved bytes.
    zone->settings.end = 9;
    ASSERT_TRUE (zone->clampPoints());
    EXPECT_EQ (zone->getPreloadFrames(), 6u);
    EXPECT_EQ (zone->getReservedBytes(), 6u * 2 * 2);
    expectFrame (*zone, 0, rampValue (4, 0) / 32'768.0f, rampValue (4, 1) / 32'768.0f);
    // The head now runs from frame 4 to the sample's end, so the next frame to stream is 4 + 6 =
    // 10.
    EXPECT_EQ (zone->getHeadNextFrame(), 10u);

    // A long sample fills a whole stream buffer.
    configure (true, false, 2'048);
    auto longer = zoneFromEmbedded (1, rampSamples (5'000, 1));
    // 5,000 frames exceed the 2,048-frame buffer, so the head stops at 2,048 and streaming
    // continues from frame 2,048.
    EXPECT_EQ (longer->getPreloadFrames(), 2'048u);
    EXPECT_EQ (longer->getHeadNextFrame(), 2'048u);
    EXPECT_EQ (longer->bufferFrames, 2'048);

    // A stream buffer size outside the pool's range is limited like the pool's.
    configure (true, false, 5);
    // A requested buffer of 5 frames yields a 1,024-frame head.
    EXPECT_EQ (zoneFromEmbedded (1, rampSamples (5'000, 1))->getPreloadFrames(), 1'024u);
}

TEST_F (ZoneTest, ClampPointsTable)
{
    // Each row gives the sample length and the points and mode set before clampPoints, followed by
    // the values expected after it.
    struct Case
    {
        uint64_t frames;
        uint64_t start, end, loopStart, loopEnd;
        int32_t loopMode;
        uint64_t wantStart, wantEnd, wantLoopStart, wantLoopEnd;
        int32_t wantMode;
    };
    // Points at the uint64 maximum check that clamping does not overflow: that row ends with start
    // 998 and end 999.
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // Row by row: an end past the sample becomes 999; a start of 999 drops to 998 so that end
    // stays above it; an end of 0 rises to 1, even for a one-frame sample. A loopEnd past end is
    // cut to end, a loopStart below start rises to start, and an empty loop gets loopStart =
    // loopEnd - 1. A loop wholly before start becomes 99..100 with mode 0, and a mode of 3 or -1
    // becomes 0.
    const std::vector<Case> cases{
        {1'000, 0, 5'000, 0, 0, 0, 0, 999, 0, 1, 0},
        {1'000, 999, 5'000, 0, 0, 0, 998, 999, 0, 1, 0},
        {1'000, 0, 500, 10, 800, 2, 0, 500, 10, 500, 2},              // loopEnd past end
        {1'000, 100, 900, 50, 600, 2, 100, 900, 100, 600, 2},         // loopStart before start
        {1'000, 0, 900, 300, 300, 2, 0, 900, 299, 300, 2},            // empty loop
        {2'000, 1'000, 1'999, 900, 100, 2, 1'000, 1'999, 99, 100, 0}, // loop behind start: no loop
        {1'000, 0, 0, 0, 0, 2, 0, 1, 0, 1, 2},
        {1'000, kMax, kMax, kMax, kMax, 2, 998, 999, 998, 999, 2},
        {1'000, 0, 999, 0, 500, 3, 0, 999, 0, 500, 0}, // modes past 2 do not loop
        {1'000, 0, 999, 0, 500, -1, 0, 999, 0, 500, 0},
        {1'000, 500, 999, 0, 100, 1, 500, 999, 99, 100, 1}, // a one-shot keeps its mode
        {1, 0, 0, 0, 0, 2, 0, 1, 0, 1, 2},
    };
    // Every row also runs with streaming, where the head must restart at the clamped start.
    for (const bool streaming : {false, true})
        for (size_t i = 0; i < cases.size(); ++i)
        {
            const Case& c = cases[i];
            SCOPED_TRACE (testing::Message() << "case " << i << ", streaming " << streaming);
            configure (streaming, true);
            auto zone = zoneFromEmbedded (1, rampSamples (c.frames, 1));
            ASSERT_TRUE (zone->loaded);
            MZoneSettings& s = zone->settings;
            s.start = c.start;
            s.end = c.end;
            s.loopStart = c.loopStart;
            s.loopEnd = c.loopEnd;
            s.loopMode = c.loopMode;
            ASSERT_TRUE (zone->clampPoints());
            EXPECT_EQ (s.start, c.wantStart);
            EXPECT_EQ (s.end, c.wantEnd);
            EXPECT_EQ (s.loopStart, c.wantLoopStart);
            EXPECT_EQ (s.loopEnd, c.wantLoopEnd);
            EXPECT_EQ (s.loopMode, c.wantMode);
            if (streaming)
            {
                // The head holds min(1,024, frames - start) frames; with start 998 of 1,000 that
                // is 2. The sample is mono, so both sides equal the left ramp at start.
                EXPECT_EQ (zone->getPreloadFrames(), std::min<uint64_t> (1'024, c.frames - s.start));
                expectFrame (*zone, 0, rampValue (s.start, 0) / 32'768.0f,
                             rampValue (s.start, 0) / 32'768.0f);
            }
        }
}

TEST_F (ZoneTest, OnlyStreamingZonesThatLoopWithACrossfadeHoldASource)
{
    struct Case
    {
        bool streaming;
        int channels;
        int32_t loopMode, loopCrossfade;
        size_t wantFloats;
    };
    // Read as frames times channels, the sizes give crossfade 1 and 9 as 4,800 frames, 2 as 9,600
    // and 3 as 48,000. A crossfade of 0 or below, modes 0 and 1, and non-streaming zones hold no
    // source.
    const std::vector<Case> cases{
        {true, 2, 2, 1, 9'600}, {true, 1, 2, 1, 4'800}, {true, 1, 2, 2, 9'600}, {true, 2, 2, 3, 96'000},
        {true, 1, 2, 9, 4'800}, {true, 2, 2, 0, 0},     {true, 2, 2, -4, 0},    {true, 2, 0, 1, 0},
        {true, 2, 1, 3, 0},     {false, 2, 2, 1, 0},    {false, 1, 2, 3, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE (testing::Message() << "case " << i);
        configure (c.streaming, true);
        auto zone = zoneFromEmbedded (c.channels, rampSamples (12'000, c.channels));
        zone->settings.loopMode = c.loopMode;
        zone->settings.loopStart = 6'000;
        zone->settings.loopEnd = 9'000;
        zone->settings.loopCrossfade = c.loopCrossfade;
        // The source's floats are reserved on top of the bytes the zone already holds, at 4 bytes
        // each.
        const uint64_t before = zone->getReservedBytes();
        ASSERT_TRUE (zone->clampPoints());
        EXPECT_EQ (zone->crossfadeSource.size(), c.wantFloats);
        EXPECT_EQ (zone->getReservedBytes(), before + c.wantFloats * sizeof (float));

        // The source holds the frames before loopStart, or silence where the sample has none.
        const uint64_t length = MZone::crossfadeLengthFor (c.loopCrossfade);
        if (c.wantFloats != 0)
        {
            // The loop starts at 6,000. A length of 4,800 starts the source at frame 1,200, while
            // 48,000 reaches before frame 0 and starts with silence.
            const float expected = length <= 6'000 ? rampValue (6'000 - length, 0) / 32'768.0f : 0.0f;
            EXPECT_EQ (zone->crossfadeSource[0], expected);
        }
    }
}

TEST_F (ZoneTest, CoefficientsTable)
{
    struct Case
    {
        const char* what;
        float attack, decay, sustain, release, volume, pan;
        int32_t loopMode;
        std::optional<MGroupSettings> group;
        float rate;
        float wantAttack, wantDecay, wantRelease, wantSustain, wantVolume, wantLeft, wantRight;
    };
    // Each variant changes one thing from the new-group defaults: a volume of exactly -30 dB or
    // just above it, scaled times with sustain and pan, or non-finite values.
    MGroupSettings plain = MGroup::newSettings();
    MGroupSettings silent = plain;
    silent.volume = -30.0f;
    MGroupSettings almost = plain;
    almost.volume = -29.9f;
    MGroupSettings scaled = plain;
    scaled.attack = 2.0f;
    scaled.decay = 0.5f;
    scaled.release = 3.0f;
    scaled.sustain = 0.5f; // -15 dB
    scaled.pan = 0.5f;
    MGroupSettings broken = plain;
    broken.attack = std::numeric_limits<float>::quiet_NaN();
    broken.release = std::numeric_limits<float>::infinity();
    broken.volume = -std::numeric_limits<float>::infinity();
    broken.pan = std::numeric_limits<float>::quiet_NaN();
    broken.sustain = std::numeric_limits<float>::quiet_NaN(); // counts as 0: -30 dB
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // The rows show several rules. Group times multiply zone times (10 × 2 = 20 ms attack, 20 ×
    // 0.5 = 10 ms decay, 30 × 3 = 90 ms release). A zero attack gives coefficient 1. A zero decay
    // with a sustain below 0 dB, or a zero release without mode 1, becomes 1 ms. A group at -30 dB
    // silences the zone. Volume is held to 1e6, and zone and group pans add (0.75 + 0.5 gives hard
    // right).
    const std::vector<Case> cases{
        {"no group",
         10,
         20,
         -6,
         30,
         -6,
         0,
         0,
         {},
         44'100,
         coefficientFor (10, 44'100),
         coefficientFor (20, 44'100),
         coefficientFor (30, 44'100),
         std::pow (10.0f, -6 / 20.0f),
         std::pow (10.0f, -6 / 20.0f),
         1,
         1},
        {"48 kHz", 10, 0, 0, 100, 0, 0, 0, plain, 48'000, coefficientFor (10, 48'000), 0,
         coefficientFor (100, 48'000), 1, 1, 1, 1},
        {"sustain below 0 dB needs a decay", 0, 0, -6, 0, 0, 0, 0, plain, 44'100, 1,
         coefficientFor (1, 44'100), coefficientFor (1, 44'100), std::pow (10.0f, -6 / 20.0f), 1, 1, 1},
        {"one-shot keeps no release", 0, 0, 0, 0, 0, 0, 1, plain, 44'100, 1, 0, 0, 1, 1, 1, 1},
        {"group -30 dB is silent", 0, 0, 0, 100, 6, 0, 0, silent, 44'100, 1, 0, coefficientFor (100, 44'100),
         1, 0, 1, 1},
        {"group -29.9 dB", 0, 0, 0, 100, 0, 0, 0, almost, 44'100, 1, 0, coefficientFor (100, 44'100), 1,
         std::pow (10.0f, -29.9f / 20.0f), 1, 1},
        {"group scales", 10, 20, 0, 30, 0, 0.75f, 0, scaled, 44'100, coefficientFor (20, 44'100),
         coefficientFor (10, 44'100), coefficientFor (90, 44'100), std::pow (10.0f, -15 / 20.0f), 1, 0, 1},
        {"pan left", 0, 0, 0, 100, 0, -0.5f, 0, plain, 44'100, 1, 0, coefficientFor (100, 44'100), 1, 1, 1,
         0.5f},
        {"non-finite zone values count as 0", nan, inf, nan, -inf, inf, nan, 0, plain, 44'100, 1, 0,
         coefficientFor (1, 44'100), 1, 1, 1, 1},
        {"non-finite group values count as 0", 10, 0, 0, 100, 0, 0, 0, broken, 44'100, 1,
         coefficientFor (1, 44'100), coefficientFor (1, 44'100), std::pow (10.0f, -30 / 20.0f), 1, 1, 1},
        {"huge volume stays finite", 0, 0, 0, 100, 3.0e38f, 0, 0, plain, 44'100, 1, 0,
         coefficientFor (100, 44'100), 1, 1.0e6f, 1, 1},
        {"negative times",
         -5,
         -5,
         0,
         -5,
         -1'000,
         7,
         2,
         {},
         44'100,
         1,
         0,
         coefficientFor (1, 44'100),
         1,
         std::pow (10.0f, -50.0f),
         0,
         1},
    };

    // One group serves all rows: each row overwrites its settings and detaches it at the end of
    // the loop.
    configure (false, true);
    MGroup& group = *engine.addGroup ("Coefficients");
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The rate is set before the zone is made, and the coefficients use the rate in force when
        // updateCoefficients runs.
        engine.setSampleRate (c.rate);
        auto zone = zoneFromEmbedded (1, rampSamples (100, 1));
        MZoneSettings& s = zone->settings;
        s.attack = c.attack;
        s.decay = c.decay;
        s.sustain = c.sustain;
        s.release = c.release;
        s.volume = c.volume;
        s.pan = c.pan;
        s.loopMode = c.loopMode;
        if (c.group)
        {
            group.settings = *c.group;
            zone->group = &group;
        }
        // Editing settings alone does not change the coefficients; this call derives them from the
        // fields set above.
        zone->updateCoefficients();
        // 1 - exp(x) in single precision: absolute, not relative, accuracy.
        EXPECT_NEAR (zone->attackCoef, c.wantAttack, 1e-6f);
        EXPECT_NEAR (zone->decayCoef, c.wantDecay, 1e-6f);
        EXPECT_NEAR (zone->releaseCoef, c.wantRelease, 1e-6f);
        EXPECT_FLOAT_EQ (zone->sustainGain, c.wantSustain);
        EXPECT_FLOAT_EQ (zone->volumeGain, c.wantVolume);
        EXPECT_FLOAT_EQ (zone->panGainLeft, c.wantLeft);
        EXPECT_FLOAT_EQ (zone->panGainRight, c.wantRight);
        // Every output must be finite, including in the rows fed NaN, infinity or huge values.
        for (float value : {zone->attackCoef, zone->decayCoef, zone->releaseCoef, zone->sustainGain,
                            zone->volumeGain, zone->panGainLeft, zone->panGainRight})
            EXPECT_TRUE (std::isfinite (value));
        // Detaches the group so that a later row with no group sees only its own settings.
        zone->group = nullptr;
    }
}

TEST_F (ZoneTest, AddingToAGroupDerivesFromTheGroup)
{
    configure (false, true);
    MGroup& group = *engine.addGroup ("Pan");
    group.settings.pan = 0.5f;
    auto zone = zoneFromEmbedded (1, rampSamples (100, 1));
    zone->settings.pan = 0.75f;
    // Keeps a plain pointer, because ownership moves into the group on the next line.
    MZone* raw = zone.get();
    // addZone sets the zone's group and rederives its gains, since pan 0.75 + 0.5 comes out hard
    // right without an explicit updateCoefficients call.
    ASSERT_TRUE (group.addZone (std::move (zone)));
    EXPECT_EQ (raw->group, &group);
    EXPECT_EQ (raw->panGainLeft, 0.0f);
    EXPECT_EQ (raw->panGainRight, 1.0f);
}

TEST_F (ZoneTest, MemoryBudgetRefusesAndReturnsBytes)
{
    configure (false, true);
    // 1,000 mono 16-bit frames need 1,000 × 2 = 2,000 bytes.
    const std::string path = wav (1, rampSamples (1'000, 1));

    // One byte short: the zone is refused as over budget and nothing stays reserved.
    engine.sampleMemory.setLimit (1'999);
    auto refused = zoneFromWav (path);
    EXPECT_FALSE (refused->loaded);
    EXPECT_TRUE (refused->overBudget);
    EXPECT_EQ (engine.sampleMemory.getUsed(), 0u);

    engine.sampleMemory.setLimit (2'000);
    auto fits = zoneFromWav (path);
    EXPECT_TRUE (fits->loaded);
    EXPECT_FALSE (fits->overBudget);
    EXPECT_EQ (engine.sampleMemory.getUsed(), 2'000u);
    // Destroying the zone returns its 2,000 bytes to the budget.
    fits.reset();
    EXPECT_EQ (engine.sampleMemory.getUsed(), 0u);

    // A crossfade source past the budget fails clampPoints.
    configure (true, true, 1'024);
    // The 1,000 frames fit the 1,024-frame head as 2,000 bytes, and the mono crossfade source
    // needs 4,800 floats × 4 bytes. The limit misses their sum by one byte.
    engine.sampleMemory.setLimit (2'000 + 4'800 * 4 - 1);
    auto streaming = zoneFromWav (path);
    ASSERT_TRUE (streaming->loaded);
    streaming->settings.loopMode = 2;
    streaming->settings.loopStart = 100;
    streaming->settings.loopEnd = 900;
    streaming->settings.loopCrossfade = 1;
    EXPECT_FALSE (streaming->clampPoints());
    EXPECT_TRUE (streaming->overBudget);
    // The failed reservation leaves usage within the limit.
    EXPECT_LE (engine.sampleMemory.getUsed(), engine.sampleMemory.getLimit());
    streaming.reset();
    EXPECT_EQ (engine.sampleMemory.getUsed(), 0u);

    // For example, the first row has 1,000 stereo float frames: 1,000 × 2 × 4 = 8,000 bytes.
    // Starting at 990 with streaming leaves 10 frames × 2 × 2 = 40 bytes, and a start at the
    // sample's end reserves 0. The uint64 maximum stays at the maximum instead of wrapping.
    EXPECT_EQ (MZone::preloadBytesFor (1'000, 2, 0, false, false, 0), 8'000u);
    EXPECT_EQ (MZone::preloadBytesFor (1'000, 2, 990, true, true, 1'024), 40u);
    EXPECT_EQ (MZone::preloadBytesFor (100'000, 1, 5, true, true, 1'024), 2'048u);
    EXPECT_EQ (MZone::preloadBytesFor (1'000, 1, 1'000, true, true, 1'024), 0u);
    EXPECT_EQ (MZone::preloadBytesFor (std::numeric_limits<uint64_t>::max(), 2, 0, false, false, 0),
               std::numeric_limits<uint64_t>::max());
}

TEST (SampleMemoryBudgetTest, ReservesWithinTheLimit)
{
    MSampleMemoryBudget budget;
    const long pages = sysconf (_SC_PHYS_PAGES);
    const long pageBytes = sysconf (_SC_PAGESIZE);
    // The default limit is half the physical memory: pages × page size / 2.
    EXPECT_EQ (budget.getLimit(), uint64_t (pages) * uint64_t (pageBytes) / 2);

    budget.setLimit (100);
    // A reservation succeeds whole or not at all: 60 fits, 41 would pass 100, 40 fills it exactly,
    // and the uint64 maximum is refused without wrapping.
    EXPECT_TRUE (budget.tryReserve (60));
    EXPECT_FALSE (budget.tryReserve (41));
    EXPECT_TRUE (budget.tryReserve (40));
    EXPECT_FALSE (budget.tryReserve (1));
    EXPECT_FALSE (budget.tryReserve (std::numeric_limits<uint64_t>::max()));
    EXPECT_EQ (budget.getUsed(), 100u);

    budget.setLimit (50); // below what is held: nothing more fits
    // Usage drops to 70, still above the new limit of 50.
    budget.release (30);
    EXPECT_FALSE (budget.tryReserve (1));
    // Usage drops to 40, so 10 more fits exactly at 50.
    budget.release (30);
    EXPECT_TRUE (budget.tryReserve (10));
    // Releasing more than is held floors usage at 0.
    budget.release (1'000);
    EXPECT_EQ (budget.getUsed(), 0u);
}
