// What plug-in validators try: empty blocks, every common rate and block size with dense
// notes and automation, bus layouts, hostile parameter values and parameters set from several
// threads while audio runs.

#include <atomic>
#include <cmath>
#include <thread>

#include "AllocationCounter.h"
#include "BundleFixture.h"
#include "PluginSession.h"

namespace
{
juce::MidiMessage on (int key, int velocity = 100)
{
    return juce::MidiMessage::noteOn (1, key, uint8_t (velocity));
}

// Counts samples that are NaN, infinite or subnormal.
int badSamples (const juce::AudioBuffer<float>& audio)
{
    int bad = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const int kind = std::fpclassify (audio.getSample (c, i));
            bad += kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL;
        }
    return bad;
}

// A host's audio thread: renders blocks with a note starting every 32 frames (each held for
// four of those steps) and one parameter moved every 32 frames, as automation arrives with
// the block it belongs to.
class DenseRender
{
public:
    // Allocates the buffers, so that run allocates nothing of its own.
    DenseRender (juce::AudioPluginInstance& p, const juce::Array<juce::AudioProcessorParameter*>& list,
                 int block)
        : processor (p), parameters (list), blockSize (block), buffer (p.getTotalNumOutputChannels(), block)
    {
        midi.ensureSize (4'096);
    }

    int badSampleCount = 0;

    void run (int64_t frames)
    {
        for (int64_t done = 0; done < frames; done += blockSize)
        {
            midi.clear();
            for (int offset = 0; offset < blockSize; offset += 32, ++step)
            {
                midi.addEvent (on (24 + step % 73, 1 + step % 127), offset);
                midi.addEvent (juce::MidiMessage::noteOff (1, 24 + (step + 69) % 73), offset);
                random = random * 1'664'525u + 1'013'904'223u;
                parameters[step % parameters.size()]->setValue (float (random >> 8) / float (1 << 24));
            }
            buffer.clear();
            processor.processBlock (buffer, midi);
            badSampleCount += badSamples (buffer);
        }
    }

private:
    juce::AudioPluginInstance& processor;
    juce::Array<juce::AudioProcessorParameter*> parameters;
    const int blockSize;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int step = 0;
    uint32_t random = 12345;
};

juce::AudioProcessor::BusesLayout allStereo()
{
    juce::AudioProcessor::BusesLayout layout;
    for (int bus = 0; bus < 16; ++bus)
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
    return layout;
}
} // namespace

TEST (Validator, NotesOfAnEmptyBlockPlayInTheNextOne)
{
    PluginSession session;
    ASSERT_TRUE (session.isValid());
    ASSERT_TRUE (session.selectProgram ("Sine"));
    session.prepare();

    juce::AudioBuffer<float> empty (32, 0);
    juce::MidiBuffer midi;
    midi.addEvent (on (69), 0);
    session.processor().processBlock (empty, midi);
    const auto next = session.render (session.blockSize);
    EXPECT_GT (peakOf (next, 0, 0, 64), 0.0f);
}

TEST (Validator, EveryRateAndBlockSizeStaysFiniteAndAllocatesNothing)
{
    PluginSession session;
    ASSERT_TRUE (session.isValid());
    // Every stereo output but the last: with all 32 channels, JUCE 7.0.5's VST 3 wrapper
    // allocates its channel pointers in every block (its AudioBuffer keeps room for 31), which
    // is not the plug-in's allocation and would hide none of the plug-in's.
    auto layout = allStereo();
    layout.outputBuses.getReference (15) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE (session.processor().setBusesLayout (layout));
    ASSERT_TRUE (session.selectProgram ("Orbelline Demo"));
    auto& processor = session.processor();
    const auto parameters = session.plugin().getPluginParameters();
    ASSERT_EQ (parameters.size(), 93);

    for (double rate : {44'100.0, 48'000.0, 88'200.0, 96'000.0})
    {
        for (int block : {32, 100, 512, 1'024})
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (block) + " frames");
            processor.releaseResources();
            processor.prepareToPlay (rate, block);

            // On a thread of its own, as a host's audio thread: automation set there reaches
            // the plug-in with the next block. The first second grows what grows once.
            DenseRender render (processor, parameters, block);
            int64_t allocations = -1;
            std::thread audio (
                [&]
                {
                    render.run (int64_t (rate));
                    AllocationCounter::arm();
                    render.run (int64_t (rate / 2));
                    allocations = AllocationCounter::disarm();
                });
            audio.join();
            EXPECT_EQ (render.badSampleCount, 0);
            EXPECT_EQ (allocations, 0);
        }
    }
}

