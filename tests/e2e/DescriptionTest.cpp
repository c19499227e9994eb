// What a host learns about the plug-in before it plays: its description, its buses, its MIDI
// input and its parameters.

#include <cmath>

#include "BundleFixture.h"
#include "PluginSession.h"

namespace
{
// The expected face of one host-visible parameter.
struct ParameterRow
{
    const char* name;
    uint32_t vst3Id; // JUCE's hash of the parameter's id text: hosts store it in projects
    const char* label;
    // For example, Gain spans -60..6 dB, so 0 dB sits 60 of 66 dB up the range: 60/66 ≈ 0.909.
    float defaultValue; // normalised
};

// Instrument and effect parameters, in the host's order.
const ParameterRow kParameters[] = {
    {"Gain", 50, "dB", 60.0f / 66.0f},
    {"Pan", 51, "", 0.5f},
    {"Glide Time", 49, "s", 0.0f},
    {"Filter Cutoff Frequency", 1567, "", 1.0f},
    {"LFO Rate", 52, "hz", 0.999f / 19.999f},
    {"LFO Depth", 53, "", 1.0f},
    {"Distortion Enable", 49586, "", 0.0f},
    {"Distortion Drive", 51508, "", 0.0f},
    {"Distortion Gain", 51509, "", 0.0f},
    {"Distortion Mix", 51510, "", 0.0f},
    {"Delay Enable", 49587, "", 0.0f},
    {"Delay Time", 51513, "s", 0.0f},
    {"Delay Feedback", 51514, "", 0.0f},
    {"Delay Mix", 51515, "", 0.0f},
    {"Chorus Enable", 49588, "", 0.0f},
    {"Chorus Mod", 51517, "", 0.0f},
    {"Chorus Frequency", 51516, "", 0.0f},
    {"Chorus Mix", 51539, "", 0.0f},
    {"Reverb Enable", 49589, "", 0.0f},
    {"Reverb Size", 51540, "", 0.0f},
    {"Reverb Damping", 51541, "", 0.0f},
    {"Reverb Width", 51542, "", 0.0f},
    {"Reverb Mix", 51543, "", 0.0f},
};

// The seven parameters of each group; ids for group 1 (id text "0 <code>").
const ParameterRow kGroupParameters[] = {
    {"Gain", 45330945, "dB", 60.0f / 66.0f}, {"Pan", 45330951, "", 0.5f},
    {"Tune", 45330952, "semitone", 0.5f},    {"Attack", 45330946, "", 0.5f},
    {"Decay", 45330947, "", 0.5f},           {"Sustain", 45330948, "", 0.5f},
    {"Release", 45330949, "", 0.5f},
};
// Group k's id text differs from group 1's in the character four places from its end.
constexpr uint32_t kGroupIdStep = 31 * 31 * 31 * 31;

// The hosted parameter's id text read as an integer and narrowed to 32 bits. The reference
// dynamic_cast throws std::bad_cast for any parameter of another type.
uint32_t vst3Id (juce::AudioProcessorParameter* p)
{
    return uint32_t (
        dynamic_cast<juce::HostedAudioProcessorParameter&> (*p).getParameterID().getLargeIntValue());
}
} // namespace

TEST (Description, NamesTheInstrumentItsVendorAndVersion)
{
    PluginSession session;
    ASSERT_TRUE (session.isValid());
    const auto& d = session.plugin().description();
    EXPECT_EQ (d.name, "Tarnix Orbelline");
    EXPECT_EQ (d.manufacturerName, "Tarnix DSP");
    EXPECT_EQ (d.version, "2.10.0");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_TRUE (d.category.contains ("Instrument")) << d.category;
    EXPECT_EQ (d.numInputChannels, 0);
    // 32 output channels is 16 buses of two channels each, as the next test checks bus by bus.
    EXPECT_EQ (d.numOutputChannels, 32);
}

