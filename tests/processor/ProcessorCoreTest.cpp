/*
 * Tests the audio processor through ProcessorRig, which builds it, fills an instrument folder with
 * generated instrument files and renders blocks of audio and MIDI. Each test creates a fresh
 * processor and calls waitForJobs before relying on a loaded instrument, because loading runs as a
 * background job. Each then checks one behaviour: the bus layout, where and when a note sounds,
 * how MIDI is queued, the tempo taken from the play head, the per-channel peak meters, reset,
 * sample-rate validation or the numeric sanity of the output. Two helpers measure a rendered
 * channel's peak and its first nonzero sample.
 */
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <cmath>

#include "FieldAccess.h"

namespace
{
using Set = juce::AudioChannelSet;

// A play head that reports what a test sets.
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    // Returns whatever the test last stored in position; an empty Optional stands for a host that
    // reports no position at all.
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

// Peak magnitude of one channel; a zero-sample buffer yields 0 instead of asking getMagnitude for
// an empty range.
float maxAbs (const juce::AudioBuffer<float>& buffer, int channel)
{
    return buffer.getNumSamples() > 0 ? buffer.getMagnitude (channel, 0, buffer.getNumSamples()) : 0.0f;
}

// Index of the first nonzero sample of a channel, or -1 when the whole channel is silent, so a
// note starting at its MIDI offset reads back as that offset.
int firstSounding (const juce::AudioBuffer<float>& buffer, int channel)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (buffer.getSample (channel, i) != 0.0f)
            return i;
    return -1;
}
} // namespace

// The processor has no input buses and 16 enabled stereo output buses named Main and Aux 1 to Aux
// 15, giving 32 output channels.
TEST (ProcessorCoreTest, DeclaresSixteenStereoOutputsAndMidiInOnly)
{
    ProcessorRig rig;
    CHLV& processor = rig.create();

    EXPECT_EQ (processor.getName(), "Tarnix Orbelline");
    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 16);
    for (int bus = 0; bus < 16; ++bus)
    {
        const auto* output = processor.getBus (false, bus);
        EXPECT_EQ (output->getName(), bus == 0 ? juce::String ("Main") : "Aux " + juce::String (bus));
        EXPECT_EQ (output->getCurrentLayout(), Set::stereo());
        EXPECT_TRUE (output->isEnabled());
    }
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 32);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
}

// The cases pin down the layout rule: a stereo Main, then an unbroken run of stereo buses, with
// every bus after the run disabled. A disabled bus before an enabled one, a mono or disabled Main,
// any non-stereo aux and an empty layout are all refused.
TEST (ProcessorCoreTest, LayoutsKeepEveryPairOnItsOwnBus)
{
    ProcessorRig rig;
    CHLV& processor = rig.create();

    // Builds a BusesLayout with no input buses and one output bus per entry, in order, so entry 0
    // is Main.
    const auto layout = [] (std::vector<Set> outputs)
    {
        juce::AudioProcessor::BusesLayout result;
        for (const auto& set : outputs)
            result.outputBuses.add (set);
        return result;
    };
    std::vector<Set> allStereo (16, Set::stereo());
    std::vector<Set> trailingOff = allStereo;
    // Disabling buses 5 to 15 leaves Main and Aux 1 to Aux 4 as a contiguous stereo run, which is
    // accepted.
    for (size_t bus = 5; bus < 16; ++bus)
        trailingOff[bus] = Set::disabled();
    std::vector<Set> monoMain = allStereo;
    monoMain[0] = Set::mono();
    std::vector<Set> monoAux = allStereo;
    monoAux[3] = Set::mono();
    std::vector<Set> wideAux = allStereo;
    wideAux[2] = Set::discreteChannels (8);
    std::vector<Set> gap = allStereo;
    gap[1] = Set::disabled();
    std::vector<Set> mainOff = allStereo;
    mainOff[0] = Set::disabled();

    struct Case
    {
        const char* name;
        std::vector<Set> outputs;
        bool accepted;
    };
    const Case cases[] = {
        {"all stereo", allStereo, true},
        {"main only", {Set::stereo()}, true},
        {"trailing aux off", trailingOff, true},
        {"mono main", monoMain, false},
        {"main off", mainOff, false},
        {"mono aux", monoAux, false},
        {"8-channel aux", wideAux, false},
        {"Aux 1 off, Aux 2 on", gap, false},
        {"no outputs", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (layout (c.outputs)), c.accepted) << c.name;
}

TEST (ProcessorCoreTest, NoteSoundsFromItsOffsetOnTheMainPairOnly)
{
    ProcessorRig rig;
    // addInstrument writes a generated instrument file into the rig's folder, and
    // useInstrumentFolder points the next created processor at that folder.
    rig.addInstrument ("Tone.hlx", ProcessorRig::constantInstrument ("Tone"));
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());
    ASSERT_TRUE (processor.didLastLoadSucceed());

    // No prepareToPlay: the engine keeps its own rate.
    const auto buffer = rig.renderNote (512, 100, 60, 32);
    // The checks treat 100 as the note's sample offset, so sound must begin exactly there on both
    // main channels, while channels 2 to 31 stay silent.
    EXPECT_EQ (firstSounding (buffer, 0), 100);
    EXPECT_EQ (firstSounding (buffer, 1), 100);
    for (int channel = 2; channel < 32; ++channel)
        EXPECT_EQ (maxAbs (buffer, channel), 0.0f) << "channel " << channel;
}

