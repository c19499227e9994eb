/*
 * Tests the processor's host-facing parameters: their order, ids, names, ranges and defaults, how
 * they hang in the parameter tree, and how a normalised host value becomes an engine setting. Most
 * tests create a ProcessorRig, add an instrument, point the settings at its folder, create the
 * processor and wait for background jobs before writing parameters. Engine fields are then read
 * through loadField. Further tests cover per-group addressing by position, refusal of non-finite
 * values, independence of parameters and loads, and writes deferred while another thread holds the
 * engine's structure lock until the next rendered block.
 */
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "CHLVGroupParameter.h"
#include "FieldAccess.h"

namespace
{
// One row of expected host-visible properties; index is the position in getParameters(), which
// differs from the id.
struct Expected
{
    int index;
    const char* id;
    const char* name;
    const char* label;
    // Range ends in plain units; defaultValue is in plain units too, compared after
    // convertFrom0to1 of the normalised default.
    float minimum, maximum, defaultValue;
};

// The host's list, in order. Switches have the range 0 .. 1 and default off.
const Expected kParameters[] = {
    {0, "2", "Gain", "dB", -60, 6, 0},
    {1, "3", "Pan", "", -1, 1, 0},
    {2, "1", "Glide Time", "s", 0, 1, 0},
    {3, "10", "Filter Cutoff Frequency", "", 0, 1, 1},
    {4, "4", "LFO Rate", "hz", 0.001f, 20, 1},
    {5, "5", "LFO Depth", "", 0, 1, 1},
    {6, "200", "Distortion Enable", "", 0, 1, 0},
    {7, "400", "Distortion Drive", "", 0, 1, 0},
    {8, "401", "Distortion Gain", "", 0, 1, 0},
    {9, "402", "Distortion Mix", "", 0, 1, 0},
    {10, "201", "Delay Enable", "", 0, 1, 0},
    {11, "405", "Delay Time", "s", 0, 8, 0},
    {12, "406", "Delay Feedback", "", 0, 1, 0},
    {13, "407", "Delay Mix", "", 0, 1, 0},
    {14, "202", "Chorus Enable", "", 0, 1, 0},
    {15, "409", "Chorus Mod", "", 0, 1, 0},
    {16, "408", "Chorus Frequency", "", 0, 1, 0},
    {17, "410", "Chorus Mix", "", 0, 1, 0},
    {18, "203", "Reverb Enable", "", 0, 1, 0},
    {19, "411", "Reverb Size", "", 0, 1, 0},
    {20, "412", "Reverb Damping", "", 0, 1, 0},
    {21, "413", "Reverb Width", "", 0, 1, 0},
    {22, "414", "Reverb Mix", "", 0, 1, 0},
    {23, "0 100", "Group 1 Gain", "dB", -60, 6, 0},
    {24, "0 106", "Group 1 Pan", "", -1, 1, 0},
    {25, "0 107", "Group 1 Tune", "semitone", -12, 12, 0},
    {26, "0 101", "Group 1 Attack", "", 0, 2, 1},
    {27, "0 102", "Group 1 Decay", "", 0, 2, 1},
    {28, "0 103", "Group 1 Sustain", "", 0, 2, 1},
    {29, "0 104", "Group 1 Release", "", 0, 2, 1},
    {86, "9 100", "Group 10 Gain", "dB", -60, 6, 0},
    {92, "9 104", "Group 10 Release", "", 0, 2, 1},
};

// Returns the parameter at a host index as a ranged parameter, so its normalisable range and
// conversions can be read.
juce::RangedAudioParameter& parameter (CHLV& processor, int index)
{
    return *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
}

// Linear search by id; a missing id throws, so a mistyped id fails the test instead of touching
// the wrong parameter.
juce::RangedAudioParameter& parameterWithId (CHLV& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged->getParameterID() == id)
            return *ranged;
    throw std::runtime_error ("no parameter " + id.toStdString());
}

// An instrument of three groups, so group parameters find groups 0 .. 2.
InstrumentFileWriter threeGroups()
{
    InstrumentFileWriter writer = ProcessorRig::constantInstrument ("Three");
    // The copies carry group 0's zones and settings, so only names and zone paths tell the three
    // groups apart.
    writer.groups.push_back (writer.groups[0]);
    writer.groups.push_back (writer.groups[0]);
    writer.groups[1].name = "Second";
    writer.groups[2].name = "Third";
    // A repeated path of embedded data shares the first block, so each zone gets its own.
    writer.groups[1].zones[0].path = "second.wav";
    writer.groups[2].zones[0].path = "third.wav";
    return writer;
}
} // namespace

