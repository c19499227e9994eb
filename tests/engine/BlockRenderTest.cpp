/*
 * Drives MInstrument through EngineFixture: each test sets the fixture's writer (settings, groups,
 * zones), loads the instrument at a sample rate, queues notes, controllers and bends, renders
 * blocks and reads the fixture's per-channel output. The tests cover voices routed to a group's
 * output pair, hard clipping, per-sample smoothing of pitch and gain, LFO phase increments and
 * targets, and the master filter measured against its analog prototype. They also cover recovery
 * from non-finite filter state, finite output under hostile settings, and equality between
 * per-frame and run-based rendering, each both from memory and streamed from disk. sine440 gives a
 * zone that loops without a seam, and allFinite checks a rendered channel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "EngineFixture.h"
#include "FieldAccess.h"

namespace
{
using Writer = InstrumentFileWriter;

// Stops at the first NaN or infinity; an empty channel counts as finite.
bool allFinite (const std::vector<float>& samples)
{
    for (float x : samples)
        if (!std::isfinite (x))
            return false;
    return true;
}

// 440 Hz at 44.1 kHz: exactly 440 cycles in 44,100 frames, so a loop over them is seamless.
// One more frame follows: a zone's end (and so its loop end) lies before the last frame.
std::vector<int16_t> sine440 (double amplitude = 0.5)
{
    // Frame 44,100 repeats frame 0, since sin(2π·440) is 0 and both round to 0, so a loop that
    // ends just before it joins up cleanly. An amplitude of 0.5 peaks near 16,384.
    std::vector<int16_t> values (44'101);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = int16_t (std::lround (amplitude * 32'767.0 *
                                          std::sin (2.0 * std::numbers::pi * 440.0 * double (i) / 44'100.0)));
    return values;
}
} // namespace

TEST (BlockRender, AVoiceSoundsOnTheMainPairAndItsGroupsPair)
{
    // One routing case: the group's outputPair as written to the file, the channel count rendered,
    // and the pair index (channel / 2) expected to carry the voice next to pair 0.
    struct Case
    {
        int32_t outputPair;
        int numChannels;
        int routedPair; // -1: the main pair only
    };
    const int32_t big = int32_t (1) << 30;
    // A pair is routed only when both of its channels exist: pair 3 fits 32 channels but not 2,
    // and pair 1 fits 4 channels but not 3. Pair 16 would need channels 32 and 33. Negative and
    // huge values route nowhere, and pair 0 only ever sounds as the main pair.
    const Case cases[] = {
        {0, 2, -1},   {3, 2, -1},    {3, 32, 3},
        {1, 32, 1},   {15, 32, 15},  {16, 32, -1},
        {-1, 32, -1}, {big, 32, -1}, {std::numeric_limits<int32_t>::max(), 32, -1},
        {1, 3, -1},   {1, 4, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.outputPair) + " into " + std::to_string (c.numChannels));
        EngineFixture fixture;
        fixture.useZone (EngineFixture::constantZone (8192));
        fixture.writer.groups[0].record.outputPair = c.outputPair;
        ASSERT_TRUE (fixture.load());
        // Velocity 127 at frame 10 of the block, so the first non-zero frame on any sounding
        // channel must be 10.
        fixture.noteOn (60, 127, 10);
        fixture.render (64, 64, c.numChannels);
        EXPECT_EQ (fixture.firstSounding (0), 10);
        // constantZone(8192) plays 8192 / 32768 = 0.25 on both main channels, whatever the
        // routing.
        EXPECT_EQ (fixture.channel (0)[20], 0.25f);
        EXPECT_EQ (fixture.channel (1)[20], 0.25f);
        for (int ch = 2; ch < c.numChannels; ++ch)
        {
            // For example, outputPair 15 with 32 channels sounds on channels 30 and 31 and leaves
            // channels 2 to 29 silent.
            const bool routed = ch / 2 == c.routedPair;
            EXPECT_EQ (fixture.channel (ch)[20], routed ? 0.25f : 0.0f) << ch;
            EXPECT_EQ (fixture.firstSounding (ch), routed ? 10 : -1) << ch;
        }
    }
}

TEST (BlockRender, FewerThanTwoChannelsRenderNothing)
{
    EngineFixture fixture;
    fixture.useZone (EngineFixture::constantZone (8192));
    ASSERT_TRUE (fixture.load());
    fixture.noteOn (60);
    fixture.render (64, 64, 1);
    // With one channel nothing is written, and the note does not even leave a playing voice
    // behind.
    EXPECT_EQ (fixture.firstSounding (0), -1);
    EXPECT_EQ (fixture.playingVoices(), 0);
    // A null channel array with two channels; the test only needs this call to return.
    fixture.engine->renderBlock (nullptr, 2, 64);
}

TEST (BlockRender, HardClippingLimitsEveryPairAfterTheMix)
{
    for (int32_t hardClip : {1, 0})
    {
        SCOPED_TRACE (hardClip);
        EngineFixture fixture;
        fixture.writer.settings.hardClip = hardClip;
        // -32,768 is full scale, -1.0. With 12 dB of zone volume the unclipped sample is
        // -10^(12/20), about -3.98, while clipping holds it at -1.0.
        auto loud = EngineFixture::constantZone (-32'768);
        loud.record.volume = 12.0f;
        fixture.useZone (loud);
        fixture.writer.groups[0].record.outputPair = 2;
        ASSERT_TRUE (fixture.load());
        fixture.noteOn (60);
        fixture.render (64, 64, 6);
        const float expected = hardClip != 0 ? -1.0f : -std::pow (10.0f, 12.0f / 20.0f);
        // Channels 0 and 1 are the main pair and channels 4 and 5 are the group's pair 2, so both
        // mixes are checked after clipping.
        for (int ch : {0, 1, 4, 5})
            EXPECT_NEAR (fixture.channel (ch)[32], expected, 1e-5f) << ch;
    }
}

TEST (BlockRender, SmoothingMovesPitchAndGainByAHundredthPerSample)
{
    EngineFixture fixture;
    fixture.useZone (EngineFixture::constantZone (16'384));
    ASSERT_TRUE (fixture.load());
    MInstrument& engine = *fixture.engine;

    // Bend up two semitones: 1.0 -> 1.12246..., 0.01 per sample, then the exact target.
    engine.queueMidiEvent (0xE0, 0, 0x7F, 0x7F, 0);
    // The ratio moves 0.01 per sample: 1.01 after one sample and 1.12 after twelve. The thirteenth
    // sample lands exactly on 2^(2/12) ≈ 1.12246, because less than 0.01 remains, and pitchMoving
    // only clears on the sample after that.
    fixture.render (1, 1);
    EXPECT_TRUE (engine.pitchMoving);
    EXPECT_FLOAT_EQ (engine.pitchRatio, 1.01f);
    fixture.render (11, 11);
    EXPECT_NEAR (engine.pitchRatio, 1.12f, 1e-5f);
    fixture.render (1, 1);
    EXPECT_TRUE (engine.pitchMoving);
    EXPECT_EQ (engine.pitchRatio, engine.pitchRatioTarget);
    fixture.render (1, 1);
    EXPECT_FALSE (engine.pitchMoving);

    // Volume to silence: about 100 samples, whatever the rate.
    fixture.noteOn (60);
    // Controller 7 at 0 sends the gain toward silence. The constant zone of 16,384 plays at 0.5,
    // and gain follows 1 − 0.01·(n + 1) over the first samples: 0.99 at frame 0, 0.5 at frame 49,
    // 0.01 at frame 98.
    fixture.controller (7, 0, 0);
    fixture.clearOutput();
    fixture.render (128, 128);
    const auto& out = fixture.channel (0);
    EXPECT_NEAR (out[0], 0.5f * 0.99f, 1e-5f);
    EXPECT_NEAR (out[49], 0.5f * 0.5f, 1e-4f);
    EXPECT_NEAR (out[98], 0.5f * 0.01f, 1e-4f);
    EXPECT_NEAR (out[110], 0.5f * 0.001f, 1e-6f);
}

TEST (BlockRender, LfoIncrementsFollowRateAndSampleRate)
{
    struct Case
    {
        float sampleRate, lfoRate;
        uint32_t increment;
    };
    // The increment is cycles per sample in 32-bit phase, truncated: 2^32 / 44,100 = 97,391.5
    // gives 97,391 at 1 Hz, and 3 · 2^32 / 48,000 = 268,435.46 gives 268,435.
    const Case cases[] = {
        {44'100.0f, 1.0f, 97'391u},
        {44'100.0f, 20.0f, 1'947'831u},
        {44'100.0f, 3.0f, 292'174u},
        {48'000.0f, 3.0f, 268'435u},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lfoRate);
        EngineFixture fixture;
        fixture.writer.settings.lfoRate = c.lfoRate;
        fixture.useZone (EngineFixture::constantZone (1000));
        ASSERT_TRUE (fixture.load (c.sampleRate));
        fixture.render (1, 1);
        EXPECT_EQ (fixture.engine->lfo.increment, c.increment);
    }

    // Three cycles a second at 48 kHz: after one second the phase is back where it began,
    // within the truncation of the increment.
    EngineFixture fixture;
    fixture.useZone (EngineFixture::constantZone (1000));
    ASSERT_TRUE (fixture.load (48'000.0f));
    fixture.render (1, 1);
    // Taken after one rendered frame, once the increment has been set from the loaded rate.
    const uint32_t before = fixture.engine->lfo.phase;
    fixture.render (48'000, 4'800);
    // The unsigned difference is shifted by 2^31, wrapped, and shifted back, which gives a signed
    // drift in [−2^31, 2^31). Truncation loses about 0.456 phase units per sample at 3 Hz, roughly
    // 21,900 over 48,000 samples, well under the 48,000 allowed.
    const auto drift =
        int64_t (uint32_t (fixture.engine->lfo.phase - before + (1u << 31))) - (int64_t (1) << 31);
    EXPECT_LT (std::abs (drift), 48'000);
}

TEST (BlockRender, LfoExpressionAndPanTargets)
{
    {
        SCOPED_TRACE ("expression, depth 0: half gain whatever the volume");
        EngineFixture fixture;
        // Destination 2 is the expression target that the trace names.
        fixture.writer.settings.lfoDestination = 2;
        fixture.writer.settings.lfoDepth = 0.0f;
        fixture.writer.settings.volume = -20.0f;
        fixture.useZone (EngineFixture::constantZone (16'384));
        ASSERT_TRUE (fixture.load());
        fixture.noteOn (60);
        fixture.render (256, 256);
        // The 0.5 zone gives 0.25 on every frame, so the settings volume of −20 does not show in
        // this output.
        for (size_t i = 0; i < 256; ++i)
            ASSERT_EQ (fixture.channel (0)[i], 0.25f) << i;
    }
    {
        SCOPED_TRACE ("expression, square at depth 1: full, then nothing");
        EngineFixture fixture;
        fixture.writer.settings.lfoDestination = 2;
        fixture.writer.settings.lfoAmountSource = 0;
        fixture.writer.settings.lfoDepth = 1.0f;
        fixture.writer.settings.lfoShape = 3;
        fixture.writer.settings.lfoRate = 100.0f;
        fixture.useZone (EngineFixture::constantZone (16'384));
        ASSERT_TRUE (fixture.load());
        // Starting the phase at 0 puts the square's high half first. At 100 Hz and 44.1 kHz a
        // cycle is 441 frames, so frame 10 is in the high half and frame 300 in the low half.
        fixture.engine->lfo.phase = 0;
        fixture.noteOn (60);
        fixture.render (441, 441);
        EXPECT_EQ (fixture.channel (0)[10], 0.5f);  // out = +1
        EXPECT_EQ (fixture.channel (0)[300], 0.0f); // out = -1
    }
    {
        SCOPED_TRACE ("pan follows the LFO and keeps its last value");
        EngineFixture fixture;
        fixture.writer.settings.lfoDestination = 3;
        fixture.writer.settings.lfoAmountSource = 0;
        fixture.writer.settings.lfoDepth = 0.5f;
        fixture.writer.settings.lfoShape = 0;
        fixture.useZone (EngineFixture::constantZone (16'384));
        ASSERT_TRUE (fixture.load());
        MInstrument& engine = *fixture.engine;
        engine.lfo.phase = 0;
        fixture.noteOn (60);
        fixture.render (3000, 500);
        // After 3000 frames the pan must equal depth times the LFO's last output. The right gain
        // stays at 1 and the left gain falls to 1 − pan, which scales the centred 0.5 sample.
        const float pan = engine.settings.pan;
        EXPECT_NEAR (pan, 0.5f * engine.lfo.lastOutput, 1e-7f);
        EXPECT_GT (pan, 0.0f); // rising triangle: right
        EXPECT_EQ (engine.panGainRight, 1.0f);
        EXPECT_FLOAT_EQ (engine.panGainLeft, 1.0f - pan);
        EXPECT_FLOAT_EQ (fixture.channel (0).back(), 0.5f * (1.0f - pan));

        // Moving the destination away from pan stops the LFO from writing it; the next block must
        // leave the pan where the LFO left it.
        storeField (engine.settings.lfoDestination, 0);
        fixture.render (500, 500);
        EXPECT_EQ (engine.settings.pan, pan);
    }
}

TEST (BlockRender, MasterFilterMatchesTheAnalogPrototype)
{
    // The filter's impulse response, taken from a one-frame impulse zone, against
    // |H|^2 = 1 / ((1 - W^2)^2 + W^2) (high-pass: times W^4), W = tan(pi f / fs) / tan(pi f0 / fs).
    for (float sampleRate : {44'100.0f, 48'000.0f})
        for (int f0 : {200, 1000, 5000})
            for (int32_t type : {1, 2})
            {
                SCOPED_TRACE (std::to_string (type) + " at " + std::to_string (f0) + " Hz, fs " +
                              std::to_string (int (sampleRate)));
                EngineFixture fixture;
                // A one-frame full-scale impulse in an eight-frame zone, so the 16,384 rendered
                // frames are the filter's impulse response.
                std::vector<int16_t> impulse (8, 0);
                impulse[0] = 32'767;
                fixture.useZone (EngineFixture::zone (impulse, false, int32_t (sampleRate)));
                fixture.writer.settings.filterType = type;
                // The cutoff setting is taken as a fraction of the 20 Hz to 20 kHz span, 0 at 20
                // Hz, so that the filter's corner lands on f0.
                fixture.writer.settings.filterCutoff = (float (f0) - 20.0f + 0.01f) / 19'980.0f;
                ASSERT_TRUE (fixture.load (sampleRate));
                fixture.noteOn (60);
                fixture.render (16'384, 4'096);
                const auto& h = fixture.channel (0);
                ASSERT_TRUE (allFinite (h));

                // Probes from two octaves below f0 to two octaves above, in half-octave steps.
                for (double ratio = 0.25; ratio <= 4.0; ratio *= std::sqrt (2.0))
                {
                    const double f = f0 * ratio;
                    std::complex<double> sum = 0.0;
                    for (size_t n = 0; n < h.size(); ++n)
                        sum += double (h[n]) *
                               std::polar (1.0, -2.0 * std::numbers::pi * f * double (n) / sampleRate);
                    // A direct DFT of the response at f. The factor 32,768 / 32,767 rescales the
                    // impulse's largest 16-bit value to exactly 1.0.
                    const double measured = 20.0 * std::log10 (std::abs (sum) * 32'768.0 / 32'767.0);
                    const double w = std::tan (std::numbers::pi * f / sampleRate) /
                                     std::tan (std::numbers::pi * f0 / sampleRate);
                    // The second-order Butterworth magnitude in the bilinear-warped frequency W.
                    // The high-pass multiplies it by W^4, so at W = 1 both types are 3 dB down.
                    double h2 = 1.0 / ((1.0 - w * w) * (1.0 - w * w) + w * w);
                    if (type == 2)
                        h2 *= w * w * w * w;
                    const double expected = 10.0 * std::log10 (h2);
                    if (expected < -60.0)
                        continue;
                    EXPECT_NEAR (measured, expected, 0.05) << f << " Hz";
                }
            }
}

TEST (BlockRender, TheFilterRecoversFromANonFiniteState)
{
    EngineFixture fixture;
    fixture.writer.settings.filterType = 1;
    fixture.writer.settings.filterCutoff = 0.1f;
    fixture.useZone (EngineFixture::constantZone (16'384));
    ASSERT_TRUE (fixture.load());
    fixture.noteOn (60);
    fixture.render (4096, 512);
    const float settled = fixture.channel (0).back();
    EXPECT_NEAR (settled, 0.5f, 1e-3f);

    // Poisons one of the left filter's state values between blocks.
    fixture.engine->filterLeft[5] = std::numeric_limits<float>::quiet_NaN();
    fixture.clearOutput();
    fixture.render (4096, 512);
    // The next block's first frame is exactly 0, so the poisoned state was cleared rather than
    // mixed into the output; the response then settles back to the 0.5 level.
    EXPECT_EQ (fixture.channel (0)[0], 0.0f);
    EXPECT_TRUE (allFinite (fixture.channel (0)));
    EXPECT_NEAR (fixture.channel (0).back(), 0.5f, 1e-3f);
}

TEST (BlockRender, HostileSettingsRenderFinite)
{
    struct Case
    {
        const char* what;
        void (*set) (MInstrumentSettings&);
    };
    const Case cases[] = {
        {"NaN depth, expression",
         [] (MInstrumentSettings& s)
         {
             s.lfoDestination = 2;
             s.lfoDepth = std::numeric_limits<float>::quiet_NaN();
         }},
        {"inf depth, pan",
         [] (MInstrumentSettings& s)
         {
             s.lfoDestination = 3;
             s.lfoDepth = std::numeric_limits<float>::infinity();
         }},
        {"huge depth, pitch",
         [] (MInstrumentSettings& s)
         {
             s.lfoDestination = 1;
             s.lfoDepth = 1e30f;
         }},
        {"NaN cutoff",
         [] (MInstrumentSettings& s)
         {
             s.filterType = 1;
             s.filterCutoff = std::numeric_limits<float>::quiet_NaN();
         }},
        {"inf cutoff",
         [] (MInstrumentSettings& s)
         {
             s.filterType = 2;
             s.filterCutoff = std::numeric_limits<float>::infinity();
         }},
        {"huge cutoff",
         [] (MInstrumentSettings& s)
         {
             s.filterType = 1;
             s.filterCutoff = 1e30f;
         }},
        {"negative cutoff",
         [] (MInstrumentSettings& s)
         {
             s.filterType = 1;
             s.filterCutoff = -1e30f;
         }},
        {"filter type 10", [] (MInstrumentSettings& s) { s.filterType = 10; }},
        {"NaN LFO rate",
         [] (MInstrumentSettings& s)
         {
             s.lfoRate = std::numeric_limits<float>::quiet_NaN();
             s.lfoDepth = 1.0f;
         }},
        {"huge LFO rate",
         [] (MInstrumentSettings& s)
         {
             s.lfoRate = 1e30f;
             s.lfoDepth = 1.0f;
         }},
        {"negative LFO rate",
         [] (MInstrumentSettings& s)
         {
             s.lfoRate = -5.0f;
             s.lfoDepth = 1.0f;
         }},
        {"NaN volume and pan",
         [] (MInstrumentSettings& s)
         {
             s.volume = std::numeric_limits<float>::quiet_NaN();
             s.pan = std::numeric_limits<float>::quiet_NaN();
         }},
    };

    // Every case runs twice, since the streamed path renders from its own buffers.
    for (bool streaming : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.what) + (streaming ? ", streamed" : ", in memory"));
            EngineFixture fixture;
            fixture.writer.settings.lfoAmountSource = 0; // the load's controller reset keeps the depth
            // Both the current and the pending streaming fields are written, so the load comes up
            // already in the chosen mode.
            fixture.writer.settings.diskStreaming = fixture.writer.settings.pendingDiskStreaming =
                streaming ? 1 : 0;
            fixture.writer.settings.streamBufferFrames = fixture.writer.settings.pendingStreamBufferFrames =
                1024;
            c.set (fixture.writer.settings);
            fixture.useZone (EngineFixture::zone (sine440()));
            ASSERT_TRUE (fixture.load());
            // Held notes, bent by the widest range a controller allows.
            fixture.controller (6, 127);
            fixture.engine->queueMidiEvent (0xE0, 0, 0x7F, 0x7F, 0);
            fixture.noteOn (60);
            fixture.noteOn (72, 100, 5);
            // Four channels, so a routed pair would be rendered too and checked along with the
            // main pair.
            fixture.render (4096, 512, 4);
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_TRUE (allFinite (fixture.channel (ch))) << ch;
        }
}

TEST (BlockRender, ANoteSoundsAtItsPitchFromItsFrameOnEveryBufferOfAStream)
{
    for (bool streaming : {false, true})
        for (bool runs : {false, true})
        {
            SCOPED_TRACE (streaming ? "streamed" : "in memory");
            SCOPED_TRACE (runs ? "runs" : "frames");
            EngineFixture fixture;
            // Each mode is checked both rendering frame by frame and rendering in runs between
            // events.
            fixture.engine->renderInRuns = runs;
            fixture.writer.settings.diskStreaming = fixture.writer.settings.pendingDiskStreaming =
                streaming ? 1 : 0;
            fixture.writer.settings.streamBufferFrames = fixture.writer.settings.pendingStreamBufferFrames =
                4096;
            auto sine = EngineFixture::zone (sine440());
            // With root key 69, note 81 plays an octave up: the 440 Hz zone should sound at 880
            // Hz.
            sine.record.rootKey = 69;
            sine.record.fixedPitch = 0;
            fixture.useZone (sine);
            ASSERT_TRUE (fixture.load (44'100.0f));

            // Note-on at frame 100; frames 0 to 99 must stay exactly silent.
            fixture.engine->queueMidiEvent (0x90, 0, 81, 127, 100);
            // Twenty stream buffers at twice the rate; a block never uses more than one buffer,
            // and the next waits for its refills, as an offline render does.
            constexpr int frames = 40'000;
            // Thirty-nine blocks of 1024 frames cover 39,936 frames, and a last block of 64 frames
            // reaches 40,000.
            for (int done = 0; done < frames; done += 1024)
            {
                fixture.renderBlock (std::min (1024, frames - done), 32);
                if (streaming)
                    fixture.waitForRefills();
            }

            for (int ch = 2; ch < 32; ++ch)
                ASSERT_EQ (fixture.firstSounding (ch), -1) << ch;
            const auto& out = fixture.channel (0);
            for (int i = 0; i < 100; ++i)
                ASSERT_EQ (out[size_t (i)], 0.0f) << i;
            // Largest error against an ideal 880 Hz sine of amplitude 0.5 starting at frame 100.
            // The frame where it occurs goes into the trace, so a failure points at a buffer
            // boundary.
            double worst = 0.0;
            int worstAt = 0;
            for (int i = 100; i < frames; ++i)
            {
                const double ideal =
                    0.5 * std::sin (2.0 * std::numbers::pi * 880.0 * double (i - 100) / 44'100.0);
                const double error = std::abs (double (out[size_t (i)]) - ideal);
                if (error > worst)
                {
                    worst = error;
                    worstAt = i;
                }
            }
            SCOPED_TRACE (worstAt);
            EXPECT_LT (worst, 0.01);
            // A centred voice gives identical left and right channels.
            EXPECT_EQ (fixture.channel (1), out);
        }
}

TEST (BlockRender, RunsBetweenEventsRenderWhatSingleFramesRender)
{
    // Everything that moves per frame: bends, the LFO on pitch and pan, glide, steals on a
    // small pool, the pedal, a group pair; each block ends between events.
    const auto play = [] (bool streaming, bool runs)
    {
        // Plays a fixed 60-block score and returns the four output channels, or nothing when the
        // load fails. With the same score, the frame-by-frame and run-based outputs can be
        // compared sample for sample.
        EngineFixture fixture;
        fixture.engine->renderInRuns = runs;
        // Three voices, with notes started every four blocks and releases of 30, so voices get
        // stolen.
        fixture.setPolyphony (3);
        fixture.writer.settings.diskStreaming = fixture.writer.settings.pendingDiskStreaming =
            streaming ? 1 : 0;
        fixture.writer.settings.streamBufferFrames = fixture.writer.settings.pendingStreamBufferFrames = 4096;
        fixture.writer.settings.lfoAmountSource = 0;
        fixture.writer.settings.lfoDestination = 1;
        fixture.writer.settings.lfoDepth = 0.3f;
        fixture.writer.settings.lfoRate = 7.0f;
        fixture.writer.settings.playMode = 0;
        fixture.writer.settings.filterType = 1;
        fixture.writer.settings.filterCutoff = 0.4f;
        auto sine = EngineFixture::zone (sine440 (0.3));
        sine.record.rootKey = 69;
        sine.record.fixedPitch = 0;
        sine.record.attack = 3.0f;
        sine.record.release = 30.0f;
        auto second = sine;
        second.path = "second.wav";
        second.record.pan = 0.5f;
        fixture.useZone (sine);
        // A second group sends the panned copy of the zone to pair 1, channels 2 and 3.
        fixture.writer.groups.push_back ({"Aux", EngineFixture::group(), {}, {second}});
        fixture.writer.groups[1].record.outputPair = 1;
        if (!fixture.load())
            return std::vector<std::vector<float>>{};

        for (int block = 0; block < 60; ++block)
        {
            // Notes cycle over 57 to 80. Each note-on falls at frame (block · 37) mod 256 inside
            // the 256-frame block, which is rarely a block edge.
            const auto note = uint8_t (57 + (block * 5) % 24);
            if (block % 4 == 0)
                fixture.noteOn (note, uint8_t (60 + block), (block * 37) % 256);
            // Releases the note started two blocks earlier. At block 6 that is 57 + (4 · 5) mod 24
            // = 77, the note of block 4.
            if (block % 4 == 2)
                fixture.noteOff (uint8_t (57 + ((block - 2) * 5) % 24), (block * 11) % 256);
            if (block % 7 == 3)
                fixture.engine->queueMidiEvent (0xE0, 0, uint8_t (block * 9 % 128),
                                                uint8_t (block * 13 % 128), 17);
            // The pedal goes down at blocks 5, 25 and 45 and up at blocks 15, 35 and 55.
            if (block % 10 == 5)
                fixture.controller (64, block % 20 == 5 ? 127 : 0, 200);
            // Halfway through, the LFO moves from pitch to pan, the play mode changes and a glide
            // time is set. These changes come from storeField mid-render, not from a reload.
            if (block == 30)
            {
                storeField (fixture.engine->settings.lfoDestination, 3);
                storeField (fixture.engine->settings.playMode, 1);
                storeField (fixture.engine->settings.glideTime, 20.0f);
            }
            fixture.renderBlock (256, 4);
            if (streaming)
                fixture.waitForRefills();
        }
        return fixture.output;
    };

    for (bool streaming : {false, true})
    {
        SCOPED_TRACE (streaming ? "streamed" : "in memory");
        const auto frames = play (streaming, false);
        const auto runs = play (streaming, true);
        // An empty result means a load failed, which this size check catches before any indexing.
        ASSERT_EQ (frames.size(), 4u);
        ASSERT_EQ (runs.size(), 4u);
        for (size_t c = 0; c < 4; ++c)
        {
            ASSERT_EQ (frames[c].size(), runs[c].size());
            // Exact float equality: the index reaches the channel's size only if every sample
            // matches bit for bit, or for NaN never does.
            size_t firstDifference = 0;
            while (firstDifference < frames[c].size() &&
                   frames[c][firstDifference] == runs[c][firstDifference])
                ++firstDifference;
            EXPECT_EQ (firstDifference, frames[c].size())
                << c << ": " << frames[c][std::min (firstDifference, frames[c].size() - 1)] << " vs "
                << runs[c][std::min (firstDifference, frames[c].size() - 1)];
            // Each channel must also carry real signal, so the two outputs cannot agree merely by
            // both being silent.
            EXPECT_GT (*std::max_element (frames[c].begin(), frames[c].end()), 0.05f) << c;
        }
    }
}
