// The control bindings and the refresh against the audio thread: knobs that write what
// controllers and bends also write, note buttons while the audio thread feeds the keyboard
// state, and the active-group list that the audio thread's group selection changes. Also run
// under ThreadSanitizer.

#include <atomic>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "../BindingRig.h"
#include "FieldAccess.h"
#include "RenderThread.h"

using namespace std::chrono_literals;
using namespace bindingrig;

namespace
{
// A host's audio thread rendering blocks with `events` (a function of the block number).
RenderThread rendering (BindingRig& rig, std::function<void (int block, juce::MidiBuffer&)> events)
{
    return RenderThread (
        [&rig, events = std::move (events), midi = juce::MidiBuffer()] (int block) mutable
        {
            midi.clear();
            events (block, midi);
            rig.renderBlock (midi);
        });
}

bool sameDerivation (const MDerivedSettings& a, const MDerivedSettings& b)
{
    return a.masterGainTarget == b.masterGainTarget && a.panGainLeft == b.panGainLeft &&
           a.panGainRight == b.panGainRight && a.lfoIncrement == b.lfoIncrement && a.lfoTable == b.lfoTable &&
           a.filterType == b.filterType && a.filterLeft == b.filterLeft && a.filterRight == b.filterRight;
}

struct ZoneValues
{
    float attack, decay, release, sustain, left, right, volume;
    bool operator== (const ZoneValues&) const = default;
};

std::vector<ZoneValues> zoneValues (MInstrument& engine)
{
    std::vector<ZoneValues> values;
    for (auto& group : engine.groups)
        for (auto& zone : group->zones)
            values.push_back ({loadField (zone->attackCoef), loadField (zone->decayCoef),
                               loadField (zone->releaseCoef), loadField (zone->sustainGain),
                               loadField (zone->panGainLeft), loadField (zone->panGainRight),
                               loadField (zone->volumeGain)});
    return values;
}

// The pitch target of a bend: the cents table's entry for the bend in whole cents.
double ratioOf (float bend, int32_t range)
{
    const float semitones = float (range) * bend;
    return std::exp2 (std::trunc (100.0f * semitones) / 1200.0);
}
} // namespace

TEST (BindingThreads, KnobsAndTheAudioThreadDeriveAsOne)
{
    LayoutWriter layout;
    layout.add ("knob", {{"2", "101"}, {"9", "7"}});
    layout.add ("knob", {{"x", "60"}, {"2", "9"}});
    BindingRig rig (layout.text());
    auto& attack = *rig.panel().knobs[0];
    auto& bend = *rig.panel().knobs[1];
    MInstrument& engine = rig.engine();

    {
        RenderThread audio =
            rendering (rig,
                       [] (int block, juce::MidiBuffer& midi)
                       {
                           midi.addEvent (juce::MidiMessage::controllerEvent (1, 73, (block * 37) % 128), 3);
                           midi.addEvent (juce::MidiMessage::pitchWheel (1, (block * 977) % 16384), 7);
                       });
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; std::chrono::steady_clock::now() - start < 2s; ++i)
        {
            attack.setValue ((i * 0.137) - std::floor (i * 0.137), juce::sendNotificationSync);
            bend.setValue ((i * 0.291) - std::floor (i * 0.291), juce::sendNotificationSync);
            if (i % 16 == 0)
                pumpMessages (1ms);
        }
        audio.join();
        EXPECT_GT (audio.blocks.load(), 10);
    }
    ASSERT_TRUE (pumpUntil ([&] { return !rig.editor().isTimerRunning (CHLVGUI::owedWorkTimer); }, 2s));

    // The bend and its pitch target are one pair, before and after a bend still handed over.
    EXPECT_NEAR (engine.pitchRatioTarget, ratioOf (engine.pitchBend, engine.bendRange), 1e-6);
    rig.renderBlock();
    EXPECT_NEAR (engine.pitchRatioTarget, ratioOf (engine.pitchBend, engine.bendRange), 1e-6);
    // The knob's bend is the one in force after the next block.
    bend.setValue (0.8, juce::sendNotificationSync);
    rig.renderBlock();
    EXPECT_EQ (engine.pitchBend, float ((0.8 - 0.5) * 2.0));
    EXPECT_NEAR (engine.pitchRatioTarget, ratioOf (engine.pitchBend, engine.bendRange), 1e-6);

    // What was derived last is what the fields derive now.
    const auto zones = zoneValues (engine);
    for (auto& group : engine.groups)
        group->update();
    EXPECT_EQ (zoneValues (engine), zones);
    const MDerivedSettings derived = engine.getDerivedSettings();
    engine.applySettings();
    EXPECT_TRUE (sameDerivation (engine.getDerivedSettings(), derived));
}

