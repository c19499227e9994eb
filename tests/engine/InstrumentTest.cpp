/*
 * Checks an MInstrument's defaults and the values it derives from its settings: construction
 * state, the built-in layout, group activation and the current-group index, what clear,
 * setDefaults and resetToDefault each restore, and the voice pool's size limits. Settings are
 * written into engine.settings and reach the derived fields only through applySettings followed by
 * adoptDerivedSettings, which the applied helper runs in that order. Each derivation test sweeps a
 * table of cases, including NaN, infinities and out-of-range values, under SCOPED_TRACE so a
 * failure names its case. Tests that attach a CountingDelegate from their own stack detach it
 * before the engine is destroyed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "BiquadDesign.h"
#include "CountingDelegate.h"
#include "DefaultLayout.h"
#include "MDSVoice.h"
#include "MInstrument.h"

namespace
{
// NaN and infinity feed the cases that check how non-finite settings are limited or ignored.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The values a block would use after the settings are applied.
const MDerivedSettings& applied (MInstrument& engine)
{
    engine.applySettings();
    engine.adoptDerivedSettings();
    return engine.getDerivedSettings();
}
} // namespace

TEST (Instrument, NewEngineIsAnEmptyPlayableInstrument)
{
    MInstrument engine;
    EXPECT_EQ (engine.name, "Untitled");
    EXPECT_EQ (engine.author, "Durnwick");
    // Compared by explicit size rather than as a C string, and that size is pinned to 1036 bytes
    // just below.
    EXPECT_EQ (engine.layoutXml, std::string (kDefaultLayoutXml, kDefaultLayoutXmlSize));
    EXPECT_EQ (engine.layoutXml.size(), 1036u);
    EXPECT_TRUE (engine.backgroundImage.empty());
    ASSERT_EQ (engine.getNumGroups(), 1);
    EXPECT_EQ (engine.getGroup (0)->name, "Default Group");
    EXPECT_EQ (engine.getCurrentGroupIndex(), 0);
    ASSERT_EQ (engine.activeGroups.size(), 1u);
    EXPECT_EQ (engine.activeGroups[0], engine.getGroup (0));
    EXPECT_EQ (engine.getNumVoices(), 32);
    // A new engine builds its voices as MDSVoice, the kind whose buffers the pool test later sums
    // against the memory budget.
    EXPECT_NE (dynamic_cast<MDSVoice*> (engine.voices[0].get()), nullptr);
    // Every note's last velocity starts at the maximum, 127, checked at both ends, notes 0 and
    // 127.
    EXPECT_EQ (engine.lastVelocity[0], 127);
    EXPECT_EQ (engine.lastVelocity[127], 127);
    EXPECT_EQ (engine.sampleRate, 44100.0f);
}

TEST (Instrument, DefaultLayoutIsTheBuiltInPanel)
{
    const std::string layout (kDefaultLayoutXml, kDefaultLayoutXmlSize);
    // rfind starting at position 0 can only match at the very start, so this is a prefix test.
    EXPECT_EQ (layout.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<player width=\"593\" height=\"242\">\n<images/>\n", 0), 0u);
    // One knob element must appear verbatim, with its attributes in this exact order.
    EXPECT_NE (layout.find ("<knob x=\"393\" y=\"124\" width=\"40\" height=\"40\" 2=\"2\" 16782198=\"66dfc4c4\" 16782197=\"7fdadadc\"/>"), std::string::npos);
    EXPECT_TRUE (layout.ends_with ("<meter x=\"485\" y=\"67\" width=\"2\" height=\"14\" 2=\"2\"/></player>"));
    // strlen equal to the stored size shows the text has no embedded NUL and that the size
    // excludes the terminator.
    EXPECT_EQ (std::strlen (kDefaultLayoutXml), kDefaultLayoutXmlSize);
}

TEST (Instrument, GroupsAreAddedActivatedAndMadeCurrent)
{
    MInstrument engine;
    CountingDelegate delegate;
    engine.delegate = &delegate;

    MGroup* first = engine.getGroup (0);
    // addGroup makes the new group current, at index 1, but leaves it inactive.
    MGroup* second = engine.addGroup ("Second");
    EXPECT_EQ (engine.getCurrentGroup(), second);
    EXPECT_EQ (engine.getCurrentGroupIndex(), 1);
    EXPECT_EQ (second->settings.active, 0);

    // activateGroup appends to activeGroups, sets settings.active and notifies the delegate once.
    engine.activateGroup (second);
    EXPECT_EQ (delegate.activeGroupsChanges, 1);
    EXPECT_EQ (second->settings.active, 1);
    engine.activateGroup (second); // already active: no duplicate, no notification
    engine.activateGroup (nullptr);
    EXPECT_EQ (delegate.activeGroupsChanges, 1);
    // Activation order is kept: the default group first, then the one activated here.
    EXPECT_EQ (engine.activeGroups, (std::vector<MGroup*> { first, second }));

    // Deactivating removes the group from the list, clears its flag and notifies the delegate.
    engine.deactivateGroup (first);
    EXPECT_EQ (delegate.activeGroupsChanges, 2);
    EXPECT_EQ (first->settings.active, 0);
    engine.deactivateGroup (first); // not active: nothing
    EXPECT_EQ (delegate.activeGroupsChanges, 2);
    EXPECT_EQ (engine.activeGroups, (std::vector<MGroup*> { second }));

    // This activation is the third notification. deactivateAllGroups then clears every flag and
    // the list without adding another.
    engine.activateGroup (first);
    engine.deactivateAllGroups(); // no notification
    EXPECT_EQ (delegate.activeGroupsChanges, 3);
    EXPECT_TRUE (engine.activeGroups.empty());
    EXPECT_EQ (first->settings.active, 0);
    EXPECT_EQ (second->settings.active, 0);

    // An index below zero and one past the last of the two groups both leave no current group and
    // report -1, and getGroup returns null for them.
    for (int32_t index : { -1, 2 })
    {
        engine.setCurrentGroupIndex (index);
        EXPECT_EQ (engine.getCurrentGroup(), nullptr);
        EXPECT_EQ (engine.getCurrentGroupIndex(), -1);
        EXPECT_EQ (engine.getGroup (index), nullptr);
    }
    // Index 0 is valid again, so the first group becomes current.
    engine.setCurrentGroupIndex (0);
    EXPECT_EQ (engine.getCurrentGroup(), first);
    // The delegate lives on this test's stack, so the engine is detached from it before the test
    // ends.
    engine.delegate = nullptr;
}

TEST (Instrument, ClearKeepsTheInstrumentsIdentityUntilDefaultsReturn)
{
    MInstrument engine;
    engine.name = "Piano";
    engine.author = "Someone";
    engine.layoutXml = "<player/>";
    engine.backgroundImage.assign (1000, 7);
    engine.extraHeaderString = "extra";
    engine.headerStrings = { "a", "b" };
    engine.settings.volume = -6.0f;

    // clear removes the groups, the active list and the current index (now -1), along with the
    // background image and header strings. The name, author, layout and settings survive.
    engine.clear();
    EXPECT_EQ (engine.getNumGroups(), 0);
    EXPECT_TRUE (engine.activeGroups.empty());
    EXPECT_EQ (engine.getCurrentGroupIndex(), -1);
    EXPECT_TRUE (engine.backgroundImage.empty());
    EXPECT_TRUE (engine.extraHeaderString.empty());
    EXPECT_TRUE (engine.headerStrings.empty());
    EXPECT_EQ (engine.name, "Piano");
    EXPECT_EQ (engine.author, "Someone");
    EXPECT_EQ (engine.layoutXml, "<player/>");
    EXPECT_EQ (engine.settings.volume, -6.0f);

    engine.backgroundImage.assign (10, 1); // dropped, not leaked (ASan's leak check)
    // setDefaults restores the name and the built-in layout and empties the background again, but
    // creates no groups.
    engine.setDefaults();
    EXPECT_EQ (engine.name, "Untitled");
    EXPECT_EQ (engine.layoutXml.size(), 1036u);
    EXPECT_TRUE (engine.backgroundImage.empty());

    // resetToDefault also rebuilds the single default group, current and active, as in a new
    // engine.
    engine.resetToDefault();
    ASSERT_EQ (engine.getNumGroups(), 1);
    EXPECT_EQ (engine.getCurrentGroupIndex(), 0);
    EXPECT_EQ (engine.activeGroups.size(), 1u);
}

TEST (Instrument, ApplySettingsDerivesGainAndPan)
{
    struct Case
    {
        float volume, pan;
        float gain, left, right;
    };
    // Each row gives volume in dB and pan, then the expected master gain and left and right pan
    // gains. Gain is 10^(dB/20), so -6 dB gives about 0.501, while -130 dB and non-finite volumes
    // give 0. The near side stays at 1 and the far side is scaled by 1 − |pan|: pan -0.5 gives
    // left 1 and right 0.5, pan 0.25 gives left 0.75 and right 1. A NaN pan counts as centre, and
    // -3 is limited to -1.
    const Case cases[] = {
        { 0.0f, 0.0f, 1.0f, 1.0f, 1.0f },
        { -130.0f, -0.5f, 0.0f, 1.0f, 0.5f },
        { -6.0f, 0.25f, std::pow (10.0f, -6.0f / 20.0f), 0.75f, 1.0f },
        { kNaN, 3.0f, 0.0f, 0.0f, 1.0f },   // non-finite gain silences; pan limited to +1
        { kInf, -3.0f, 0.0f, 1.0f, 0.0f },
        { 6.0f, kNaN, std::pow (10.0f, 6.0f / 20.0f), 1.0f, 1.0f },
    };

    MInstrument engine;
    CountingDelegate delegate;
    engine.delegate = &delegate;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "volume " << c.volume << ", pan " << c.pan);
        engine.settings.volume = c.volume;
        engine.settings.pan = c.pan;
        // Each application notifies the delegate, so after the loop the count equals the number of
        // cases.
        applied (engine);
        EXPECT_FLOAT_EQ (engine.masterGainTarget, c.gain);
        EXPECT_FLOAT_EQ (engine.panGainLeft, c.left);
        EXPECT_FLOAT_EQ (engine.panGainRight, c.right);
    }
    EXPECT_EQ (delegate.settingsChanges, static_cast<int> (std::size (cases)));
    engine.delegate = nullptr;
}

TEST (Instrument, ApplySettingsDerivesTheLfo)
{
    struct Case
    {
        float rateHz, sampleRate;
        uint32_t increment;
    };
    // The increment is the phase step per sample on a 2^32-step cycle, about rateHz × 2^32 /
    // sampleRate. For 3 Hz at 44.1 kHz that is about 292174.6, expected as 292174. NaN and
    // infinity give 0.
    const Case cases[] = {
        { 3.0f, 44100.0f, 292174u },
        { 1.0f, 44100.0f, 97391u },
        { 20.0f, 44100.0f, 1947831u },
        { -1.0f, 44100.0f, 4294967296u - 97391u }, // the low 32 bits of a negative step
        { kNaN, 44100.0f, 0u },
        { kInf, 44100.0f, 0u },
        { 1.0e30f, 44100.0f, 0u }, // a multiple of 2^32 in single precision
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rateHz << " Hz");
        // A fresh engine for each case, so no earlier sample rate or increment carries over.
        MInstrument engine;
        engine.setSampleRate (c.sampleRate);
        engine.settings.lfoRate = c.rateHz;
        applied (engine);
        EXPECT_EQ (engine.lfo.increment, c.increment);
        // The static MLFO::incrementFor must give the same value as the engine for every case.
        EXPECT_EQ (MLFO::incrementFor (c.rateHz, c.sampleRate), c.increment);
    }

    // A new rate reaches the increment only with the next application.
    MInstrument engine;
    applied (engine);
    const uint32_t before = engine.lfo.increment;
    engine.setSampleRate (48000.0f);
    engine.adoptDerivedSettings();
    EXPECT_EQ (engine.sampleRate, 48000.0f);
    // adoptDerivedSettings only copies what the last application derived, and that was computed at
    // 44.1 kHz.
    EXPECT_EQ (engine.lfo.increment, before);
    applied (engine);
    // 3 Hz is the LFO rate this engine was built with, now recomputed for 48 kHz.
    EXPECT_EQ (engine.lfo.increment, MLFO::incrementFor (3.0f, 48000.0f));
    // 3 cycles per second at 48 kHz
    EXPECT_NEAR (engine.lfo.increment * 48000.0 / 4294967296.0, 3.0, 1e-4);

    // Shape 3 reads +1 at entry 0 and -1 at entry 128.
    engine.settings.lfoShape = 3;
    applied (engine);
    EXPECT_EQ (engine.lfo.table[0], 1.0f);
    EXPECT_EQ (engine.lfo.table[128], -1.0f);
}

TEST (Instrument, ApplySettingsDesignsTheMasterFilter)
{
    struct Case
    {
        float cutoff, sampleRate;
        double expectedHz;
    };
    // Rows give the normalised cutoff, the sample rate and the frequency the master filter should
    // be designed at. Cutoffs map linearly from 20 Hz at 0 to 20 kHz at 1, so 0.5 gives 20 + 0.5 ×
    // 19980 = 10010 Hz. The result is then limited to at most floor(0.49 × sampleRate). At 32 kHz
    // this caps a cutoff of 1 to 15680 Hz, and at 44.1 kHz it caps 1e30 to 21609 Hz.
    const Case cases[] = {
        { 0.0f, 44100.0f, 20.0 },
        { 0.5f, 44100.0f, 10010.0 },
        { 1.0f, 48000.0f, 20000.0 },
        { -5.0f, 44100.0f, 1.0 },                  // limited to 1 Hz
        { kNaN, 44100.0f, 20.0 },                  // NaN counts as 0
        { 1.0e30f, 44100.0f, std::floor (0.49 * 44100.0) },
        { 1.0f, 32000.0f, std::floor (0.49 * 32000.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "cutoff " << c.cutoff << " at " << c.sampleRate);
        MInstrument engine;
        engine.setSampleRate (c.sampleRate);
        // Engine filter type 1 is compared with designBiquad's type 0 at Q 1 and 0 dB gain, and
        // both channels must receive the same coefficients.
        engine.settings.filterType = 1;
        engine.settings.filterCutoff = c.cutoff;
        applied (engine);

        std::array<float, 5> expected {};
        designBiquad (expected.data(), 0, c.expectedHz, c.sampleRate, 1.0, 0.0);
        EXPECT_EQ (engine.filterType, 1);
        for (size_t i = 0; i < 5; ++i)
        {
            // Exact equality, so the engine's design must use the same arguments and precision as
            // the expected call.
            EXPECT_EQ (engine.filterLeft[i], expected[i]) << i;
            EXPECT_EQ (engine.filterRight[i], expected[i]) << i;
        }
    }

    // Type 0 and types past the designs leave the last coefficients and filter nothing.
    MInstrument engine;
    // Type 2 yields a real design, whose coefficients the following out-of-range types must leave
    // untouched.
    engine.settings.filterType = 2;
    engine.settings.filterCutoff = 0.25f;
    applied (engine);
    const auto designed = engine.filterLeft;
    for (int32_t type : { 0, 10, -1 })
    {
        engine.settings.filterType = type;
        engine.settings.filterCutoff = 0.9f;
        applied (engine);
        // Types outside the designs are reported as 0 even with a new cutoff of 0.9, and the
        // type-2 coefficients stay in place.
        EXPECT_EQ (engine.filterType, 0);
        EXPECT_EQ (engine.filterLeft, designed);
    }
}

TEST (Instrument, SampleRateAndTempoIgnoreUnusableValues)
{
    MInstrument engine;
    engine.setSampleRate (48000.0f);
    // Rejected values are zero, negatives, anything below 8 kHz or above 768 kHz, NaN and
    // infinity. The LFO and the effects keep the previous rate as well.
    for (float rate : { 0.0f, -1.0f, 4000.0f, 7999.0f, kNaN, kInf, 1.0e12f, 768001.0f })
    {
        engine.setSampleRate (rate);
        EXPECT_EQ (engine.sampleRate, 48000.0f) << rate;
        EXPECT_EQ (engine.lfo.rate, 48000.0f) << rate;
        EXPECT_EQ (engine.effects.sampleRate, 48000.0) << rate;
    }
    // Both bounds, 8000 and 768000, are accepted.
    engine.setSampleRate (8000.0f);
    EXPECT_EQ (engine.sampleRate, 8000.0f);
    engine.setSampleRate (768000.0f);
    EXPECT_EQ (engine.sampleRate, 768000.0f);

    engine.setTempo (120.05f, 4); // within 0.1 bpm: nothing
    EXPECT_EQ (engine.tempo, 120.0f);
    // The same tempo with a new beats-per-bar still takes the meter, both in the engine and in the
    // effects.
    engine.setTempo (120.0f, 3);
    EXPECT_EQ (engine.tempo, 120.0f);
    EXPECT_EQ (engine.beatsPerBar, 3);
    EXPECT_EQ (engine.effects.beatsPerBar, 3);
    engine.setTempo (90.0f, 3);
    EXPECT_EQ (engine.tempo, 90.0f);
    EXPECT_EQ (engine.effects.tempo, 90.0f);

    // Zero, negative and non-finite tempos are ignored, and so is the beats-per-bar of 0 sent with
    // them.
    for (float bpm : { 0.0f, -10.0f, kNaN, kInf })
    {
        engine.setTempo (bpm, 0);
        EXPECT_EQ (engine.tempo, 90.0f) << bpm;
        EXPECT_EQ (engine.beatsPerBar, 3) << bpm;
    }
}

TEST (Instrument, VoicePoolStaysWithinItsMemoryBudget)
{
    MInstrument engine;
    // 32-bit samples and a 1,048,576-frame stream buffer make each streaming voice so large that
    // the budget, not the polyphony of 1024, limits the pool.
    engine.settings.use16BitSamples = 0;
    engine.settings.streamBufferFrames = 1048576;
    engine.settings.polyphony = 1024;
    engine.createVoices();

    // 16 MiB of float stream buffers per voice: 64 voices fill 1 GiB.
    EXPECT_EQ (engine.getNumVoices(), 64);
    // The limited count is written back into settings.polyphony.
    EXPECT_EQ (engine.settings.polyphony, 64);
    uint64_t bytes = 0;
    for (auto& voice : engine.voices)
    {
        auto* streaming = dynamic_cast<MDSVoice*> (voice.get());
        ASSERT_NE (streaming, nullptr);
        // Summing bufferBytesFor over the voices actually built checks the budget against the
        // pool's own sizes.
        bytes += MDSVoice::bufferBytesFor (streaming->getStreamBufferFrames(), streaming->uses16BitSamples());
    }
    EXPECT_LE (bytes, MInstrument::kStreamMemoryBudget);

    // In memory, the pool follows polyphony within 1 .. 1024.
    engine.settings.diskStreaming = 0;
    // Pairs are the polyphony asked for and the voice count built: 0 and -5 give 1, 8 gives 8,
    // 5000 gives 1024.
    for (auto [asked, built] : { std::pair { 0, 1 }, { -5, 1 }, { 8, 8 }, { 5000, 1024 } })
    {
        engine.settings.polyphony = asked;
        engine.createVoices();
        EXPECT_EQ (engine.getNumVoices(), built) << asked;
        // Without disk streaming the voices are not MDSVoice.
        EXPECT_EQ (dynamic_cast<MDSVoice*> (engine.voices[0].get()), nullptr);
    }

    engine.destroyVoices();
    EXPECT_EQ (engine.getNumVoices(), 0);

    MInstrument fresh; // defaults unchanged: 32 streaming 16-bit voices of 44,100 frames
    EXPECT_EQ (fresh.getNumVoices(), 32);
    auto* voice = dynamic_cast<MDSVoice*> (fresh.voices[0].get());
    ASSERT_NE (voice, nullptr);
    EXPECT_EQ (voice->getStreamBufferFrames(), 44100);
    EXPECT_TRUE (voice->uses16BitSamples());
}
