/*
 * Checks the sampler voice against values worked out in each test: velocity curves and gain,
 * playback rate, clamping of extreme settings, envelope stages, pan and gain ramps, glide, loop
 * wrapping, interpolation kernels, playback order around loops, stealing with a waiting note,
 * Legato restarts and the LFO pitch factor. Each test builds a VoiceRig, adds zones made from
 * synthetic int32 samples, starts voice 0 and renders it frame by frame or in blocks. Sample
 * values of 16'384 read as 0.5, so at full velocity and centre pan the expected output is half the
 * envelope. Streamed cases wait for the rig's refills between blocks and before the rig goes away.
 */
#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "MDSVoice.h"
#include "MGroup.h"
#include "MVelocityCurves.h"
#include "UnitTables.h"
#include "VoiceReference.h"
#include "VoiceRig.h"

namespace
{
// Rig options that differ from the defaults only in output sample rate; any streaming, bit depth,
// quality or polyphony keeps the Options defaults.
VoiceRig::Options memoryOptions (float sampleRate = 44'100.0f)
{
    VoiceRig::Options o;
    o.sampleRate = sampleRate;
    return o;
}

std::vector<int32_t> constantSamples (int frames, int32_t value, int channels = 1)
{
    // Interleaved buffer of frames * channels entries, all set to the same value, so the output
    // level after the envelope is known exactly.
    return std::vector<int32_t> (size_t (frames * channels), value);
}

// Deterministic full-scale noise of `bits` bits.
std::vector<int32_t> noiseSamples (int frames, int channels, int bits, uint32_t seed)
{
    // One entry per channel per frame, filled from a single generator, so the channels of a frame
    // hold different values.
    std::vector<int32_t> samples (size_t (frames * channels));
    // The same seed always yields the same buffer, so the rig and the double reference read
    // identical data.
    uint32_t state = seed;
    const int shift = 32 - bits;
    for (auto& s : samples)
    {
        // Linear congruential step modulo 2^32 through unsigned wrap-around.
        state = state * 1'664'525u + 1'013'904'223u;
        // The arithmetic right shift keeps the top `bits` bits as a signed value; for 16 bits the
        // shift is 16 and values span -32'768 .. 32'767.
        s = int32_t (state) >> shift;
    }
    return samples;
}

// Samples of a zone as the voice reads them (a float zone over 16/24-bit data).
std::vector<double> channelValues (const std::vector<int32_t>& samples, int channels, int channel, int bits)
{
    std::vector<double> values;
    // 2^15 for 16-bit data and 2^23 otherwise, so 16'384 in a 16-bit zone reads as 0.5.
    const double scale = bits == 16 ? 32'768.0 : 8'388'608.0;
    // Starts at the channel's index and steps by the channel count to pick one channel out of
    // interleaved frames.
    for (size_t i = size_t (channel); i < samples.size(); i += size_t (channels))
        values.push_back (double (float (double (samples[i]) / scale)));
    return values;
}

// A zone that sounds at full level from its first frame and holds it.
void flatEnvelope (MZoneSettings& s)
{
    // With no attack or decay and a sustain of 0 the envelope is 1 from the first rendered frame,
    // which the tests below check.
    s.attack = 0.0f;
    s.decay = 0.0f;
    s.sustain = 0.0f;
    // A long release; the fast-release and steal tests show it does not shorten or lengthen those
    // fades.
    s.release = 100.0f;
}
} // namespace

TEST (VelocityCurves, RowsAreTheTablesAndEachCurvePicksItsRow)
{
    // Each row must be non-decreasing in velocity and reach exactly 1 at velocity 127.
    for (const auto& row : kVelocityCurves)
    {
        for (size_t v = 1; v < 128; ++v)
            EXPECT_LE (row[v - 1], row[v]) << v;
        EXPECT_EQ (row[127], 1.0f);
    }
    // Row 2 is the plain linear map v / 127.
    for (int v = 0; v < 128; ++v)
        EXPECT_EQ (kVelocityCurves[2][size_t (v)], float (v) / 127.0f);
    EXPECT_EQ (kVelocityCurves[1][0], 3.0f / 300.0f);
    EXPECT_EQ (kVelocityCurves[1][64], 226.0f / 300.0f);
    EXPECT_EQ (kVelocityCurves[0][64], 0.138532f);
    EXPECT_EQ (kVelocityCurves[0][126], 0.875244f);

    // Curve 0 selects row 1 and curve 2 selects row 2, so the curve index does not equal the row
    // index.
    EXPECT_EQ (velocityCurveValue (0, 64), kVelocityCurves[1][64]);
    EXPECT_EQ (velocityCurveValue (2, 64), kVelocityCurves[2][64]);
    // Every other curve value, negative and the int32 minimum included, falls back to row 0.
    for (const int32_t other : {1, 3, -1, std::numeric_limits<int32_t>::min()})
        EXPECT_EQ (velocityCurveValue (other, 64), kVelocityCurves[0][64]) << other;
    // A velocity past 127 gives full level instead of reading past the row.
    EXPECT_EQ (velocityCurveValue (2, 200), 1.0f);
}

TEST (VoiceStart, VelocityGainFollowsCurveRangeAndOffset)
{
    // One velocity-gain case; expectedDb is checked exactly only where it is exact, see below.
    struct Case
    {
        int32_t curve, range, offset;
        uint8_t velocity;
        bool ignoreVelocity;
        double expectedDb; // NaN: silence
    };
    // NaN marks a case expected to start silent, since NaN cannot be matched with ==.
    constexpr double silent = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {2, -48, 0, 0, false, -48.0},
        {2, -48, 0, 127, false, 0.0},
        {2, -48, 0, 64, false, 0.0},
        {0, -48, 0, 64, false, 0.0},
        {1, -30, -10, 100, false, 0.0},
        {2, -48, 0, 0, true, 0.0},
        {2, -80, 0, 0, false, -80.0}, // beyond the table: computed
        {2, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(), 127, false, silent},
        {2, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 127, false, silent},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message()
                      << c.curve << " " << c.range << " " << c.offset << " v" << int (c.velocity));
        // A fresh rig per case so settings from one case cannot leak into the next.
        VoiceRig rig (memoryOptions());
        rig.engine.settings.velocityCurve = c.curve;
        rig.engine.settings.velocityRange = c.range;
        rig.engine.settings.velocityOffset = c.offset;
        MZone& zone = rig.addZone ({1, 16, constantSamples (100, 1'000), 44'100,
                                    [&] (MZoneSettings& s) { s.ignoreVelocity = c.ignoreVelocity ? 1 : 0; }});
        MVoice& voice = rig.voice (0);
        // start returns true here because the voice is idle; it is false only when a steal leaves
        // the note waiting, as in the steal tests.
        ASSERT_TRUE (voice.start (&zone, 60, c.velocity, 0));
        // Extreme range and offset values must give zero gain, not an overflowed or infinite one,
        // and both pan gains follow.
        if (std::isnan (c.expectedDb))
        {
            EXPECT_EQ (voice.velocityGain, 0.0f);
            EXPECT_EQ (voice.gainLeft, 0.0);
            continue;
        }
        // The test's own gain law: dB = curve(v) * |range + offset| + range, or 0 dB when the zone
        // ignores velocity; range + offset is summed in double, so int32 extremes do not overflow
        // here.
        const double db = c.ignoreVelocity ? 0.0
                                           : double (velocityCurveValue (c.curve, c.velocity)) *
                                                     std::abs (double (c.range) + c.offset) +
                                                 c.range;
        // Only velocity 0, velocity 127 and the -80 dB case have an exact expected value; for the
        // others the formula itself is the reference.
        if (c.velocity == 0 || c.velocity == 127 || c.range == -80)
        {
            EXPECT_DOUBLE_EQ (db, c.expectedDb);
        }
        // Within the table's 0.01 dB steps of the exact gain, and the table's entry exactly.
        EXPECT_NEAR (voice.velocityGain, std::pow (10.0, db / 20.0), 1.2e-3 * std::pow (10.0, db / 20.0));
        // Bit-exact with dbToGain, which also covers -80 dB, outside the table's range.
        EXPECT_EQ (voice.velocityGain, dbToGain (float (db)));
        // Pan 0 leaves both channel gains at unit, so each equals the velocity gain.
        EXPECT_EQ (voice.gainLeft, double (voice.velocityGain));
        EXPECT_EQ (voice.gainRight, double (voice.velocityGain));
    }
}