TEST (Description, SixteenStereoOutputsAndAMidiInput)
{
    PluginSession session;
    ASSERT_TRUE (session.isValid());
    auto& p = session.processor();
    EXPECT_EQ (p.getBusCount (true), 0);
    ASSERT_EQ (p.getBusCount (false), 16);
    for (int bus = 0; bus < 16; ++bus)
    {
        SCOPED_TRACE (bus);
        const auto* b = p.getBus (false, bus);
        // Bus 0 is "Main" and buses 1–15 are "Aux 1" to "Aux 15".
        EXPECT_EQ (b->getName(), bus == 0 ? juce::String ("Main") : "Aux " + juce::String (bus));
        EXPECT_EQ (b->getCurrentLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE (b->isEnabled());
    }
    EXPECT_EQ (p.getTotalNumOutputChannels(), 32);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
}

TEST (Parameters, NinetyThreeWithTheirNamesIdsLabelsAndDefaults)
{
    PluginSession session;
    ASSERT_TRUE (session.isValid());
    const auto parameters = session.plugin().getPluginParameters();
    // 93 = 23 instrument and effect parameters + 10 groups × 7 group parameters.
    ASSERT_EQ (parameters.size(), 93);

    for (int i = 0; i < 23; ++i)
    {
        SCOPED_TRACE (kParameters[i].name);
        auto* p = parameters[i];
        EXPECT_EQ (p->getName (100), kParameters[i].name);
        EXPECT_EQ (vst3Id (p), kParameters[i].vst3Id);
        EXPECT_EQ (p->getLabel(), kParameters[i].label);
        EXPECT_NEAR (p->getDefaultValue(), kParameters[i].defaultValue, 1e-6);
        // Automation is checked only for the first 23 parameters.
        EXPECT_TRUE (p->isAutomatable());
    }
    for (int group = 0; group < 10; ++group)
    {
        for (int n = 0; n < 7; ++n)
        {
            const auto& row = kGroupParameters[n];
            const juce::String name = "Group " + juce::String (group + 1) + " " + row.name;
            SCOPED_TRACE (name);
            // Group parameters follow in group order, seven per group. For example, group 3's Tune
            // (group = 2, n = 2) is index 23 + 14 + 2 = 39.
            auto* p = parameters[23 + 7 * group + n];
            EXPECT_EQ (p->getName (100), name);
            // For that same parameter the id is 45,330,952 + 2 × 923,521 = 47,177,994; the sum is
            // computed in uint32_t.
            EXPECT_EQ (vst3Id (p), row.vst3Id + uint32_t (group) * kGroupIdStep);
            EXPECT_EQ (p->getLabel(), row.label);
            EXPECT_NEAR (p->getDefaultValue(), row.defaultValue, 1e-6);
        }
    }
}

TEST (Parameters, ShownValuesFollowTheirRanges)
{
    PluginSession session;
    ASSERT_TRUE (session.isValid());
    const auto parameters = session.plugin().getPluginParameters();
    ASSERT_EQ (parameters.size(), 93);
    // Gain -60 .. 6 dB; Glide Time with skew 0.2 (value = p^5); Delay Enable a switch.
    EXPECT_EQ (parameters[0]->getText (0.5f, 100).getFloatValue(), -27.0f);
    // Skew 0.2 maps 0.5 to 0.5^5 = 0.03125, compared within 1e-3.
    EXPECT_NEAR (parameters[2]->getText (0.5f, 100).getFloatValue(), 0.03125f, 1e-3);
    // Filter Cutoff Frequency is expected to show the same value at 0.5 as Glide Time.
    EXPECT_NEAR (parameters[3]->getText (0.5f, 100).getFloatValue(), 0.03125f, 1e-3);
    // Only checks that the switch shows different text at its two ends, whatever that text is.
    EXPECT_NE (parameters[10]->getText (1.0f, 100), parameters[10]->getText (0.0f, 100));
}