TEST (Validator, BusLayoutsNeedStereoPairsAndDisabledAuxiliariesNeverShiftTheOthers)
{
    const auto with = [] (int bus, const juce::AudioChannelSet& set, int lastBus = -1)
    {
        auto layout = allStereo();
        for (int b = bus; b <= std::max (bus, lastBus); ++b)
            layout.outputBuses.getReference (b) = set;
        return layout;
    };
    {
        PluginSession session;
        ASSERT_TRUE (session.isValid());
        const struct
        {
            const char* what;
            juce::AudioProcessor::BusesLayout layout;
            bool supported;
        } cases[] = {
            {"all stereo", allStereo(), true},
            {"mono main", with (0, juce::AudioChannelSet::mono()), false},
            {"mono Aux 1", with (1, juce::AudioChannelSet::mono()), false},
            {"7.1 Aux 1", with (1, juce::AudioChannelSet::create7point1()), false},
            {"Aux 15 off", with (15, juce::AudioChannelSet::disabled()), true},
            {"Aux 3 to 15 off", with (3, juce::AudioChannelSet::disabled(), 15), true},
        };
        for (const auto& c : cases)
            EXPECT_EQ (session.processor().checkBusesLayoutSupported (c.layout), c.supported) << c.what;
    }

    // A VST 3 host may switch any bus off (the wrapper then keeps all of the plug-in's): the
    // demo's hit, routed to Aux 1, must then reach the main pair and no other pair.
    const struct
    {
        const char* what;
        juce::AudioProcessor::BusesLayout layout;
        int channels;
        bool hitOnSecondPair;
    } layouts[] = {
        {"main only", with (1, juce::AudioChannelSet::disabled(), 15), 2, false},
        {"main and Aux 1", with (2, juce::AudioChannelSet::disabled(), 15), 4, true},
        {"Aux 1 off, Aux 2 on", with (1, juce::AudioChannelSet::disabled()), 30, false},
    };
    for (const auto& l : layouts)
    {
        SCOPED_TRACE (l.what);
        PluginSession session;
        ASSERT_TRUE (session.isValid());
        ASSERT_TRUE (session.processor().setBusesLayout (l.layout));
        ASSERT_EQ (session.processor().getTotalNumOutputChannels(), l.channels);
        ASSERT_TRUE (session.selectProgram ("Orbelline Demo"));
        const auto hit = session.render (4'800, {{0, on (30)}});
        ASSERT_EQ (hit.getNumChannels(), l.channels);
        EXPECT_GT (peakOf (hit, 0), 0.01f);
        EXPECT_EQ (badSamples (hit), 0);
        for (int c = 2; c < l.channels; ++c)
        {
            if (c < 4 && l.hitOnSecondPair)
                EXPECT_GT (peakOf (hit, c), 0.01f) << "channel " << c;
            else
                EXPECT_EQ (peakOf (hit, c), 0.0f) << "channel " << c;
        }
    }
}

TEST (Validator, HostileParameterValuesLeaveNormalisedValuesInRange)
{
    PluginSession session;
    ASSERT_TRUE (session.isValid());
    ASSERT_TRUE (session.selectProgram ("Sine"));
    session.prepare();
    const auto parameters = session.plugin().getPluginParameters();

    // Set where automation is set (off the message thread), delivered with a block each.
    for (float value : {-0.5f, 1.5f, std::numeric_limits<float>::quiet_NaN(), 0.25f})
    {
        std::thread (
            [&]
            {
                for (auto* p : parameters)
                    p->setValue (value);
            })
            .join();
        EXPECT_EQ (badSamples (session.render (session.blockSize, {{0, on (69)}})), 0);
    }

    // A state round trip makes the host read every value back from the plug-in.
    juce::MemoryBlock state;
    session.processor().getStateInformation (state);
    session.processor().setStateInformation (state.getData(), int (state.getSize()));
    for (auto* p : session.plugin().getPluginParameters())
    {
        EXPECT_GE (p->getValue(), 0.0f) << p->getName (100);
        EXPECT_LE (p->getValue(), 1.0f) << p->getName (100);
    }
    EXPECT_EQ (badSamples (session.render (4'800, {{0, on (72)}})), 0);
}

TEST (Validator, ParametersSetFromTwoThreadsWhileAudioRuns)
{
    PluginSession session;
    ASSERT_TRUE (session.isValid());
    ASSERT_TRUE (session.selectProgram ("Orbelline Demo"));
    session.prepare();
    const auto parameters = session.plugin().getPluginParameters();

    // Audio on its own thread; automation from another; the message thread (this one) moves
    // parameters as an editor or a host's generic controls would.
    std::atomic<bool> stop{false};
    DenseRender render (session.processor(), parameters, 256);
    std::thread audio (
        [&]
        {
            while (!stop)
                render.run (2'560);
        });
    std::thread automation (
        [&]
        {
            uint32_t random = 99;
            for (int i = 0; i < 20'000 && !stop; ++i)
            {
                random = random * 1'664'525u + 1'013'904'223u;
                parameters[int (random % 93u)]->setValue (float (random >> 8) / float (1 << 24));
            }
        });
    uint32_t random = 7;
    for (int i = 0; i < 2'000; ++i)
    {
        random = random * 1'664'525u + 1'013'904'223u;
        parameters[int (random % 93u)]->setValue (float (random >> 8) / float (1 << 24));
    }
    automation.join();
    stop = true;
    audio.join();
    EXPECT_EQ (render.badSampleCount, 0);
    EXPECT_EQ (badSamples (session.render (9'600, {{0, on (60)}})), 0);
}