TEST (VoiceStart, RateFollowsKeyRootTuningSampleRatesAndBend)
{
    struct Case
    {
        const char* what;
        int32_t rootKey;
        uint8_t note;
        bool fixedPitch;
        float tune, fineTune;
        int32_t fileRate;
        float outputRate, bendSemitones;
        double expected;
    };
    // Expected rate = file rate / output rate * 2^((note - root + tune + fine / 100) / 12) * bend;
    // fixed pitch drops the key term, so 72 over root 60 at 44.1 into 48 kHz gives 2 * 0.91875 =
    // 1.8375.
    const Case cases[] = {
        {"octave up, 44.1 into 48", 60, 72, false, 0, 0, 44'100, 48'000, 0, 2.0 * 44'100 / 48'000},
        {"fixed pitch", 60, 72, true, 0, 0, 44'100, 48'000, 0, 44'100.0 / 48'000},
        {"tune 1, fine -50", 60, 60, false, 1, -50, 44'100, 44'100, 0, std::exp2 (0.5 / 12)},
        {"octave down", 60, 48, false, 0, 0, 44'100, 44'100, 0, 0.5},
        {"96 kHz sample, one up", 60, 61, false, 0, 0, 96'000, 44'100, 0,
         96'000.0 / 44'100 * std::exp2 (1.0 / 12)},
        {"bend two up", 60, 60, false, 0, 0, 44'100, 44'100, 2, std::exp2 (2.0 / 12)},
        {"30 up, beyond the table", 60, 90, false, 0, 0, 44'100, 44'100, 0, std::exp2 (30.0 / 12)},
        {"root 69, note 81", 69, 81, false, 0, 0, 44'100, 44'100, 0, 2.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        VoiceRig rig (memoryOptions (c.outputRate));
        MZone& zone = rig.addZone ({1, 16, constantSamples (100, 1'000), c.fileRate,
                                    [&] (MZoneSettings& s)
                                    {
                                        s.rootKey = c.rootKey;
                                        s.fixedPitch = c.fixedPitch ? 1 : 0;
                                        s.fineTune = c.fineTune;
                                    }});
        // Tune lives on the zone's group, set after addZone; start reads it when the note begins.
        zone.group->settings.tune = c.tune;
        // The pitch bend reaches the voice only through the engine's pitchRatio, a plain ratio.
        rig.engine.pitchRatio = semitonesToRatio (c.bendSemitones);
        MVoice& voice = rig.voice (0);
        ASSERT_TRUE (voice.start (&zone, c.note, 127, 0));
        // Relative tolerance, so the octave-down 0.5 and the 96 kHz case are held to the same
        // precision.
        EXPECT_NEAR (voice.rate, c.expected, 1.0e-6 * c.expected);
    }
}

// Fine tune 1e9, root key 1000, an LFO depth of 1e30 or a bend of 127 semitones: the rate
// stays within 0 .. 256 and NaN becomes 0; the voice renders finite output, streaming or not.
TEST (VoiceStart, HostileRecordsGiveBoundedRatesAndFiniteOutput)
{
    struct Case
    {
        const char* what;
        std::function<void (MZoneSettings&)> zone;
        std::function<void (MInstrument&)> engine;
        // The exact clamped rate, or -1 where any rate in 0 .. 256 passes.
        double expectedRate; // negative: anything in 0 .. 256
    };
    const Case cases[] = {
        {"fine tune 1e9", [] (MZoneSettings& s) { s.fineTune = 1.0e9f; }, {}, 256.0},
        {"fine tune -1e9", [] (MZoneSettings& s) { s.fineTune = -1.0e9f; }, {}, 0.0},
        {"fine tune NaN",
         [] (MZoneSettings& s) { s.fineTune = std::numeric_limits<float>::quiet_NaN(); },
         {},
         0.0},
        {"root key 1000", [] (MZoneSettings& s) { s.rootKey = 1'000; }, {}, -1.0},
        {"root key -2^31",
         [] (MZoneSettings& s) { s.rootKey = std::numeric_limits<int32_t>::min(); },
         {},
         256.0},
        {"LFO depth 1e30",
         {},
         [] (MInstrument& e)
         {
             // Destination 1 routes the LFO to pitch; an output of 0.5 times depth 1e30 would
             // overflow any ratio.
             e.settings.lfoDestination = 1;
             e.settings.lfoDepth = 1.0e30f;
             e.lfo.lastOutput = 0.5f;
         },
         256.0},
        {"bend of 127 semitones",
         {},
         [] (MInstrument& e) { e.pitchRatio = std::exp2f (127.0f / 12.0f); },
         256.0},
        {"huge glide",
         {},
         [] (MInstrument& e)
         {
             // Mono with a glide from note 127 down to 60 over 1e30 ms, so the start ratio is tiny
             // and the step per frame nearly 0.
             e.settings.playMode = 1;
             e.settings.glideTime = 1.0e30f;
             e.lastNote = 127;
         },
         -1.0},
    };
    // Every case runs in memory and streamed.
    for (const bool streaming : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.what << (streaming ? ", streamed" : ", in memory"));
            VoiceRig::Options options;
            options.streaming = streaming;
            VoiceRig rig (options);
            // Stereo 16-bit noise, 5'000 frames, so rendering at high rates reads varied data and
            // runs off the end.
            MZone& zone = rig.addZone ({2, 16, noiseSamples (5'000, 2, 16, 7), 44'100, c.zone});
            // The engine hook is optional; cases that only touch the zone leave it empty.
            if (c.engine)
                c.engine (rig.engine);
            MVoice& voice = rig.voice (0);
            ASSERT_TRUE (voice.start (&zone, 60, 127, 0));
            if (c.expectedRate >= 0.0)
            {
                EXPECT_EQ (voice.rate, c.expectedRate);
            }
            // Bounds hold for every case, including those with no exact expectation.
            EXPECT_GE (voice.rate, 0.0);
            EXPECT_LE (voice.rate, 256.0);
            std::vector<float> left, right;
            rig.renderFrames (voice, 2'000, left, right);
            // Any NaN or infinity in either channel fails at the first bad frame.
            for (size_t i = 0; i < left.size(); ++i)
                ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i;
            rig.waitForRefills();
        }
}

TEST (VoiceEnvelope, AttackDecayAndReleaseFollowTheirClosedForms)
{
    // The decaying envelope approaches small values; denormals are flushed while this scope lives.
    juce::ScopedNoDenormals noDenormals;
    VoiceRig rig (memoryOptions());
    MZone& zone = rig.addZone ({1, 16, constantSamples (40'000, 16'384), 44'100,
                                [] (MZoneSettings& s)
                                {
                                    s.attack = 2.0f;
                                    s.decay = 5.0f;
                                    s.sustain = -6.0f;
                                    s.release = 3.0f;
                                }});
    // The test reads the zone's own coefficients, so it checks the stage shapes, not how
    // milliseconds map to coefficients.
    const double a = zone.attackCoef, d = zone.decayCoef, r = zone.releaseCoef, s = zone.sustainGain;
    MVoice& voice = rig.voice (0);
    ASSERT_TRUE (voice.start (&zone, 60, 127, 0));

    float left = 0.0f, right = 0.0f;
    int k = 0;
    // Attack: 1.5873 (1 - (1 - a)^k), capped at 1, where the attack ends.
    for (;;)
    {
        ASSERT_TRUE (voice.render (left, right));
        ++k;
        // The attack heads for 1.5873 and is cut at 1, so it looks like a one-pole curve that is
        // steep at its end.
        const double expected = 1.5873016 * (1.0 - std::pow (1.0 - a, k));
        if (!voice.inAttack)
        {
            // When the attack ends the envelope is clamped to exactly 1, and the unclamped curve
            // has reached 1 within 1e-5.
            EXPECT_EQ (voice.envelope, 1.0f);
            EXPECT_GT (expected, 1.0 - 1.0e-5);
            break;
        }
        ASSERT_NEAR (voice.envelope, expected, 1.0e-5) << k;
        // Left output is half the envelope: the sample is 0.5 and gain is 1 at velocity 127 and
        // centre pan.
        ASSERT_NEAR (left, 0.5 * expected, 1.0e-5) << k;
        // Guards against an attack that never ends.
        ASSERT_LT (k, 1'000);
    }
    // Solving 1.5873 (1 - (1 - a)^k) = 1 gives k = log(1 - 1 / 1.5873) / log(1 - a).
    EXPECT_NEAR (k, std::ceil (std::log (1.0 - 1.0 / 1.5873016) / std::log (1.0 - a)), 1.0);

    // Decay toward the sustain level.
    for (int m = 1; m <= 2'000; ++m)
    {
        ASSERT_TRUE (voice.render (left, right));
        ASSERT_NEAR (voice.envelope, s + (1.0 - s) * std::pow (1.0 - d, m), 1.0e-5) << m;
    }

    // Release from there toward -0.5873, stopping at or below 0.
    voice.release();
    // Release starts from whatever level decay reached, not from the sustain level.
    const double from = voice.envelope;
    // Frames for -0.5873 + (from + 0.5873)(1 - r)^m to reach 0: m = log(0.5873 / (from + 0.5873))
    // / log(1 - r), rounded up.
    const double frames = std::ceil (std::log (0.5873016 / (from + 0.5873016)) / std::log (1.0 - r));
    int m = 0;
    while (voice.render (left, right))
    {
        ++m;
        ASSERT_NEAR (voice.envelope, -0.5873016 + (from + 0.5873016) * std::pow (1.0 - r, m), 1.0e-5) << m;
    }
    // render returns false on the frame that crosses 0, which m does not count, hence m + 1.
    EXPECT_NEAR (m + 1, frames, 1.0);
    EXPECT_FALSE (voice.isPlaying());
}

// There is no hold stage: with a decay coefficient of 0 the level stays at 1 exactly.
TEST (VoiceEnvelope, PlateauHoldsWhileTheDecayCoefficientIsZero)
{
    VoiceRig rig (memoryOptions());
    MZone& zone = rig.addZone ({1, 16, constantSamples (20'000, 16'384), 44'100,
                                [] (MZoneSettings& s)
                                {
                                    s.attack = 1.0f;
                                    s.decay = 0.0f;
                                    s.sustain = 0.0f;
                                }});
    // Zero decay time must give a coefficient of exactly 0, or the level would drift.
    ASSERT_EQ (zone.decayCoef, 0.0f);
    MVoice& voice = rig.voice (0);
    ASSERT_TRUE (voice.start (&zone, 60, 127, 0));
    float left = 0.0f, right = 0.0f;
    // Render through the attack before checking the plateau.
    while (voice.inAttack)
        ASSERT_TRUE (voice.render (left, right));
    for (int i = 0; i < 10'000; ++i)
    {
        ASSERT_TRUE (voice.render (left, right));
        // Exact equality: with coefficient 0 no rounding can move the level off 1.
        ASSERT_EQ (voice.envelope, 1.0f) << i;
        ASSERT_EQ (left, 0.5f) << i;
    }
}

TEST (VoiceEnvelope, FastReleaseFromFullLevelStopsAfter44FramesAtAnyRate)
{
    // -0.5873 + 1.5873 * (1 - 0.02242)^k <= 0 first at k = 44.
    for (const float sampleRate : {22'050.0f, 44'100.0f, 96'000.0f})
        for (const bool steal : {false, true})
        {
            SCOPED_TRACE (testing::Message() << sampleRate << (steal ? " steal" : " fast release"));
            VoiceRig rig (memoryOptions (sampleRate));
            // A 44.1 kHz zone at each output rate; the fade length must not depend on the output
            // rate.
            MZone& zone = rig.addZone ({1, 16, constantSamples (20'000, 16'384), 44'100, flatEnvelope});
            MVoice& voice = rig.voice (0);
            ASSERT_TRUE (voice.start (&zone, 60, 127, 0));
            float left = 0.0f, right = 0.0f;
            // One frame is enough to reach full level with the flat envelope.
            ASSERT_TRUE (voice.render (left, right));
            ASSERT_EQ (voice.envelope, 1.0f);
            // A steal and a fast release use the same fade.
            if (steal)
                voice.steal();
            else
                voice.fastRelease();
            int frames = 0;
            while (voice.render (left, right))
                ++frames;
            // The frame that crosses 0 returns false and is not counted, so the 44 frames are the
            // counted ones plus that frame.
            EXPECT_EQ (frames + 1, 44);
        }
}

// A one-shot zone with release 0 keeps a release coefficient of 0: any release ends the voice
// on its next frame.
TEST (VoiceEnvelope, ZeroReleaseCoefficientStopsOnTheNextFrame)
{
    VoiceRig rig (memoryOptions());
    MZone& zone = rig.addZone ({1, 16, constantSamples (20'000, 16'384), 44'100,
                                [] (MZoneSettings& s)
                                {
                                    flatEnvelope (s);
                                    // Loop mode 1 is the one-shot mode this test concerns.
                                    s.loopMode = 1;
                                    s.release = 0.0f;
                                }});
    // A release time of 0 gives a coefficient of exactly 0.
    ASSERT_EQ (zone.releaseCoef, 0.0f);
    MVoice& voice = rig.voice (0);
    ASSERT_TRUE (voice.start (&zone, 60, 127, 0));
    float left = 0.0f, right = 0.0f;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE (voice.render (left, right));
    voice.release();
    // With coefficient 0 the release does not ramp; the first frame after release already ends the
    // voice.
    EXPECT_FALSE (voice.render (left, right));
    EXPECT_FALSE (voice.isPlaying());
}

// Pan law of the zone gains, and gains that follow a change by 0.01 per frame.
TEST (VoiceGain, PanLawAndGainRamp)
{
    struct Case
    {
        float pan;
        double left, right;
    };
    for (const Case& c :
         {Case{0.0f, 1.0, 1.0}, Case{0.5f, 0.5, 1.0}, Case{-1.0f, 1.0, 0.0}, Case{-0.25f, 1.0, 0.75}})
    {
        VoiceRig rig (memoryOptions());
        MZone& zone = rig.addZone ({1, 16, constantSamples (2'000, 16'384), 44'100,
                                    [&] (MZoneSettings& s)
                                    {
                                        flatEnvelope (s);
                                        s.pan = c.pan;
                                    }});
        MVoice& voice = rig.voice (0);
        ASSERT_TRUE (voice.start (&zone, 60, 127, 0));
        // The gains are set at start, before any frame, with no ramp in from zero.
        EXPECT_EQ (voice.gainLeft, c.left) << c.pan;
        EXPECT_EQ (voice.gainRight, c.right) << c.pan;
        float left = 0.0f, right = 0.0f;
        ASSERT_TRUE (voice.render (left, right));
        // Output is the 0.5 sample times each side's gain, compared after rounding to float.
        EXPECT_EQ (left, float (0.5 * c.left)) << c.pan;
        EXPECT_EQ (right, float (0.5 * c.right)) << c.pan;
    }

    // Pan moved to 0.5 while playing: the left gain walks down by 0.01 a frame, then lands.
    VoiceRig rig (memoryOptions());
    MZone& zone = rig.addZone ({1, 16, constantSamples (2'000, 16'384), 44'100, flatEnvelope});
    MVoice& voice = rig.voice (0);
    ASSERT_TRUE (voice.start (&zone, 60, 127, 0));
    // Changing the setting alone does not move the voice; updateCoefficients recomputes the zone's
    // gain targets that the voice then follows.
    zone.settings.pan = 0.5f;
    zone.updateCoefficients();
    float left = 0.0f, right = 0.0f;
    int k = 0;
    // The left gain steps from 1 toward 0.5 by 0.01 a frame, so 50 steps, with one more allowed
    // for the landing.
    while (voice.gainLeft != 0.5)
    {
        ASSERT_TRUE (voice.render (left, right));
        ++k;
        ASSERT_NEAR (voice.gainLeft, std::max (0.5, 1.0 - 0.01 * k), 1.0e-9) << k;
        // The right gain is already at its target and must not move.
        ASSERT_EQ (voice.gainRight, 1.0);
        ASSERT_LE (k, 51);
    }
    // At least 50 frames prove the change was ramped, not applied at once.
    EXPECT_GE (k, 50);
}

TEST (VoiceGlide, MonoGlideFromTheLastNoteTakes4800Frames)
{
    struct Case
    {
        const char* what;
        int32_t playMode;
        float glideMs;
        double startRatio;
        // Frames until the glide ratio reaches 1, or -1 when the voice starts at its own pitch.
        int framesToTarget; // -1: no glide at all
    };
    // From last note 60 to note 72 is an octave, so mono and Legato start at ratio 0.5; 100 ms at
    // 48 kHz is 4'800 frames.
    for (const Case& c : {Case{"mono", 1, 100.0f, 0.5, 4'800}, Case{"legato", 2, 100.0f, 0.5, 4'800},
                          Case{"poly", 0, 100.0f, 1.0, -1}, Case{"mono without time", 1, 0.0f, 1.0, -1}})
    {
        SCOPED_TRACE (c.what);
        VoiceRig rig (memoryOptions (48'000.0f));
        rig.engine.settings.playMode = c.playMode;
        rig.engine.settings.glideTime = c.glideMs;
        // The glide starts from the engine's last note, set here as if a note 60 had just played.
        rig.engine.lastNote = 60;
        MZone& zone = rig.addZone ({1, 16, constantSamples (48'000, 1'000), 48'000, flatEnvelope});
        MVoice& voice = rig.voice (0);
        ASSERT_TRUE (voice.start (&zone, 72, 127, 0));
        // Poly mode and a zero glide time both start at ratio 1, so the loop below does not run.
        EXPECT_EQ (voice.glideRatio, float (c.startRatio));
        const double base = voice.baseRate;
        float left = 0.0f, right = 0.0f;
        int frames = 0;
        // The frame limit keeps a glide that never lands from hanging the test.
        while (voice.glideRatio != 1.0f && frames < 10'000)
        {
            ASSERT_TRUE (voice.render (left, right));
            ++frames;
            // A straight line in frequency ratio.
            ASSERT_NEAR (voice.glideRatio, std::min (1.0, 0.5 + 0.5 * frames / 4'800.0), 1.0e-3) << frames;
            // The rate is always the note's base rate times the current glide ratio.
            ASSERT_FLOAT_EQ (float (voice.rate), float (base) * voice.glideRatio);
        }
        if (c.framesToTarget < 0)
            EXPECT_EQ (frames, 0);
        else
            EXPECT_NEAR (frames, c.framesToTarget, 1);
    }

    // A Legato restart glides from the note playing to the new one.
    VoiceRig rig (memoryOptions (48'000.0f));
    rig.engine.settings.playMode = 2;
    rig.engine.settings.glideTime = 100.0f;
    MZone& zone = rig.addZone ({1, 16, constantSamples (48'000, 1'000), 48'000, flatEnvelope});
    MVoice& voice = rig.voice (0);
    rig.engine.lastNote = 60;
    ASSERT_TRUE (voice.start (&zone, 60, 127, 0));
    // A second start on the playing voice in Legato mode restarts it without stealing, so start
    // returns true.
    ASSERT_TRUE (voice.start (&zone, 72, 127, 0));
    // From 60 to 72 the target is 2 relative to the rate the voice had, so the glide goes up from
    // 1 to 2.
    EXPECT_EQ (voice.glideTarget, 2.0f);
    float left = 0.0f, right = 0.0f;
    int frames = 0;
    while (voice.glideRatio != 2.0f && frames < 10'000)
    {
        ASSERT_TRUE (voice.render (left, right));
        ++frames;
    }
    // The same 4'800 frames, over an octave up instead of from an octave below.
    EXPECT_NEAR (frames, 4'800, 1);
}

// The position wraps modulo the loop, whatever the rate; checked against double arithmetic
// (these rates are exact binary fractions).
TEST (VoicePosition, LoopWrapsModuloTheLoop)
{
    struct Case
    {
        int64_t loopStart, loopEnd, start;
        double rate;
        int frames;
    };
    const Case cases[] = {
        {0, 1'000, 0, 1.5, 2'000}, // 999.5 becomes 1.0
        {10, 14, 0, 8.0, 100},     // a 4-frame loop at rate 8
        {100, 103, 50, 2.75, 400}, // a 3-frame loop
        {0, 5, 0, 256.0, 50},      // the highest rate
        {300, 1'300, 250, 0.25, 6'000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.loopStart << ".." << c.loopEnd << " at " << c.rate);
        VoiceRig rig (memoryOptions());
        // File rate 44'100 * rate against the 44.1 kHz output makes the voice's rate exactly
        // c.rate, which is asserted below.
        MZone& zone =
            rig.addZone ({1, 16, constantSamples (int (c.loopEnd) + 10, 1'000), int32_t (44'100 * c.rate),
                          [&] (MZoneSettings& s)
                          {
                              flatEnvelope (s);
                              // Loop mode 2 loops between loopStart and loopEnd, with loopEnd
                              // exclusive.
                              s.loopMode = 2;
                              s.start = uint64_t (c.start);
                              s.loopStart = uint64_t (c.loopStart);
                              s.loopEnd = uint64_t (c.loopEnd);
                          }});
        MVoice& voice = rig.voice (0);
        ASSERT_TRUE (voice.start (&zone, 60, 127, 0));
        ASSERT_EQ (voice.rate, c.rate);
        float left = 0.0f, right = 0.0f;
        for (int k = 1; k <= c.frames; ++k)
        {
            ASSERT_TRUE (voice.render (left, right));
            // The unwrapped position from the start, wrapped once with fmod; this equals any
            // number of earlier wraps because wrapping is modular.
            double p = double (c.start) + double (k) * c.rate;
            if (p >= double (c.loopEnd))
                p = double (c.loopStart) +
                    std::fmod (p - double (c.loopEnd), double (c.loopEnd - c.loopStart));
            // Exact equality holds because every rate here is a binary fraction, so no rounding
            // enters either side.
            ASSERT_EQ (double (voice.getFramePosition()) + voice.getFraction(), p) << k;
        }
    }
}

TEST (VoiceKernels, EachKernelMatchesItsDoubleForm)
{
    // Stereo 24-bit noise, so every kernel sees full-scale, uncorrelated channels.
    const std::vector<int32_t> samples = noiseSamples (3'000, 2, 24, 11);
    for (const int quality : {0, 1, 2, 3})
        for (const double rate : {0.75, 1.25, 1.75})
        {
            SCOPED_TRACE (testing::Message() << "quality " << quality << ", rate " << rate);
            VoiceRig::Options options;
            // The 24-bit data is read as is rather than reduced to 16 bits, so channelValues with
            // 24 bits matches.
            options.sixteenBit = false;
            options.quality = quality;
            VoiceRig rig (options);
            // File rates 0.75, 1.25 and 1.75 times 44.1 kHz cover slowing down and speeding up.
            MZone& zone = rig.addZone ({2, 24, samples, int32_t (44'100 * rate),
                                        [] (MZoneSettings& s)
                                        {
                                            flatEnvelope (s);
                                            s.start = 10;
                                        }});
            // PlaybackReference computes each kernel in double from the same starting frame and
            // end.
            PlaybackReference reference;
            reference.left = channelValues (samples, 2, 0, 24);
            reference.right = channelValues (samples, 2, 1, 24);
            reference.start = 10;
            // The end comes from the zone's settings as loading set them, not from the buffer
            // length.
            reference.end = int64_t (zone.settings.end);
            MVoice& voice = rig.voice (0);
            ASSERT_TRUE (voice.start (&zone, 60, 127, 0));
            std::vector<float> left, right;
            rig.renderFrames (voice, 2'000, left, right);
            const auto expectedLeft = reference.output (quality, rate, 2'000, 0);
            const auto expectedRight = reference.output (quality, rate, 2'000, 1);
            // Both channels must match, so the kernels cannot mix up channels.
            for (size_t k = 0; k < expectedLeft.size(); ++k)
            {
                ASSERT_NEAR (left[k], expectedLeft[k], 1.0e-6) << k;
                ASSERT_NEAR (right[k], expectedRight[k], 1.0e-6) << k;
            }
        }

    // Linear at a quarter between samples 0 and 1 of a ramp.
    VoiceRig::Options options;
    options.quality = 0;
    VoiceRig rig (options);
    // A ramp from 0 to 32'767 and back; 11'025 Hz against the output rate is a rate of 0.25.
    MZone& zone = rig.addZone ({1, 16, {0, 32'767, 0, 0, 0, 0, 0, 0}, 11'025, flatEnvelope});
    MVoice& voice = rig.voice (0);
    ASSERT_TRUE (voice.start (&zone, 60, 127, 0));
    float left = 0.0f, right = 0.0f;
    // The first frame is read at position 0 and the second at 0.25, where linear interpolation
    // gives a quarter of 32'767 / 32'768.
    ASSERT_TRUE (voice.render (left, right));
    ASSERT_TRUE (voice.render (left, right));
    EXPECT_FLOAT_EQ (left, 0.25f * 32'767.0f / 32'768.0f);
}

// Neighbours follow playback order in both kinds: after loopEnd - 1 comes loopStart, before
// the note's first frame and past the sample's last there is 0; no clamping, and the
// frames around the loop in the file (a step here) are never heard.
TEST (VoicePlaybackOrder, LoopFollowedByAStepIsHeardInPlaybackOrder)
{
    constexpr int frames = 3'000;
    std::vector<int32_t> samples (frames);
    // Three steps: -20'000 before the loop, a sine inside 1'000 .. 1'999 and 30'000 after it, so
    // any read outside the loop shows at once.
    for (int i = 0; i < frames; ++i)
        samples[size_t (i)] = i < 1'000   ? -20'000
                              : i < 2'000 ? int32_t (8'000 * std::sin (i * 0.01))
                                          : 30'000;
    struct Case
    {
        const char* what;
        bool looping;
        int64_t start;
    };
    for (const bool streaming : {false, true})
        for (const Case& c :
             {Case{"loop, start inside it", true, 1'500}, Case{"loop from its start", true, 1'000},
              Case{"no loop, to the sample's end", false, 2'500}})
            for (const int quality : {1, 2})
            {
                SCOPED_TRACE (testing::Message() << c.what << (streaming ? ", streamed" : ", in memory")
                                                 << ", quality " << quality);
                VoiceRig::Options options;
                options.streaming = streaming;
                options.sixteenBit = false;
                options.quality = quality;
                VoiceRig rig (options);
                // 33'075 Hz is 0.75 of the output rate, so kernel taps fall between frames and
                // straddle the loop ends.
                MZone& zone = rig.addZone ({1, 16, samples, 33'075,
                                            [&] (MZoneSettings& s)
                                            {
                                                flatEnvelope (s);
                                                s.start = uint64_t (c.start);
                                                s.loopMode = c.looping ? 2 : 0;
                                                s.loopStart = 1'000;
                                                s.loopEnd = 2'000;
                                            }});
                PlaybackReference reference;
                // Mono data, so one reference channel serves both sides.
                reference.left = reference.right = channelValues (samples, 1, 0, 16);
                reference.start = c.start;
                reference.end = int64_t (zone.settings.end);
                reference.looping = c.looping;
                reference.loopStart = int64_t (zone.settings.loopStart);
                reference.loopEnd = int64_t (zone.settings.loopEnd);
                MVoice& voice = rig.voice (0);
                ASSERT_TRUE (voice.start (&zone, 60, 127, 0));
                std::vector<float> left, right;
                std::vector<float> blockLeft, blockRight;
                // Eight blocks of 500 frames with refills between them, so streamed playback
                // crosses the loop and buffer edges mid-run.
                for (int done = 0; done < 4'000; done += 500)
                {
                    rig.renderFrames (voice, 500, blockLeft, blockRight);
                    left.insert (left.end(), blockLeft.begin(), blockLeft.end());
                    rig.waitForRefills();
                }
                // The reference ends with the sample when not looping; the output is compared only
                // to its length.
                const auto expected = reference.output (quality, 0.75, 4'000, 0);
                for (size_t k = 0; k < expected.size(); ++k)
                    ASSERT_NEAR (left[k], expected[k], 1.0e-6) << k;
                // Past the reference's end a non-looping voice has stopped and must give exactly
                // 0.
                for (size_t k = expected.size(); k < left.size(); ++k)
                    ASSERT_EQ (left[k], 0.0f) << k;
            }
}

// A stolen voice fades out fast, gives one silent frame, and the waiting note begins at its
// own start frame on its own zone: a short old sample cannot end the new note.
TEST (VoiceSteal, TheWaitingNoteBeginsAtItsStartAfterTheFade)
{
    for (const bool streaming : {false, true})
    {
        SCOPED_TRACE (streaming ? "streamed" : "in memory");
        VoiceRig::Options options;
        options.streaming = streaming;
        VoiceRig rig (options);
        // A 1'000-frame loop of 0.5 for the old note, shorter than the 200 frames plus the new
        // start of 5'000.
        MZone& oldZone = rig.addZone ({1, 16, constantSamples (1'000, 16'384), 44'100,
                                       [] (MZoneSettings& s)
                                       {
                                           flatEnvelope (s);
                                           s.loopMode = 2;
                                           s.loopStart = 0;
                                           s.loopEnd = 999;
                                       }});
        MZone& newZone = rig.addZone ({1, 16, constantSamples (10'000, -8'192), 44'100,
                                       [] (MZoneSettings& s)
                                       {
                                           flatEnvelope (s);
                                           s.start = 5'000;
                                       }});
        MVoice& voice = rig.voice (0);
        // Started on channel 3; the new note below uses channel 5, so the hand-over must take the
        // waiting note's channel.
        ASSERT_TRUE (voice.start (&oldZone, 60, 127, 3));
        std::vector<float> left, right;
        rig.renderFrames (voice, 100, left, right);
        rig.waitForRefills();

        voice.steal();
        EXPECT_TRUE (voice.isPending());
        // After a steal, start keeps the note waiting and returns false instead of cutting the
        // fade.
        EXPECT_FALSE (voice.start (&newZone, 60, 100, 5));
        // The waiting note matches on both note and channel; channel 4 does not match.
        EXPECT_TRUE (voice.pendingMatches (60, 5));
        EXPECT_FALSE (voice.pendingMatches (60, 4));
        // 200 frames covers the fade, the hand-over frame and the first frames of the new note.
        rig.renderFrames (voice, 200, left, right);
        // 43 fading frames, the silent hand-over frame, then the new note from frame 5,000.
        for (int k = 0; k < 43; ++k)
            ASSERT_GT (left[size_t (k)], 0.0f) << k;
        EXPECT_EQ (left[43], 0.0f);
        for (int k = 44; k < 200; ++k)
            ASSERT_LT (left[size_t (k)], 0.0f) << k;
        EXPECT_TRUE (voice.isPlaying());
        EXPECT_EQ (voice.getZone(), &newZone);
        EXPECT_EQ (voice.getNote(), 60);
        EXPECT_EQ (voice.getChannel(), 5);
        EXPECT_FALSE (voice.isPending());
        // The new note ran 200 - 44 = 156 frames at rate 1 from 5'000, so the position is 5'156.
        EXPECT_EQ (voice.getFramePosition(), 5'000 + 200 - 44);
        rig.waitForRefills();
    }
}

// Polyphony 1 and three notes at once: the second steal keeps the voice pending, and the
// third note replaces the waiting one; it then sounds on its own zone and pitch.
TEST (VoiceSteal, APendingVoiceStaysPendingAndTheLastNoteWaits)
{
    VoiceRig::Options options;
    options.polyphony = 1;
    VoiceRig rig (options);
    MZone& first = rig.addZone ({1, 16, constantSamples (20'000, 16'384), 44'100, flatEnvelope});
    MZone& second = rig.addZone ({1, 16, constantSamples (20'000, 8'192), 44'100, flatEnvelope});
    MZone& third = rig.addZone ({1, 16, constantSamples (20'000, 4'096), 22'050,
                                 [] (MZoneSettings& s)
                                 {
                                     flatEnvelope (s);
                                     s.rootKey = 60;
                                 }});
    MVoice& voice = rig.voice (0);
    ASSERT_TRUE (voice.start (&first, 60, 127, 0));
    std::vector<float> left, right;
    rig.renderFrames (voice, 10, left, right);
    // The first steal leaves the voice fading with the second note waiting.
    voice.steal();
    EXPECT_FALSE (voice.start (&second, 62, 127, 0));
    rig.renderFrames (voice, 5, left, right);
    // A second steal while pending neither ends the fade nor loses the pending state.
    voice.steal();
    EXPECT_TRUE (voice.isPending());
    EXPECT_TRUE (voice.isPlaying());
    // The third note replaces the waiting second one.
    EXPECT_FALSE (voice.start (&third, 72, 127, 0));
    rig.renderFrames (voice, 200, left, right);
    EXPECT_EQ (voice.getZone(), &third);
    EXPECT_EQ (voice.getNote(), 72);
    // 22'050 Hz into 44.1 kHz is 0.5, and 72 over root 60 is 2, giving exactly 1.
    EXPECT_EQ (voice.rate, 1.0); // an octave up from a half-rate sample
    // 4'096 / 32'768 = 0.125, at full level after the hand-over.
    EXPECT_EQ (left[199], 0.125f);
}

// Zones being freed and pool rebuilds silence voices and drop their waiting notes (run under
// ASan: nothing may start on a freed zone).
TEST (VoiceSteal, SilencingDropsTheWaitingNote)
{
    for (const bool rebuild : {false, true})
    {
        SCOPED_TRACE (rebuild ? "pool rebuilt" : "zones freed");
        VoiceRig rig (memoryOptions());
        MZone& a = rig.addZone ({1, 16, constantSamples (2'000, 16'384), 44'100, flatEnvelope});
        MZone& b = rig.addZone ({1, 16, constantSamples (2'000, 16'384), 44'100, flatEnvelope});
        MVoice& voice = rig.voice (0);
        ASSERT_TRUE (voice.start (&a, 60, 127, 0));
        voice.steal();
        EXPECT_FALSE (voice.start (&b, 61, 127, 0));
        // Pool rebuild: every voice is silenced first, which drops its waiting note, then the
        // voices are created again.
        if (rebuild)
        {
            for (auto& v : rig.engine.voices)
                v->silence();
            EXPECT_FALSE (voice.isPlaying());
            EXPECT_FALSE (voice.isPending());
            rig.engine.createVoices();
        }
        else
        {
            // clear frees the zones; it must drop the waiting note's zone pointer too, or a later
            // render would start on a freed zone.
            rig.engine.clear();
            EXPECT_FALSE (voice.isPlaying());
            EXPECT_FALSE (voice.isPending());
            EXPECT_EQ (voice.pendingZone, nullptr);
            float left = 0.0f, right = 0.0f;
            // A silenced voice renders nothing and does not start the dropped note.
            EXPECT_FALSE (voice.render (left, right));
        }
    }
}

// A Legato restart keeps the voice's frames (its neighbour before the buffer) and drops a
// choke's fast release, so the note's own release takes its time.
TEST (VoiceLegato, RestartKeepsTheFramesAndClearsAFastRelease)
{
    VoiceRig rig (memoryOptions());
    MZone& zone = rig.addZone ({1, 16, constantSamples (40'000, 16'384), 44'100,
                                [] (MZoneSettings& s)
                                {
                                    flatEnvelope (s);
                                    s.release = 50.0f;
                                }});
    MVoice& voice = rig.voice (0);
    ASSERT_TRUE (voice.start (&zone, 60, 127, 0));
    std::vector<float> left, right;
    rig.renderFrames (voice, 100, left, right);
    // Values set by hand so the restart can be shown to keep them instead of resetting them.
    voice.previousLeft = 0.25f;
    voice.previousRight = -0.25f;
    // The fast release that a choke would start, begun before the restart.
    voice.fastRelease();
    // Same zone and a new note in Legato mode: the voice restarts in place.
    ASSERT_TRUE (voice.start (&zone, 62, 127, 0));
    EXPECT_EQ (voice.previousLeft, 0.25f);
    EXPECT_EQ (voice.previousRight, -0.25f);
    EXPECT_FALSE (voice.fastReleasing);
    EXPECT_FALSE (voice.isReleased());

    rig.renderFrames (voice, 100, left, right);
    voice.release();
    int frames = 0;
    float l = 0.0f, r = 0.0f;
    while (voice.render (l, r))
        ++frames;
    // A 50 ms release at 44.1 kHz is about 2'205 frames, far above the 44 of a fast release, so
    // the fast release was cleared.
    EXPECT_GT (frames, 1'000); // about 50 ms, not 1 ms
}

// With the mod wheel back at 0 the LFO depth is 0: the voice returns to its pitch instead of
// keeping the last LFO factor.
TEST (VoicePitch, TheLfoFactorGoesBackToOneWhenTheDepthDropsToZero)
{
    for (const bool runs : {false, true})
    {
        SCOPED_TRACE (runs ? "runs" : "frames");
        VoiceRig rig (memoryOptions());
        // Destination 1 is pitch; depth 1 and output 1 put the voice one semitone up at start.
        rig.engine.settings.lfoDestination = 1;
        rig.engine.settings.lfoDepth = 1.0f;
        rig.engine.lfo.lastOutput = 1.0f;
        MZone& zone = rig.addZone ({1, 16, constantSamples (40'000, 16'384), 44'100, flatEnvelope});
        MVoice& voice = rig.voice (0);
        ASSERT_TRUE (voice.start (&zone, 60, 127, 0));
        EXPECT_EQ (voice.rate, double (semitonesToRatio (1.0f)));
        // Depth falls to 0 while the LFO's last output stays at 1, as when the mod wheel returns
        // to 0.
        rig.engine.settings.lfoDepth = 0.0f;
        std::vector<float> left, right;
        // Both render paths must bring the factor back, runs of frames as well as single frames.
        if (runs)
            rig.renderRuns (voice, 10, 10, left, right);
        else
            rig.renderFrames (voice, 10, left, right);
        // Back to exactly the unmodulated rate, so the factor was recomputed as 1 and not held
        // from the last LFO value.
        EXPECT_EQ (voice.rate, 1.0);
        EXPECT_EQ (voice.lfoFactor, 1.0f);
    }
}