// A zero-length block cannot place its events, yet the MIDI buffer comes back empty. The note-on
// stays queued, and the next 64-sample block plays it from sample 0 instead of from its original
// offset 7.
TEST (ProcessorCoreTest, MidiOfABlockWithoutSamplesPlaysAtTheStartOfTheNext)
{
    ProcessorRig rig;
    rig.addInstrument ("Tone.hlx", ProcessorRig::constantInstrument ("Tone"));
    rig.useInstrumentFolder();
    rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, uint8_t (100)), 7);
    rig.render (empty, midi);
    EXPECT_TRUE (midi.isEmpty());

    juce::AudioBuffer<float> next (2, 64);
    juce::MidiBuffer none;
    rig.render (next, none);
    EXPECT_EQ (firstSounding (next, 0), 0);
}

// Of the three events sent in a zero-sample block, the note-on and the program change are queued,
// while the six-byte SysEx message is dropped, leaving a count of 2.
TEST (ProcessorCoreTest, LongMessagesAreDroppedAndShortOnesQueued)
{
    ProcessorRig rig;
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    // A block without samples leaves its events queued, so the queue can be read.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, uint8_t (100)), 0);
    midi.addEvent (juce::MidiMessage::programChange (1, 5), 0);
    const uint8_t sysex[] = {0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7};
    midi.addEvent (sysex, int (sizeof (sysex)), 0);
    rig.render (empty, midi);

    EXPECT_EQ (processor.instrument.midiQueue.queuedCount(), 2u);
}

TEST (ProcessorCoreTest, TempoFollowsThePlayHeadWithDefaultsForWhatItLacks)
{
    ProcessorRig rig;
    CHLV& processor = rig.create();
    FixedPlayHead playHead;
    processor.setPlayHead (&playHead);

    // Builds a PositionInfo that carries a bpm and a numerator over 4 only when they are given, so
    // a case can leave either out.
    const auto position = [] (std::optional<double> bpm, std::optional<int> numerator)
    {
        juce::AudioPlayHead::PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        if (numerator)
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature{*numerator, 4});
        return info;
    };
    struct Case
    {
        const char* name;
        juce::Optional<juce::AudioPlayHead::PositionInfo> position;
        float tempo;
        int beats;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The cases run in order on one processor, so state carries over. A missing position keeps the
    // previous 120.2 and 3, while a position with neither value resets to 120 and 4. A bpm within
    // 0.1 of 120, such as 120.05, snaps to 120. NaN, a negative tempo and a zero numerator count
    // as absent, but the numerator of a valid signature is still taken, as in 5 with a tempo of
    // -5.
    const Case cases[] = {
        {"within 0.1 of 120", position (120.05, 4), 120.0f, 4},
        {"120.2", position (120.2, 4), 120.2f, 4},
        {"numerator 3", position (120.2, 3), 120.2f, 3},
        {"no position", juce::nullopt, 120.2f, 3},
        {"none given", position (std::nullopt, std::nullopt), 120.0f, 4},
        {"90 in 7", position (90.0, 7), 90.0f, 7},
        {"NaN and 0 count as not given", position (double (nan), 0), 120.0f, 4},
        {"negative tempo", position (-5.0, 5), 120.0f, 5},
    };
    for (const auto& c : cases)
    {
        playHead.position = c.position;
        juce::AudioBuffer<float> buffer (2, 16);
        juce::MidiBuffer midi;
        rig.render (buffer, midi);
        EXPECT_FLOAT_EQ (processor.instrument.tempo, c.tempo) << c.name;
        EXPECT_EQ (processor.instrument.beatsPerBar, c.beats) << c.name;
    }
    // Detaches the play head, a local of this test, before it goes out of scope, so the processor
    // is left holding no pointer to it.
    processor.setPlayHead (nullptr);
}