TEST (ParameterTest, HostSeesNinetyThreeParametersWithTheirIdsNamesAndDefaults)
{
    ProcessorRig rig;
    CHLV& processor = rig.create();
    // 23 instrument and effect parameters, then 10 groups of 7 (Gain, Pan, Tune, Attack, Decay,
    // Sustain, Release): group g's k-th sits at 23 + 7g + k, so Group 10 Gain is at 23 + 63 = 86
    // and its Release at 92, matching the table.
    ASSERT_EQ (processor.getParameters().size(), 93);

    for (const auto& e : kParameters)
    {
        auto& p = parameter (processor, e.index);
        SCOPED_TRACE (e.name);
        EXPECT_EQ (p.getParameterID(), e.id);
        EXPECT_EQ (p.getVersionHint(), 0);
        EXPECT_EQ (p.getName (100), e.name);
        EXPECT_EQ (p.getLabel(), e.label);
        EXPECT_FLOAT_EQ (p.getNormalisableRange().start, e.minimum);
        EXPECT_FLOAT_EQ (p.getNormalisableRange().end, e.maximum);
        // The default is compared in plain units: Filter Cutoff defaults to the top of its 0 .. 1
        // range.
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getDefaultValue()), e.defaultValue);
        EXPECT_TRUE (p.isAutomatable());
        EXPECT_EQ (p.getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
    // Indices 6, 10, 14 and 18 are the four Enable switches, which must be boolean parameters.
    for (int i = 6; i <= 18; i += 4)
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&parameter (processor, i)), nullptr) << i;
}

TEST (ParameterTest, ParametersHangInTheirGroupTree)
{
    ProcessorRig rig;
    CHLV& processor = rig.create();
    const auto& tree = processor.getParameterTree();
    // Non-recursive, so only the three direct children are listed.
    const auto top = tree.getSubgroups (false);
    ASSERT_EQ (top.size(), 3);
    EXPECT_EQ (top[0]->getID(), "instrument");
    EXPECT_EQ (top[0]->getName(), "Instrument Parameters");
    EXPECT_EQ (top[1]->getID(), "fxs");
    EXPECT_EQ (top[1]->getName(), "Effect Parameters");
    EXPECT_EQ (top[2]->getID(), "groups");
    EXPECT_EQ (top[2]->getName(), "Group Parameters");

    const auto effects = top[1]->getSubgroups (false);
    ASSERT_EQ (effects.size(), 4);
    const char* effectIds[] = {"dist", "delay", "chorus", "reverb"};
    const char* effectNames[] = {"Distortion Parameters", "Delay Parameters", "Chorus Parameters",
                                 "Reverb Parameters"};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (effects[i]->getID(), effectIds[i]);
        EXPECT_EQ (effects[i]->getName(), effectNames[i]);
        EXPECT_EQ (effects[i]->getSeparator(), "-");
    }

    const auto groups = top[2]->getSubgroups (false);
    ASSERT_EQ (groups.size(), 10);
    // The exact strings are pinned, including the trailing space in the id and the double space in
    // the name.
    EXPECT_EQ (groups[0]->getID(), "Group 1 ");
    EXPECT_EQ (groups[0]->getName(), "Group 1  Parameters");
    EXPECT_EQ (groups[9]->getID(), "Group 10 ");
    EXPECT_EQ (groups[9]->getParameters (false).size(), 7);
}

