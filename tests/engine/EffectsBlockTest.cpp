/*
 * Checks MEffectsBlock, which runs a left/right sample pair through amplifier, cabinet, delay,
 * chorus and reverb stages, each switched by its own flag. Each test builds a block with
 * makeBlock, passes a settings record to update() and feeds samples through process(). The block
 * takes the newest record, and any tempo given by setTempo, only on its next process() call, so
 * adopt() pushes one silent sample before any stage getter is read. The tests cover exact
 * pass-through and non-finite inputs and parameters, tempo-synced and refused delay lengths, and
 * the reverb send. They also cover stages that are off, ignored sample rates, click-free ramps,
 * and blocks that match one-sample calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "MEffectsBlock.h"
#include "MInstrumentSettings.h"

namespace
{
// Serves both as an input sample and as a parameter value; it compares unequal to everything, so
// results are checked with std::isfinite rather than by equality.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The effect fields at their usual defaults, every stage off.
MInstrumentSettings defaultSettings()
{
    // Brace-initialised first, so fields not set below keep their default or zero value; the tests
    // rely on every enable flag being off here, as the pass-through test checks.
    MInstrumentSettings s{};
    s.distortionDrive = 1.0f;
    s.distortionGain = 0.7f;
    s.distortionMix = 0.5f;
    s.delayTime = 0.25f;
    s.delayFeedback = 0.01f;
    s.delayMix = 0.5f;
    s.chorusFrequency = 0.5f;
    s.chorusMod = 0.5f;
    s.chorusMix = 0.5f;
    s.reverbSize = 0.6f;
    // These reverb values are the ones update writes back into a record when a reverb send
    // switches the reverb on.
    s.reverbDamping = 1.0f;
    s.reverbWidth = 0.7f;
    s.reverbMix = 0.5f;
    return s;
}

// The rate is set before any settings, and the expected delay lengths are worked out against the
// default 48 kHz, e.g. 0.25 s gives 12,000 samples.
std::unique_ptr<MEffectsBlock> makeBlock (double rate = 48000.0)
{
    auto block = std::make_unique<MEffectsBlock>();
    block->setSampleRate (rate);
    return block;
}

// One silent sample: the block takes the newest published set.
void adopt (MEffectsBlock& block)
{
    // Denormal flushing is set for the call, as every test here does around process, since
    // decaying stage states could otherwise fall into denormal range.
    juce::ScopedNoDenormals noDenormals;
    float l = 0.0f, r = 0.0f;
    // The output is thrown away; only the call matters, because pending settings and tempo are
    // taken over when process runs.
    block.process (l, r);
}
} // namespace

TEST (EffectsBlock, WithEveryStageOffThePairPassesUnchanged)
{
    juce::ScopedNoDenormals noDenormals;
    auto block = makeBlock();
    auto settings = defaultSettings();
    block->update (settings);

    // A fixed seed makes the 2000 pairs the same on every run, and the ±4 range goes well past
    // full scale to show that nothing limits the signal when no stage is on.
    std::mt19937 random (1);
    std::uniform_real_distribution<float> signal (-4.0f, 4.0f);
    for (int n = 0; n < 2000; ++n)
    {
        const float inL = signal (random), inR = signal (random);
        float l = inL, r = inR;
        block->process (l, r);
        // Exact equality: with every stage off not even rounding may touch the pair.
        ASSERT_EQ (l, inL);
        ASSERT_EQ (r, inR);
    }
    EXPECT_FALSE (block->ampOn || block->cabinetOn || block->delayOn || block->chorusOn || block->reverbOn);
}

TEST (EffectsBlock, NonFiniteInputEntersAsZero)
{
    juce::ScopedNoDenormals noDenormals;
    auto block = makeBlock();
    auto settings = defaultSettings();
    settings.distortionEnable = 1;
    settings.delayEnable = 1;
    // 0.001 s is 48 samples at 48 kHz, so content stored in the delay line comes back to the
    // output many times within the 3000 samples.
    settings.delayTime = 0.001f;
    settings.chorusEnable = 1;
    settings.reverbEnable = 1;
    block->update (settings);

    const float bad[] = {kNaN, std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int n = 0; n < 3000; ++n)
    {
        // The left side cycles NaN, +inf, -inf, while the right side alternates a finite 0.5 with
        // the bad value one step ahead in that cycle, so mixed finite and non-finite pairs are
        // covered.
        float l = bad[n % 3], r = n % 2 == 0 ? 0.5f : bad[(n + 1) % 3];
        block->process (l, r);
        // The sample index is streamed so a failure shows the first sample that came out
        // non-finite.
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << n;
    }

    // Every stage off: the bad sample still becomes 0.
    auto off = makeBlock();
    // A fresh block that never got update still turns the bad pair into exact zeros, so the
    // replacement does not depend on any stage being on.
    float l = kNaN, r = std::numeric_limits<float>::infinity();
    off->process (l, r);
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);
}

TEST (EffectsBlock, SyncedDelayLengths)
{
    const struct
    {
        int32_t sync;
        float bpm;
        int32_t beats;
        double rate;
        // Each case gives the left sync division, tempo, bar numerator and rate, and the expected
        // left length: one division of a whole bar, truncated to samples. For example, 7/4 at 140
        // bpm makes 7 × 60/140 = 3 s per bar, a sixteenth of it 0.1875 s, 9,000 samples. Likewise
        // 90 bpm in 4/4 gives a 2.667 s bar, a twelfth is 0.2222 s, 10,666.67 samples, expected as
        // 10,666. Cases the block cannot use expect the free length of 12,000.
        int32_t length;
    } cases[] = {
        {3, 120.0f, 4, 48000.0, 24000},   // "1/4" of a 4/4 bar: 0.5 s
        {3, 120.0f, 3, 48000.0, 18000},   // of a 3/4 bar: 0.375 s
        {10, 90.0f, 4, 48000.0, 10666},   // "1/8 Triplet (1/12)"
        {5, 140.0f, 7, 48000.0, 9000},    // "1/16" in 7/4
        {1, 30.0f, 4, 192000.0, 1536000}, // "1/1": 8 s fills the line
        {1, 20.0f, 4, 48000.0, 12000},    // 12 s: refused, delayTime's length stays
        {3, 0.0f, 4, 48000.0, 12000},     // tempo 0: delayTime
        {3, kNaN, 4, 48000.0, 12000},     // tempo NaN: delayTime
        {3, 120.0f, 0, 48000.0, 12000},   // no bar: delayTime
        {3, 120.0f, -4, 48000.0, 12000},  // a negative numerator from the host: delayTime
        {14, 120.0f, 4, 48000.0, 12000},  // no such division: delayTime
        {-1, 120.0f, 4, 48000.0, 12000},  // likewise
        {7, 1e-39f, 4, 48000.0, 12000},   // a time beyond float: refused
    };

    for (const auto& c : cases)
    {
        auto block = makeBlock (c.rate);
        auto settings = defaultSettings();
        settings.delayEnable = 1;
        settings.delayTime = 0.25f;
        block->update (settings); // free time first: 0.25 s
        adopt (*block);
        // Before any sync the left side follows delayTime: 0.25 s at this case's rate, e.g. 48,000
        // samples at 192 kHz.
        ASSERT_EQ (block->getDelay().getLengthLeft(), static_cast<int32_t> (0.25 * c.rate));

        // Scaled so the free length is 12,000 samples at every rate: at 192 kHz the time is 0.0625
        // s, and 0.0625 × 192,000 = 12,000.
        settings.delayTime = 0.25f * static_cast<float> (48000.0 / c.rate); // 12,000 samples
        settings.delaySyncLeft = c.sync;
        // The right side stays free, so it must keep 12,000 whatever happens to the left.
        settings.delaySyncRight = 0;
        // The tempo is given before update, so the synced length uses this case's bpm and
        // numerator when the new record is adopted.
        block->setTempo (c.bpm, c.beats);
        block->update (settings);
        adopt (*block);
        const std::string name = std::to_string (c.sync) + " at " + std::to_string (c.bpm) + " bpm in " +
                                 std::to_string (c.beats) + "/4";
        EXPECT_EQ (block->getDelay().getLengthLeft(), c.length) << name;
        EXPECT_EQ (block->getDelay().getLengthRight(), 12000) << name;
    }
}

TEST (EffectsBlock, TempoChangesTakeEffectAtOnce)
{
    auto block = makeBlock();
    auto settings = defaultSettings();
    settings.delayEnable = 1;
    settings.delaySyncLeft = 3;
    block->setTempo (120.0f, 4);
    block->update (settings);
    adopt (*block);
    // 120 bpm in 4/4 makes a 2 s bar; division 3 takes a quarter of it, 0.5 s, 24,000 samples.
    ASSERT_EQ (block->getDelay().getLengthLeft(), 24000);

    // No settings update: the tempo alone moves the synced side.
    block->setTempo (60.0f, 4);
    // Only setTempo changed since the last sample; halving the tempo doubles the synced left
    // length to 48,000, while the free right side keeps 0.25 s.
    adopt (*block);
    EXPECT_EQ (block->getDelay().getLengthLeft(), 48000);
    EXPECT_EQ (block->getDelay().getLengthRight(), 12000);
}

TEST (EffectsBlock, BadDelayTimesAreRefused)
{
    auto block = makeBlock();
    auto settings = defaultSettings();
    settings.delayEnable = 1;
    block->update (settings);
    adopt (*block);
    // The default delayTime of 0.25 s at 48 kHz.
    ASSERT_EQ (block->getDelay().getLengthLeft(), 12000);

    // Negative, NaN, too long and infinite times must each leave both sides at the last accepted
    // length rather than be clamped.
    for (float seconds : {-0.5f, kNaN, 8.5f, std::numeric_limits<float>::infinity()})
    {
        settings.delayTime = seconds;
        block->update (settings);
        adopt (*block);
        EXPECT_EQ (block->getDelay().getLengthLeft(), 12000) << seconds;
        EXPECT_EQ (block->getDelay().getLengthRight(), 12000) << seconds;
    }
}

TEST (EffectsBlock, ReverbSendSwitchesTheReverbOnAndRewritesTheRecord)
{
    auto block = makeBlock();
    auto settings = defaultSettings();
    settings.reverbEnable = 0;
    // The reverb is off but has a send level; update must turn this into an enabled reverb whose
    // mix is the send.
    settings.reverbSend = 0.3f;
    settings.reverbMix = 0.9f;
    settings.reverbDamping = 0.2f;
    settings.reverbSize = 0.1f;
    settings.reverbWidth = 0.1f;
    block->update (settings);

    // update writes back into the caller's record: the mix becomes the send, and the other reverb
    // fields are reset to the values defaultSettings uses, discarding the 0.2, 0.1 and 0.1 set
    // above.
    EXPECT_EQ (settings.reverbMix, 0.3f);
    EXPECT_EQ (settings.reverbDamping, 1.0f);
    EXPECT_EQ (settings.reverbSize, 0.6f);
    EXPECT_EQ (settings.reverbWidth, 0.7f);

    adopt (*block);
    EXPECT_TRUE (block->reverbOn);
    const auto& p = block->getReverb().getParameters();
    EXPECT_EQ (p.wetLevel, 0.3f);
    // The dry level is 1 - wet: 1 - 0.3 = 0.7.
    EXPECT_EQ (p.dryLevel, 0.7f);
    EXPECT_EQ (p.roomSize, 0.6f);
    EXPECT_EQ (p.damping, 1.0f);
    EXPECT_EQ (p.width, 0.7f);
}

TEST (EffectsBlock, AStageThatIsOffKeepsItsParameters)
{
    auto block = makeBlock();
    auto settings = defaultSettings();
    settings.delayEnable = 1;
    settings.delayMix = 0.2f;
    settings.chorusEnable = 1;
    settings.chorusFrequency = 2.0f;
    block->update (settings);
    adopt (*block);

    // Both stages go off while new values are sent; while a stage is off the block must keep the
    // values it last adopted.
    settings.delayEnable = 0;
    settings.delayMix = 0.9f;
    settings.delayTime = 1.0f;
    settings.chorusEnable = 0;
    settings.chorusFrequency = 7.0f;
    block->update (settings);
    adopt (*block);
    EXPECT_FALSE (block->delayOn);
    EXPECT_EQ (block->getDelay().getMixTarget(), 0.2f);
    // Still 0.25 s × 48 kHz, not the 1 s just sent.
    EXPECT_EQ (block->getDelay().getLengthLeft(), 12000);
    EXPECT_EQ (block->getChorus().getFrequency(), 2.0f);

    // Re-enabling the delay alone makes the held values take effect: mix 0.9 and 1 s, 48,000
    // samples.
    settings.delayEnable = 1;
    block->update (settings);
    adopt (*block);
    EXPECT_EQ (block->getDelay().getMixTarget(), 0.9f);
    EXPECT_EQ (block->getDelay().getLengthLeft(), 48000);
}

TEST (EffectsBlock, NonFiniteParametersAreNeverRampTargets)
{
    juce::ScopedNoDenormals noDenormals;
    auto block = makeBlock();
    auto settings = defaultSettings();
    settings.distortionEnable = 1;
    settings.delayEnable = 1;
    settings.chorusEnable = 1;
    settings.reverbEnable = 1;
    block->update (settings);
    adopt (*block);

    auto bad = settings;
    // Every float parameter of the four enabled stages becomes NaN in one record; the values
    // adopted from the first record must stay the ramp targets.
    for (float* field : {&bad.distortionDrive, &bad.distortionGain, &bad.distortionMix, &bad.delayFeedback,
                         &bad.delayMix, &bad.chorusFrequency, &bad.chorusMod, &bad.chorusMix, &bad.reverbSize,
                         &bad.reverbDamping, &bad.reverbWidth, &bad.reverbMix})
        *field = kNaN;
    block->update (bad);
    adopt (*block);

    // The left amplifier keeps gain 0.7 and mix 0.5 from defaultSettings.
    EXPECT_EQ (block->getAmpLeft().getGainTarget(), 0.7f);
    EXPECT_EQ (block->getAmpLeft().getMixTarget(), 0.5f);
    EXPECT_EQ (block->getDelay().getFeedback(), 0.01f);
    EXPECT_EQ (block->getDelay().getMixTarget(), 0.5f);
    EXPECT_EQ (block->getChorus().getFrequency(), 0.5f);
    EXPECT_EQ (block->getChorus().getDepthTarget(), 0.5f);
    EXPECT_EQ (block->getChorus().getMixTarget(), 0.5f);
    EXPECT_EQ (block->getReverb().getParameters().roomSize, 0.6f);
    EXPECT_EQ (block->getReverb().getParameters().wetLevel, 0.5f);

    // 5000 samples of a sine through every stage must stay finite, which also shows that no NaN
    // reached a stage's state.
    for (int n = 0; n < 5000; ++n)
    {
        float l = std::sin (0.05f * static_cast<float> (n)), r = l;
        block->process (l, r);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << n;
    }
}

TEST (EffectsBlock, FlagsSwitchAtTheNextSample)
{
    juce::ScopedNoDenormals noDenormals;
    auto block = makeBlock();
    auto settings = defaultSettings();
    settings.distortionEnable = 1;
    settings.distortionMix = 1.0f;
    // No adopt here: the first sample processed after update must already use the new flags.
    block->update (settings);

    // The very next sample goes through the amplifier: its wet path starts at 0.
    float l = 0.5f, r = 0.5f;
    block->process (l, r);
    EXPECT_TRUE (block->ampOn);
    // With mix 1 only the wet path is heard, so any output other than the dry 0.5 shows the
    // amplifier ran on this very sample.
    EXPECT_NE (l, 0.5f);

    settings.distortionEnable = 0;
    block->update (settings);
    l = 0.5f;
    // Only l is reset and r keeps its last output; with the amplifier off again, the next sample
    // already passes unchanged.
    block->process (l, r);
    EXPECT_EQ (l, 0.5f);
}

TEST (EffectsBlock, UnusableRatesChangeNothing)
{
    juce::ScopedNoDenormals noDenormals;
    auto reference = makeBlock();
    auto tested = makeBlock();
    auto settings = defaultSettings();
    settings.distortionEnable = 1;
    settings.delayEnable = 1;
    settings.delayTime = 0.01f;
    settings.chorusEnable = 1;
    settings.reverbEnable = 1;
    reference->update (settings);
    tested->update (settings);

    std::mt19937 random (2);
    std::uniform_real_distribution<float> signal (-1.0f, 1.0f);
    for (int n = 0; n < 4000; ++n)
    {
        // Halfway through, four unusable rates are tried in a row on one block only; from then on
        // the two blocks must still match sample for sample.
        if (n == 2000)
            for (double rate : {0.0, -1.0, static_cast<double> (kNaN), 1e12})
                tested->setSampleRate (rate);

        float l1 = signal (random), r1 = signal (random);
        float l2 = l1, r2 = r1;
        reference->process (l1, r1);
        tested->process (l2, r2);
        ASSERT_EQ (l1, l2) << n;
        ASSERT_EQ (r1, r2) << n;
    }
    // The stored rate is still the one makeBlock gave.
    EXPECT_EQ (tested->sampleRate, 48000.0);
}

// Under a 110 Hz sine, a ramped parameter jumps from one end to the other. For the next
// 20 ms no sample-to-sample step may exceed the larger steady-state step by more than 10%
// (plus a small allowance for the new content itself).
TEST (EffectsBlock, RampedChangesDoNotClick)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr double rate = 48000.0;
    constexpr int window = 960; // 20 ms

    struct Case
    {
        const char* name;
        std::function<void (MInstrumentSettings&)> enable;
        // A pointer to the settings field that moves, applied to a record with settings.*c.field.
        float MInstrumentSettings::*field;
        float from, to;
    };
    // Drive is low and gain and mix are full, so the moved parameter acts on a fully wet amplifier
    // signal.
    const auto amp = [] (MInstrumentSettings& s)
    {
        s.distortionEnable = 1;
        s.distortionDrive = 0.5f;
        s.distortionGain = 1.0f;
        s.distortionMix = 1.0f;
    };
    const auto delay = [] (MInstrumentSettings& s)
    {
        s.delayEnable = 1;
        // 0.013 s is 624 samples at 48 kHz, and with feedback 0.5 the delay output carries repeats
        // for the mix ramp to cross.
        s.delayTime = 0.013f;
        s.delayFeedback = 0.5f;
    };
    const auto chorus = [] (MInstrumentSettings& s) { s.chorusEnable = 1; };
    const auto reverb = [] (MInstrumentSettings& s) { s.reverbEnable = 1; };

    std::vector<Case> cases;
    // Each parameter is tested both rising 0 → 1 and falling 1 → 0.
    const auto both = [&cases] (const char* name, std::function<void (MInstrumentSettings&)> enable,
                                float MInstrumentSettings::*field)
    {
        cases.push_back ({name, enable, field, 0.0f, 1.0f});
        cases.push_back ({name, enable, field, 1.0f, 0.0f});
    };
    both ("amp gain", amp, &MInstrumentSettings::distortionGain);
    both ("amp mix", amp, &MInstrumentSettings::distortionMix);
    both ("delay mix", delay, &MInstrumentSettings::delayMix);
    both ("chorus depth", chorus, &MInstrumentSettings::chorusMod);
    both ("chorus mix", chorus, &MInstrumentSettings::chorusMix);
    both ("reverb size", reverb, &MInstrumentSettings::reverbSize);
    both ("reverb damping", reverb, &MInstrumentSettings::reverbDamping);
    both ("reverb width", reverb, &MInstrumentSettings::reverbWidth);
    both ("reverb mix", reverb, &MInstrumentSettings::reverbMix);

    for (const auto& c : cases)
    {
        auto block = makeBlock (rate);
        auto settings = defaultSettings();
        c.enable (settings);
        settings.*c.field = c.from;
        block->update (settings);

        int64_t n = 0;
        // previous carries over between calls of run, so the first step of each window is measured
        // across the boundary, including the first sample after update.
        float previous = 0.0f;
        // The largest step of the left output over `count` samples.
        auto run = [&] (int count)
        {
            float largest = 0.0f;
            for (int i = 0; i < count; ++i, ++n)
            {
                const auto x = static_cast<float> (
                    0.5 * std::sin (2.0 * std::numbers::pi * 110.0 * static_cast<double> (n) / rate));
                float l = x, r = x;
                block->process (l, r);
                largest = std::max (largest, std::abs (l - previous));
                previous = l;
            }
            return largest;
        };

        // The first 24,000 samples (0.5 s) are split so that their last 960 measure the steady
        // step before the change.
        run (24000 - window);
        const float before = run (window);
        settings.*c.field = c.to;
        block->update (settings);
        const float during = run (window);
        // Another 0.5 s lets the ramp and any tails settle, and the 20 ms after it give the steady
        // step at the new value.
        run (24000 - window);
        const float after = run (window);

        // The larger steady step is the reference because the two ends of a parameter can give
        // very different step sizes, e.g. mix 0 against mix 1.
        EXPECT_LE (during, 1.1f * std::max (before, after) + 0.005f)
            << c.name << " " << c.from << " -> " << c.to << ": before " << before << ", after " << after;
    }
}

// Every stage on, the settings changed between two calls: blocks of any length give the
// samples of one-sample calls (each stage keeps its own state, so stage after stage over a
// block is sample after sample).
TEST (EffectsBlock, BlocksGiveTheSamplesOfSingleCalls)
{
    juce::ScopedNoDenormals noDenormals;
    auto settings = defaultSettings();
    settings.distortionEnable = 1;
    settings.cabinetEnable = 1;
    settings.delayEnable = 1;
    settings.delayTime = 0.01f;
    settings.delayFeedback = 0.4f;
    settings.chorusEnable = 1;
    settings.reverbEnable = 1;

    // The change falls at sample 5000, which the block lengths below must hit exactly.
    constexpr size_t count = 12000, change = 5000;
    std::mt19937 random (4);
    std::uniform_real_distribution<float> pick (-0.3f, 0.3f);
    std::vector<float> left (count), right (count);
    for (size_t i = 0; i < count; ++i)
    {
        left[i] = 0.5f * std::sin (0.031f * static_cast<float> (i)) + pick (random);
        right[i] = pick (random);
    }
    // One NaN input at sample 3000 goes through both paths, so the non-finite input handling must
    // agree as well.
    left[3000] = kNaN;

    // Each block gets its own copy of the record, since update may rewrite the record it is given.
    auto single = makeBlock(), blocks = makeBlock();
    auto singleSettings = settings, blockSettings = settings;
    single->update (singleSettings);
    blocks->update (blockSettings);

    auto expectedLeft = left, expectedRight = right;
    for (size_t i = 0; i < count; ++i)
    {
        if (i == change)
        {
            singleSettings.distortionDrive = 0.2f;
            singleSettings.chorusMix = 0.9f;
            single->update (singleSettings);
        }
        single->process (expectedLeft[i], expectedRight[i]);
    }

    // The lengths are taken in turn, so blocks are uneven and sample 3000 falls inside one of
    // them.
    const size_t lengths[] = {1, 37, 256, 128, 1000, 2, 4096};
    for (size_t start = 0, k = 0; start < count; ++k)
    {
        // Each length is capped at the samples left and, before the change, at the distance to it:
        // from 1,424 the 4,096 block is cut to 3,576, so the next block starts exactly at 5,000.
        size_t n = std::min (lengths[k % std::size (lengths)], count - start);
        if (start < change)
            n = std::min (n, change - start);
        if (start == change)
        {
            blockSettings.distortionDrive = 0.2f;
            blockSettings.chorusMix = 0.9f;
            blocks->update (blockSettings);
        }
        // The block form works in place on the two arrays.
        blocks->process (left.data() + start, right.data() + start, static_cast<int> (n));
        start += n;
    }

    for (size_t i = 0; i < count; ++i)
    {
        ASSERT_NEAR (left[i], expectedLeft[i], 1e-6f) << i;
        ASSERT_NEAR (right[i], expectedRight[i], 1e-6f) << i;
    }
}