TEST (ProcessorCoreTest, PeaksHoldTheLargestMagnitudeOfEachChannelAndSide)
{
    ProcessorRig rig;
    // Rendering a negative level with outputPair 2 and a left pan makes the two sides differ and
    // adds channels 4 and 5 to the main pair.
    InstrumentFileWriter writer = ProcessorRig::constantInstrument ("Routed", -20000);
    writer.groups[0].record.outputPair = 2; // channels 4 and 5 as well as the main pair
    writer.groups[0].record.pan = -0.5f;
    rig.addInstrument ("Routed.hlx", writer);
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    const auto buffer = rig.renderNote (256, 10, 60, 32);
    // Confirms the routed pair really sounded, so the peak checks below cannot pass on silence
    // alone.
    ASSERT_GT (maxAbs (buffer, 5), 0.0f);
    float left = 0.0f, right = 0.0f;
    for (int channel = 0; channel < 32; ++channel)
    {
        // Entries 0 to 31 must equal each channel's exact magnitude. left and right collect the
        // maxima of the even and odd channels, which entries 32 and 33 must match.
        EXPECT_EQ (processor.outputPeaks[size_t (channel)].load(), maxAbs (buffer, channel)) << channel;
        (channel % 2 == 0 ? left : right) =
            std::max (channel % 2 == 0 ? left : right, maxAbs (buffer, channel));
    }
    EXPECT_EQ (processor.outputPeaks[32].load(), left);
    EXPECT_EQ (processor.outputPeaks[33].load(), right);

    // Peaks only rise: a silent block keeps them.
    juce::AudioBuffer<float> silent (32, 64);
    juce::MidiBuffer midi;
    // An all-sound-off leaves this block silent, yet the right-side peak keeps its earlier value,
    // so peaks are held instead of replaced by each block's level.
    midi.addEvent (juce::MidiMessage::allSoundOff (1), 0);
    rig.render (silent, midi);
    EXPECT_EQ (processor.outputPeaks[33].load(), right);
}

// A 2-channel buffer raises only entries 0 and 1 and the side maxima 32 and 33, which then equal
// the main pair's peaks; entries 2 to 31 stay at 0.
TEST (ProcessorCoreTest, OnlyTheBuffersChannelsRaisePeaks)
{
    ProcessorRig rig;
    rig.addInstrument ("Tone.hlx", ProcessorRig::constantInstrument ("Tone"));
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    const auto buffer = rig.renderNote (128, 0, 60, 2);
    EXPECT_GT (processor.outputPeaks[0].load(), 0.0f);
    EXPECT_EQ (processor.outputPeaks[32].load(), processor.outputPeaks[0].load());
    EXPECT_EQ (processor.outputPeaks[33].load(), processor.outputPeaks[1].load());
    for (size_t channel = 2; channel < 32; ++channel)
        EXPECT_EQ (processor.outputPeaks[channel].load(), 0.0f);
}