TEST (ParameterTest, HostValuesReachTheSettingsRecord)
{
    ProcessorRig rig;
    rig.addInstrument ("Tone.hlx", ProcessorRig::constantInstrument ("Tone"));
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());
    auto& s = processor.instrument.settings;

    struct Case
    {
        const char* id;
        float normalised;
        float* field;
        float expected;
    };
    // Expected values are in engine units: Gain -60 .. 6 at 0.5 gives -60 + 0.5 × 66 = -27, and
    // Delay Time 0 .. 8 at 0.25 gives 2. Filter Cutoff at 0.5 gives 0.03125, not 0.5, so that
    // mapping is not linear.
    const Case cases[] = {
        {"2", 0.5f, &s.volume, -27.0f},
        {"3", 0.25f, &s.pan, -0.5f},
        {"10", 0.5f, &s.filterCutoff, 0.03125f},
        // Seconds on the host's side, milliseconds in the engine.
        {"1", 0.5f, &s.glideTime, 31.25f},
        {"4", 1.0f, &s.lfoRate, 20.0f},
        {"405", 0.25f, &s.delayTime, 2.0f},
        {"406", 0.3f, &s.delayFeedback, 0.3f},
        {"414", 0.75f, &s.reverbMix, 0.75f},
    };
    for (const auto& c : cases)
    {
        // Delay Mix is not among the cases, so an unchanged value shows that each write reached
        // only its own field.
        const float delayMix = loadField (s.delayMix);
        parameterWithId (processor, c.id).setValueNotifyingHost (c.normalised);
        EXPECT_NEAR (loadField (*c.field), c.expected, 1.0e-5f) << c.id;
        EXPECT_EQ (loadField (s.delayMix), delayMix) << c.id;
    }

    // The derived values follow: gain -27 dB.
    EXPECT_NEAR (processor.instrument.getDerivedSettings().masterGainTarget, std::pow (10.0f, -27.0f / 20.0f),
                 1e-6f);

    struct Switch
    {
        float normalised;
        int32_t expected;
    };
    // The Delay Enable switch reads 0.5 as on, 0.2 as off and 0.7 as on.
    for (const auto& c : {Switch{0.7f, 1}, Switch{0.2f, 0}, Switch{0.5f, 1}})
    {
        parameterWithId (processor, "201").setValueNotifyingHost (c.normalised);
        EXPECT_EQ (loadField (s.delayEnable), c.expected) << c.normalised;
    }
}

TEST (ParameterTest, NonFiniteValuesNeverReachTheEngine)
{
    ProcessorRig rig;
    rig.addInstrument ("Three.hlx", threeGroups());
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    // Finite values go in first, so the engine holds -27 dB and a group 1 pan of 0.5 before the
    // bad writes.
    parameterWithId (processor, "2").setValueNotifyingHost (0.5f);
    parameterWithId (processor, "0 106").setValueNotifyingHost (0.75f);
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        // setValue skips the host notification and hands NaN, then infinity, straight to the
        // parameter; the engine fields must stay finite after each.
        parameterWithId (processor, "2").setValue (bad);
        parameterWithId (processor, "0 106").setValue (bad);
        EXPECT_TRUE (std::isfinite (loadField (processor.instrument.settings.volume)));
        EXPECT_TRUE (std::isfinite (loadField (processor.instrument.groups[0]->settings.pan)));
    }
}

TEST (ParameterTest, GroupParametersAddressGroupsByPosition)
{
    ProcessorRig rig;
    rig.addInstrument ("Three.hlx", threeGroups());
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());
    auto& engine = processor.instrument;
    ASSERT_EQ (engine.getNumGroups(), 3);

    // Group 2's Pan writes group index 1 only.
    parameterWithId (processor, "1 106").setValueNotifyingHost (0.25f);
    // "1 106" names zero-based group 1 (shown as Group 2); its pan of -1 + 0.25 × 2 = -0.5 lands
    // there alone.
    EXPECT_FLOAT_EQ (loadField (engine.groups[1]->settings.pan), -0.5f);
    EXPECT_FLOAT_EQ (loadField (engine.groups[0]->settings.pan), 0.0f);
    EXPECT_FLOAT_EQ (loadField (engine.groups[2]->settings.pan), 0.0f);

    const struct
    {
        const char* id;
        float normalised;
        // A pointer to member lets each case name its own MGroupSettings field. For example,
        // Attack at 0.25 of 0 .. 2 gives 0.5, and Tune at 0.75 of -12 .. 12 gives 6.
        float MGroupSettings::*field;
        float expected;
    } cases[] = {
        {"0 100", 0.5f, &MGroupSettings::volume, -27.0f}, {"0 101", 0.25f, &MGroupSettings::attack, 0.5f},
        {"2 102", 1.0f, &MGroupSettings::decay, 2.0f},    {"2 103", 0.0f, &MGroupSettings::sustain, 0.0f},
        {"1 104", 0.75f, &MGroupSettings::release, 1.5f}, {"1 107", 0.75f, &MGroupSettings::tune, 6.0f},
    };
    for (const auto& c : cases)
    {
        parameterWithId (processor, c.id).setValueNotifyingHost (c.normalised);
        // getIntValue reads the leading number of the id, so "2 102" yields group index 2.
        const int group = juce::String (c.id).getIntValue();
        EXPECT_FLOAT_EQ (loadField (engine.groups[size_t (group)]->settings.*c.field), c.expected) << c.id;
    }

    // Group 10's Tune with three groups changes nothing.
    std::vector<MGroupSettings> before;
    for (const auto& group : engine.groups)
        before.push_back (group->settings);
    // The id addresses group index 9 while only indices 0 .. 2 exist.
    parameterWithId (processor, "9 107").setValueNotifyingHost (0.9f);
    // Byte comparison of each group's settings against the copy taken before the write.
    for (size_t g = 0; g < 3; ++g)
        EXPECT_EQ (std::memcmp (&before[g], &engine.groups[g]->settings, sizeof (MGroupSettings)), 0);
}