TEST (BindingThreads, ANoteButtonPressQueuesItsNoteOnceWhileTheAudioThreadFeedsTheKeyboard)
{
    LayoutWriter layout;
    layout.add ("Button", {{"x", "0"}, {"y", "0"}, {"2", "10"}, {"10", "72"}});
    layout.add ("keyboard", {{"y", "150"}, {"width", "500"}, {"height", "60"}});
    BindingRig rig (layout.text());
    auto& button = *rig.panel().buttons[0];
    CHLV& processor = rig.processor();

    // The host's notes reach the keyboard state through the processor's feed, as a block
    // hands them on; no block renders, so the engine's queue holds only what the editor queues.
    std::atomic<bool> stop{false};
    std::thread audio (
        [&]
        {
            for (int i = 0; !stop; ++i)
            {
                const uint8_t note = uint8_t (40 + i % 12);
                const uint8_t on[] = {0x90, note, 90};
                const uint8_t off[] = {0x80, note, 0};
                processor.editorFeed.pushMidi (on, 3, 0);
                processor.editorFeed.pushMidi (off, 3, 10);
                std::this_thread::sleep_for (50us);
            }
        });

    constexpr int presses = 200;
    for (int i = 0; i < presses; ++i)
    {
        rig.mouse.press (button);
        rig.mouse.release (button);
        if (i % 20 == 0)
            pumpMessages (2ms);
    }
    stop = true;
    audio.join();
    pumpMessages (20ms);

    const auto events = bytesOf (rig.takeQueued());
    ASSERT_EQ (events.size(), size_t (2 * presses));
    for (size_t i = 0; i < events.size(); i += 2)
    {
        EXPECT_EQ (events[i], (std::array<int, 3>{0x90, 72, 100}));
        EXPECT_EQ (events[i + 1], (std::array<int, 3>{0x80, 72, 0}));
    }
}

TEST (BindingThreads, TheRefreshReadsTheActiveGroupsBetweenBlocks)
{
    LayoutWriter layout;
    layout.add ("Button", {{"2", "102"}, {"9", "2"}});
    layout.add ("Label", {{"y", "60"}, {"2", "3"}});
    BindingRig rig (layout.text());
    MInstrument& engine = rig.engine();
    // Key switches: notes 30, 31 and 32 each make their group the only active one.
    for (int g = 0; g < 3; ++g)
    {
        rig.group (g).settings.selectionMode = 2;
        rig.group (g).settings.keyswitchNote = 30 + g;
    }

    {
        RenderThread audio =
            rendering (rig, [] (int block, juce::MidiBuffer& midi)
                       { midi.addEvent (juce::MidiMessage::noteOn (1, 30 + block % 3, uint8_t (80)), 0); });
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < 1s)
        {
            rig.editor().refreshAllControls();
            pumpMessages (1ms);
        }
        audio.join();
        EXPECT_GT (audio.blocks.load(), 10);
    }

    // Once no block renders, the refresh shows the list as it is.
    ASSERT_TRUE (pumpUntil ([&] { return !rig.editor().isTimerRunning (CHLVGUI::owedWorkTimer); }, 2s));
    rig.editor().refreshAllControls();
    ASSERT_EQ (engine.activeGroups.size(), 1u);
    const MGroup* active = engine.activeGroups[0];
    EXPECT_EQ (rig.panel().labels[0]->getText(), juce::String (active->name) + " ");
    EXPECT_EQ (rig.panel().buttons[0]->getToggleState(), active == &rig.group (1));
}
