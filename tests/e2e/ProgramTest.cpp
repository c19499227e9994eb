// Programs as a host sees them: one per instrument file, sorted; choosing one loads it.

#include <cmath>

#include "BundleFixture.h"
#include "PluginSession.h"

namespace
{
// The demo's reverb fades toward zero without reaching it soon.
constexpr float kQuiet = 1e-4f;

// Every message is on MIDI channel 1.
juce::MidiMessage on (int key, int velocity = 100)
{
    return juce::MidiMessage::noteOn (1, key, uint8_t (velocity));
}
juce::MidiMessage off (int key)
{
    return juce::MidiMessage::noteOff (1, key);
}

// This is false for any NaN or infinity on any channel.
bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (!std::isfinite (audio.getSample (c, i)))
                return false;
    return true;
}
} // namespace

// The five names must come in the fixture's order. The first file loads without any program being
// chosen.
TEST (Programs, OnePerInstrumentFileSortedByPathAndNeverUnnamed)
{
    PluginSession session;
    ASSERT_TRUE (session.isValid());
    auto& p = session.processor();
    ASSERT_EQ (p.getNumPrograms(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (p.getProgramName (i), BundleFixture::kProgramNames[i]) << i;
    // The first instrument loads by itself.
    EXPECT_TRUE (HostedPlugin::waitUntil (
        [&] {
            return session.plugin().getInstrumentPath() ==
                   BundleFixture::get().instrumentPath ("A Silent.hlx");
        },
        std::chrono::seconds (10)));
}

TEST (Programs, IndexesOutsideTheListAreHarmless)
{
    PluginSession session;
    ASSERT_TRUE (session.isValid());
    auto& p = session.processor();
    EXPECT_EQ (p.getProgramName (-1), "");
    EXPECT_EQ (p.getProgramName (5), "");
    // Negative, just-past-the-end and far-out indexes are each set and followed by a render. After
    // all of them the list must be unchanged and a valid selection must still play.
    for (int index : {-1, -100, 5, 1'000})
    {
        p.setCurrentProgram (index);
        session.render (session.blockSize);
    }
    EXPECT_EQ (p.getNumPrograms(), 5);
    EXPECT_TRUE (session.selectProgram ("Sine"));
    // 4'800 frames is a tenth of a second at 48 kHz.
    EXPECT_GT (peakOf (session.render (4'800, {{0, on (69)}}), 0), 0.1f);
}

TEST (Programs, AChosenInstrumentPlaysItsNoteAtItsOffsetAndPitchOnTheMainPairOnly)
{
    PluginSession session (48'000.0, 512);
    ASSERT_TRUE (session.isValid());
    ASSERT_TRUE (session.selectProgram ("Sine"));

    // Keys 69, 81 and 62 map to 440 Hz, 880 Hz (an octave up) and 293.66 Hz.
    for (const auto& [key, hz] : {std::pair{69, 440.0}, std::pair{81, 880.0}, std::pair{62, 293.66}})
    {
        SCOPED_TRACE (key);
        constexpr int kOffset = 100;
        const auto audio = session.render (9'600, {{kOffset, on (key)}, {9'000, off (key)}});
        // The first 100 frames must be silent on both main channels, so nothing plays before the
        // note's offset.
        EXPECT_EQ (peakOf (audio, 0, 0, kOffset), 0.0f);
        EXPECT_EQ (peakOf (audio, 1, 0, kOffset), 0.0f);
        // The note must be heard within 64 frames of its offset.
        EXPECT_GT (peakOf (audio, 0, kOffset, 64), 0.0f);
        // Frames 2'000 to 6'800 are analysed, and the tolerance is 0.2 % (0.88 Hz at 440 Hz).
        EXPECT_NEAR (dominantFrequency (audio, 0, 2'000, 4'800, session.sampleRate, hz), hz, hz * 0.002);
        // `render` returns every output channel, so 32 are checked here and each output past the
        // main pair must stay silent.
        for (int c = 2; c < 32; ++c)
            EXPECT_EQ (peakOf (audio, c), 0.0f) << "channel " << c;
        // Each key starts from silence, so the next measurement holds only its own note.
        EXPECT_TRUE (session.renderUntilSilent (48'000));
    }
}

TEST (Programs, GainAtHalfItsRangeIsMinus27Decibels)
{
    PluginSession session;
    ASSERT_TRUE (session.isValid());
    ASSERT_TRUE (session.selectProgram ("Sine"));
    // Parameter 0 is assumed to be the gain, and the next line confirms it by name.
    auto* gain = session.plugin().getPluginParameters()[0];
    ASSERT_EQ (gain->getName (100), "Gain");

    // A held looped sine: the level before and after the change, once the gain has settled.
    session.render (4'800, {{0, on (69)}});
    const double before = rmsOf (session.render (9'600), 0);
    gain->setValue (0.5f);
    // These frames are rendered and discarded so the gain change settles before the level is
    // measured.
    session.render (9'600);
    const double after = rmsOf (session.render (9'600), 0);
    ASSERT_GT (before, 0.01);
    // -27 dB is an amplitude ratio of about 0.0447.
    EXPECT_NEAR (20.0 * std::log10 (after / before), -27.0, 0.05);
}

TEST (Programs, SwitchingWhileNotesSoundStaysCleanAndThenPlaysTheNewInstrument)
{
    PluginSession session;
    ASSERT_TRUE (session.isValid());
    ASSERT_TRUE (session.selectProgram ("Sine"));
    // Three overlapping notes are started 10 frames apart, so notes are still sounding during the
    // switch.
    EXPECT_TRUE (allFinite (session.render (2'048, {{0, on (60)}, {10, on (64)}, {20, on (69)}})));

    const auto demo = BundleFixture::get().instrumentPath ("Orbelline Demo.hlx");
    session.processor().setCurrentProgram (session.programIndex ("Orbelline Demo"));
    bool clean = true;
    // Each poll renders a block, with polls 1 ms apart, so audio keeps running while the new
    // instrument loads. `clean` must hold for every one of those blocks.
    const bool switched = HostedPlugin::waitUntil (
        [&]
        {
            const auto audio = session.render (session.blockSize);
            clean = clean && allFinite (audio) && peakOf (audio, 0) <= 1.0f && peakOf (audio, 1) <= 1.0f;
            return session.plugin().getInstrumentPath() == demo;
        },
        std::chrono::seconds (20), std::chrono::milliseconds (1));
    ASSERT_TRUE (switched);
    EXPECT_TRUE (clean);
    // The old notes are gone with their instrument; the new one plays.
    EXPECT_TRUE (session.renderUntilSilent (48'000 * 5, kQuiet));
    EXPECT_GT (peakOf (session.render (4'800, {{0, on (72)}, {4'000, off (72)}}), 0), 0.01f);
}

TEST (Demo, EveryGroupSoundsAndTheHitAlsoOnAux1)
{
    PluginSession session;
    ASSERT_TRUE (session.isValid());
    ASSERT_TRUE (session.selectProgram ("Orbelline Demo"));

    // The hit (key 30) plays on the main pair and on Aux 1, nowhere else.
    const auto hit = session.render (9'600, {{0, on (30)}});
    // Channel 2 is the first channel of Aux 1. Channels 4 to 31 must stay silent.
    EXPECT_GT (peakOf (hit, 2), 0.01f);
    EXPECT_GT (peakOf (hit, 0), 0.01f);
    for (int c = 4; c < 32; ++c)
        EXPECT_EQ (peakOf (hit, c), 0.0f) << "channel " << c;
    EXPECT_TRUE (session.renderUntilSilent (48'000 * 5, kQuiet));

    // The pad (key 48) comes from the WAV file beside the instrument; only the main pair.
    const auto pad = session.render (24'000, {{0, on (48)}, {20'000, off (48)}});
    // The level is measured over frames 12'000 to 20'000, before the note-off at 20'000.
    EXPECT_GT (rmsOf (pad, 0, 12'000, 8'000), 0.01);
    EXPECT_EQ (peakOf (pad, 2), 0.0f);
    EXPECT_TRUE (session.renderUntilSilent (48'000 * 5, kQuiet));

    // The pluck's two velocity layers: the accent is the louder.
    const auto soft = session.render (9'600, {{0, on (72, 60)}, {4'800, off (72)}});
    EXPECT_TRUE (session.renderUntilSilent (48'000 * 5, kQuiet));
    const auto hard = session.render (9'600, {{0, on (72, 120)}, {4'800, off (72)}});
    EXPECT_GT (peakOf (soft, 0), 0.01f);
    // At velocity 120 the peak must be more than twice the peak at velocity 60.
    EXPECT_GT (peakOf (hard, 0), 2.0f * peakOf (soft, 0));
}