TEST (ParameterTest, CreatingParametersAndLoadingWriteNothingIntoEachOther)
{
    ProcessorRig rig;
    InstrumentFileWriter writer = ProcessorRig::constantInstrument ("Loud");
    writer.settings.volume = -12.0f;
    writer.settings.lfoDepth = 0.25f;
    rig.addInstrument ("Loud.hlx", writer);
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    // The file's values stand, whatever the parameters show.
    EXPECT_FLOAT_EQ (processor.instrument.settings.volume, -12.0f);
    EXPECT_FLOAT_EQ (processor.instrument.settings.lfoDepth, 0.25f);
    // The engine keeps the file's -12 dB while the Gain parameter still shows its 0 dB default:
    // creating parameters pushed nothing into the engine.
    EXPECT_FLOAT_EQ (
        parameterWithId (processor, "2").convertFrom0to1 (parameterWithId (processor, "2").getValue()), 0.0f);

    // A load does not move a parameter the host set.
    parameterWithId (processor, "5").setValueNotifyingHost (0.5f);
    // The same writer under another name, so the file's LFO Depth of 0.25 comes back while the
    // host's 0.5 stays on the parameter.
    processor.loadInstrument (-1, juce::String (rig.addInstrument ("Other.hlx", writer)), {}, false);
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_FLOAT_EQ (parameterWithId (processor, "5").getValue(), 0.5f);
    EXPECT_FLOAT_EQ (processor.instrument.settings.lfoDepth, 0.25f);
}

TEST (ParameterTest, AWriteThatFindsTheEngineBusyLandsAtTheNextBlock)
{
    ProcessorRig rig;
    rig.addInstrument ("Three.hlx", threeGroups());
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    {
        // Another thread holds the structure (as a load or a refill would).
        std::atomic<bool> held{false}, release{false};
        // The holder takes the structure lock and spins until released. The main thread waits for
        // held, so both writes surely find the lock taken.
        std::thread holder (
            [&]
            {
                const std::lock_guard structure (processor.instrument.structureLock);
                held = true;
                while (!release)
                    std::this_thread::yield();
            });
        while (!held)
            std::this_thread::yield();
        parameterWithId (processor, "2").setValueNotifyingHost (0.5f);
        parameterWithId (processor, "2 106").setValueNotifyingHost (1.0f);
        // Both writes were deferred: neither field moved while the lock was held.
        EXPECT_FLOAT_EQ (loadField (processor.instrument.settings.volume), 0.0f);
        EXPECT_FLOAT_EQ (loadField (processor.instrument.groups[2]->settings.pan), 0.0f);
        // Release comes before join; joining first would wait forever on the spinning holder.
        release = true;
        holder.join();
    }

    juce::AudioBuffer<float> buffer (2, 32);
    juce::MidiBuffer midi;
    // One 32-sample block applies the deferred values: -27 dB and a group 3 pan of 1.
    rig.render (buffer, midi);
    EXPECT_FLOAT_EQ (loadField (processor.instrument.settings.volume), -27.0f);
    EXPECT_FLOAT_EQ (loadField (processor.instrument.groups[2]->settings.pan), 1.0f);
}

TEST (ParameterTest, GainAtHalfRendersMinus27Decibels)
{
    ProcessorRig rig;
    rig.addInstrument ("Tone.hlx", ProcessorRig::constantInstrument ("Tone"));
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    // Renders 4096 samples with a full-velocity note-on at 0 and its note-off at 4000. It returns
    // the magnitude of channel 0 at sample 3000.
    const auto level = [&]
    {
        juce::AudioBuffer<float> buffer (2, 4096);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, uint8_t (127)), 0);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 4000);
        rig.render (buffer, midi);
        // Past the gain ramp, before the note-off.
        return std::abs (buffer.getSample (0, 3000));
    };
    const float full = level();
    // A second of rendering without MIDI separates the two measured notes.
    juce::AudioBuffer<float> rest (2, 44100);
    juce::MidiBuffer none;
    rig.render (rest, none);

    parameterWithId (processor, "2").setValueNotifyingHost (0.5f);
    const float half = level();
    // -27 dB is an amplitude ratio of 10^(-27/20) ≈ 0.0447 between the two levels.
    EXPECT_NEAR (20.0f * std::log10 (half / full), -27.0f, 0.01f);
}