// With setNonRealtime(true) the note still renders audio, but every outputPeaks entry stays at 0.
TEST (ProcessorCoreTest, OfflineRenderingLeavesThePeaksAlone)
{
    ProcessorRig rig;
    rig.addInstrument ("Tone.hlx", ProcessorRig::constantInstrument ("Tone"));
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    processor.setNonRealtime (true);
    const auto buffer = rig.renderNote (128);
    EXPECT_GT (maxAbs (buffer, 0), 0.0f);
    for (const auto& peak : processor.outputPeaks)
        EXPECT_EQ (peak.load(), 0.0f);
}

TEST (ProcessorCoreTest, ResetReleasesSoundingNotesInsteadOfCuttingThem)
{
    ProcessorRig rig;
    // The instrument's 200 ms release lets a reset that releases the voice be told apart from one
    // that cuts it to silence at once.
    InstrumentFileWriter writer = ProcessorRig::constantInstrument ("Slow release");
    writer.groups[0].zones[0].record.release = 200.0f; // ms
    rig.addInstrument ("Slow.hlx", writer);
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    const auto held = rig.renderNote (256);
    const float level = std::abs (held.getSample (0, 255));
    ASSERT_GT (level, 0.0f);

    processor.reset();
    juce::AudioBuffer<float> after (2, 44100);
    juce::MidiBuffer midi;
    rig.render (after, midi);
    // The release starts at the block: the first sample is still near the held level, the
    // last one silent.
    EXPECT_GT (std::abs (after.getSample (0, 0)), 0.5f * level);
    // The last sample of the 44100-sample block must fall below 1e-4 of the held level, so the
    // release has finished within the block.
    EXPECT_LT (std::abs (after.getSample (0, 44099)), 1.0e-4f * level);
}

// The cases run in order on one processor. 48000, 96000 and 44100 are taken, while 0, a negative
// rate, NaN, infinity and 1e12 leave the previous rate in place: 48000 after the first refused
// values and 96000 after 1e12.
TEST (ProcessorCoreTest, PrepareToPlaySetsUsableRatesOnly)
{
    ProcessorRig rig;
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    struct Case
    {
        double rate;
        float expected;
    };
    const Case cases[] = {
        {48000.0, 48000.0f},
        {0.0, 48000.0f},
        {-44100.0, 48000.0f},
        {std::numeric_limits<double>::quiet_NaN(), 48000.0f},
        {std::numeric_limits<double>::infinity(), 48000.0f},
        {96000.0, 96000.0f},
        {1.0e12, 96000.0f},
        {44100.0, 44100.0f},
    };
    for (const auto& c : cases)
    {
        processor.prepareToPlay (c.rate, 512);
        EXPECT_EQ (loadField (processor.instrument.sampleRate), c.expected) << c.rate;
    }
}

// The test covers three rates, three block sizes including the odd 333, and eight blocks each.
// Each block holds a note-on at 0, a note-off of the previous block's key at mid-block and a
// pitch-wheel value at the last sample. Every output sample must be finite and either exactly zero
// or a normal float.
TEST (ProcessorCoreTest, RenderOutputStaysFiniteAcrossRatesAndBlockSizes)
{
    ProcessorRig rig;
    rig.addInstrument ("Tone.hlx", ProcessorRig::constantInstrument ("Tone"));
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        processor.prepareToPlay (rate, 1024);
        for (const int block : {32, 333, 1024})
        {
            juce::AudioBuffer<float> buffer (32, block);
            for (int i = 0; i < 8; ++i)
            {
                juce::MidiBuffer midi;
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + i, uint8_t (90)), 0);
                midi.addEvent (juce::MidiMessage::noteOff (1, 47 + i), block / 2);
                // The pitch-wheel values 0 to 7000 stay inside the 14-bit range 0 to 16383.
                midi.addEvent (juce::MidiMessage::pitchWheel (1, 1000 * i), block - 1);
                rig.render (buffer, midi);
                for (int channel = 0; channel < 32; ++channel)
                    for (int s = 0; s < block; ++s)
                    {
                        const float value = buffer.getSample (channel, s);
                        ASSERT_TRUE (std::isfinite (value));
                        // fpclassify reports subnormal values as something other than FP_NORMAL,
                        // so any tiny nonzero sample fails the check.
                        ASSERT_TRUE (value == 0.0f || std::fpclassify (value) == FP_NORMAL);
                    }
            }
        }
    }
}
