// The panel's controls set from the engine: the table read back from what the controls wrote,
// double-click values and skews, values no control writes, combo boxes, buttons and labels, and
// changes from the host, MIDI and a restored state shown without anything written back.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "BindingRig.h"
#include "CPlayerKeyboard.h"
#include "RFader.h"
#include "StructureHolder.h"

using namespace std::chrono_literals;
using namespace bindingrig;

namespace
{
// A knob and a fader per code (group codes on the current group), in this order.
const std::vector<int> kCodes{1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  100, 101, 102,
                              103, 104, 105, 106, 107, 200, 207, 327, 400, 401, 402, 405, 406, 407,
                              408, 409, 410, 411, 412, 413, 414, 12,  108, 328, 415, 403};

// Adds every knob in kCodes order, then every fader in the same order, and then one uncoded knob
// and one uncoded fader. So panel.knobs[i] and panel.faders[i] carry kCodes[i], and the uncoded
// pair comes last in each list.
std::string codesLayout()
{
    LayoutWriter layout;
    for (const char* kind : {"knob", "fader"})
        for (const int code : kCodes)
        {
            // The volume knob apart from the others, where the mouse can reach it.
            const bool apart = code == 2 && std::string (kind) == "knob";
            // Every control other than the volume knob sits at 0,0. The volume knob at 300,150 is
            // the one control the mouse can reach without other controls stacked on top of it.
            layout.add (
                kind, {{"x", apart ? "300" : "0"}, {"y", apart ? "150" : "0"}, {"2", std::to_string (code)}});
        }
    // One knob and one fader without a code.
    layout.add ("knob", {});
    layout.add ("fader", {});
    return layout.text();
}

// Where a control moved to x comes back after the refresh.
double positionAfterMove (int code, double x)
{
    // Models how each code quantizes a move before reading it back. For example, code 7 at x = 0.5
    // gives trunc(-30)/60 + 1 = 0.5. At 0.99 it gives trunc(-0.6) = 0, so it comes back as 1.0.
    // Code 11 at 0.99 truncates 125.73 to 125/127, while codes 200–327 round it to 126/127. Codes
    // 12–403 always read back as 0.
    switch (code)
    {
        case 4:
            // Code 4 comes back 0.001 higher, capped at 1. So 0.5 reads 0.501, while 0.99 and 1.0
            // both read 1.0.
            return std::min (1.0, x + 0.001);
        case 7:
            return std::trunc ((x - 1.0) * 60.0) / 60.0 + 1.0;
        case 8:
            return std::trunc ((x - 1.0) * 30.0) / 30.0 + 1.0;
        case 11:
            return std::trunc (x * 127.0) / 127.0;
        case 200:
        case 207:
        case 327:
            return double (std::lround (x * 127.0)) / 127.0;
        case 12:
        case 108:
        case 328:
        case 415:
        case 403:
            return 0.0;
        default:
            return x;
    }
}

// A knob's double-click position, or -1 for none.
double doubleClickOf (int code)
{
    // This uses the same mapping as the volume check further down, position = (dB - 6)/36 + 1. So
    // 0 dB sits at 1 - 6/36 ≈ 0.833.
    constexpr double zeroDb = 1.0 - 6.0 / 36.0;
    switch (code)
    {
        case 1:
        case 3:
        case 9:
        case 101:
        case 102:
        case 103:
        case 104:
        case 106:
        case 107:
        case 400:
        case 401:
        case 402:
            return 0.5;
        case 2:
        case 100:
            return zeroDb;
        case 4:
        case 5:
        case 6:
        case 7:
        case 105:
            return 0.0;
        case 8:
        case 10:
            return 1.0;
        case 405:
            return 0.25;
        case 406:
            return 0.3;
        default:
            // Codes 407–414 return to the centre. Every code not listed, such as 11, 200, 207 and
            // 327, has no double-click return.
            return code >= 407 && code <= 414 ? 0.5 : -1.0;
    }
}
} // namespace

TEST (Refresh, ControlsComeBackWhereTheyWereMovedWithTheirDoubleClickValueAndSkew)
{
    BindingRig rig (codesLayout());
    auto& panel = rig.panel();
    auto& editor = rig.editor();
    // The one extra knob is the uncoded knob from codesLayout.
    ASSERT_EQ (panel.knobs.size(), int (kCodes.size()) + 1);
    // With the reverb on, the send (code 6) leaves the reverb's own fields alone.
    rig.engine().settings.reverbEnable = 1;

    for (size_t i = 0; i < kCodes.size(); ++i)
    {
        const int code = kCodes[i];
        auto& knob = *panel.knobs[int (i)];
        auto& fader = *panel.faders[int (i)];
        for (const double x : {0.0, 0.5, 0.99, 1.0})
        {
            SCOPED_TRACE (testing::Message() << "code " << code << " at " << x);
            // Knobs are moved with a synchronous notification so the binding writes before the
            // block is rendered.
            knob.setValue (x, juce::sendNotificationSync);
            rig.renderBlock(); // the bend and the controllers arrive
            // 0.123 is written without notification as a marker. The check only passes if
            // refreshAllControls overwrites it from the engine.
            knob.setValue (0.123, juce::dontSendNotification);
            editor.refreshAllControls();
            EXPECT_NEAR (knob.getValue(), positionAfterMove (code, x), 1e-6);

            fader.setValue (float (x), false, true);
            rig.renderBlock();
            fader.setValue (0.123f, false, false);
            editor.refreshAllControls();
            // The fader holds a float, so the expected value starts from float(x). For example,
            // 0.99f is not exactly 0.99.
            EXPECT_NEAR (fader.getValue(), positionAfterMove (code, double (float (x))), 1e-6);
        }

        const double d = doubleClickOf (code);
        EXPECT_EQ (knob.isDoubleClickReturnEnabled(), d >= 0.0) << code;
        if (d >= 0.0)
        {
            EXPECT_EQ (knob.getDoubleClickReturnValue(), d) << code;
        }
        // Only codes 1 and 10 have a skewed knob, at 0.2. Every knob's skew must be one-sided.
        const bool skewed = code == 1 || code == 10;
        EXPECT_EQ (knob.getSkewFactor(), skewed ? 0.2 : 1.0) << code;
        EXPECT_FALSE (knob.isSymmetricSkew());
    }
    auto& uncoded = *panel.knobs.getLast();
    uncoded.setValue (0.5, juce::dontSendNotification);
    editor.refreshAllControls();
    // The uncoded knob is reset to 0 by the refresh rather than keeping the 0.5 written here.
    EXPECT_EQ (uncoded.getValue(), 0.0);
    EXPECT_FALSE (uncoded.isDoubleClickReturnEnabled());

    // A double-click returns the volume knob to 0 dB through its binding.
    auto& volume = *panel.knobs[1];
    // The knob is first moved away from 0 dB so the double-click has a change to make.
    volume.setValue (0.1, juce::sendNotificationSync);
    rig.mouse.doubleClick (volume);
    // A volume setting of 0 means 0 dB, the value reached through the binding rather than by the
    // knob alone.
    EXPECT_NEAR (rig.engine().settings.volume, 0.0f, 1e-5f);
}

TEST (Refresh, ValuesNoControlWritesShowWithinTheControlsRange)
{
    LayoutWriter layout;
    for (const char* kind : {"knob", "fader"})
        for (const char* code : {"2", "11", "100", "207", "9"})
            layout.add (kind, {{"x", "10"}, {"y", "10"}, {"2", code}});
    // Each kind is laid out in the order 2, 11, 100, 207, 9, so Case::control indexes both knobs
    // and faders.
    BindingRig rig (layout.text());
    auto& panel = rig.panel();
    auto& engine = rig.engine();
    auto& editor = rig.editor();
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* what;
        std::function<void()> set;
        int control; // index among the five codes
        double expected;
    };
    // Each case must land inside 0..1. For example, -60 dB lies below the knob's bottom and clamps
    // to 0, NaN reads as 0, +inf reads as 1, and both INT32 extremes clamp to the ends. A fixed
    // velocity of 64 shows as 64/127.
    const Case cases[] = {
        {"Gain at -60 dB", [&] { engine.settings.volume = -60.0f; }, 0, 0.0},
        {"volume NaN", [&] { engine.settings.volume = nan; }, 0, 0.0},
        {"volume +inf", [&] { engine.settings.volume = inf; }, 0, 1.0},
        {"volume -inf", [&] { engine.settings.volume = -inf; }, 0, 0.0},
        {"fixed velocity 64", [&] { engine.settings.fixedVelocity = 64; }, 1, 64.0 / 127.0},
        {"fixed velocity 127", [&] { engine.settings.fixedVelocity = 127; }, 1, 1.0},
        {"fixed velocity INT32_MIN", [&] { engine.settings.fixedVelocity = INT32_MIN; }, 1, 0.0},
        {"fixed velocity INT32_MAX", [&] { engine.settings.fixedVelocity = INT32_MAX; }, 1, 1.0},
        {"group volume NaN", [&] { rig.group (0).settings.volume = nan; }, 2, 0.0},
        {"group volume +inf", [&] { rig.group (0).settings.volume = inf; }, 2, 1.0},
        {"controller 7 at 100", [&] { engine.controllerValues[7] = 100; }, 3, 100.0 / 127.0},
        {"bend NaN", [&] { engine.pitchBend = nan; }, 4, 0.0},
        {"bend -1", [&] { engine.pitchBend = -1.0f; }, 4, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.set();
        // Both controls are set to 0.5 first so every expected value, even 0.5 itself in other
        // cases, has to come from the refresh.
        panel.knobs[c.control]->setValue (0.5, juce::dontSendNotification);
        panel.faders[c.control]->setValue (0.5f, false, false);
        editor.refreshAllControls();
        // The knob must match exactly, while the fader's float storage allows 1e-7.
        EXPECT_EQ (panel.knobs[c.control]->getValue(), c.expected);
        EXPECT_NEAR (panel.faders[c.control]->getValue(), c.expected, 1e-7);
        // Painting what is shown stays defined.
        const auto snapshot = panel.createComponentSnapshot (panel.getLocalBounds());
        EXPECT_TRUE (snapshot.isValid());
    }
    // Controller knobs have no double-click value.
    EXPECT_FALSE (panel.knobs[3]->isDoubleClickReturnEnabled());
    // Index 1 is code 11, which doubleClickOf also lists without a return value.
    EXPECT_FALSE (panel.knobs[1]->isDoubleClickReturnEnabled());
}

TEST (Refresh, CombosButtonsAndLabelsShowTheEngine)
{
    LayoutWriter layout;
    layout.add ("Combo", {{"2", "200"}});
    layout.add ("Combo", {{"2", "102"}});
    layout.add ("Combo", {{"2", "1"}});
    layout.add ("Combo", {{"2", "101"}, {"9", "4"}});
    for (const char* toggles : {"1", "0"})
        layout.add ("Button", {{"3", toggles}, {"2", "203"}});
    layout.add ("Button", {{"2", "100"}, {"9", "4"}});
    layout.add ("Button", {{"2", "101"}});
    layout.add ("Button", {{"2", "102"}, {"9", "6"}});
    layout.add ("Button", {{"3", "1"}, {"2", "10"}, {"10", "60"}});
    layout.add ("Label", {{"2", "1"}});
    layout.add ("Label", {{"2", "2"}});
    layout.add ("Label", {{"2", "3"}});
    layout.add ("Label", {{"2", "4"}, {"8", "kept"}});
    BindingRig rig (layout.text());
    auto& panel = rig.panel();
    auto& engine = rig.engine();
    auto& editor = rig.editor();
    auto& combos = panel.comboBoxes;
    auto& buttons = panel.buttons;
    auto& labels = panel.labels;
    MGroup& g0 = rig.group (0);
    MGroup& g1 = rig.group (1);
    MGroup& g2 = rig.group (2);

    engine.settings.delaySyncLeft = 3;
    g0.settings.outputPair = 15;
    engine.settings.interpolationQuality = 20;
    g2.settings.articulation = 2;
    engine.settings.reverbEnable = 1;
    g2.settings.releaseTrigger = 1;
    g0.settings.disabled = 1;
    // The groups are activated in reverse order so the active-names label has to follow group
    // order, not activation order.
    engine.deactivateAllGroups();
    engine.activateGroup (&g2);
    engine.activateGroup (&g1);
    engine.activateGroup (&g0);
    engine.name = "Caf\xe9";
    g0.name = "Pads";
    g1.name = "Str\xc3\xa9";
    g2.name = "Br\xe9";
    // These controls are given states the engine does not hold, so the checks show whether the
    // refresh overwrites them. combos[2] has to end at -1 because interpolation quality 20 has no
    // item. buttons[5] has to stay on.
    combos[2]->setSelectedItemIndex (1, juce::dontSendNotification);
    buttons[5]->setToggleState (true, juce::dontSendNotification);
    // One refresh reads every control from the settings above.
    editor.refreshAllControls();

    EXPECT_EQ (combos[0]->getText(), "1/4");
    // Output pair 15 is shown as the text 16.
    EXPECT_EQ (combos[1]->getText(), "16");
    EXPECT_EQ (combos[2]->getSelectedItemIndex(), -1);
    EXPECT_EQ (combos[3]->getText(), "Random Robin");
    EXPECT_TRUE (buttons[0]->getToggleState());
    EXPECT_TRUE (buttons[1]->getToggleState()); // shown, although it does not toggle
    EXPECT_TRUE (buttons[2]->getToggleState());
    EXPECT_TRUE (buttons[3]->getToggleState());
    EXPECT_TRUE (buttons[4]->getToggleState()); // group 1 is active
    EXPECT_TRUE (buttons[5]->getToggleState()); // not a code the refresh shows
    // Names: the instrument's and the current group's byte by byte, the active ones as UTF-8,
    // in group order.
    EXPECT_EQ (labels[0]->getText(), juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")));
    EXPECT_EQ (labels[1]->getText(), "Pads");
    // A name that is no UTF-8 reads byte by byte.
    EXPECT_EQ (labels[2]->getText(), juce::String (juce::CharPointer_UTF8 ("Pads Str\xc3\xa9 Br\xc3\xa9 ")));
    EXPECT_EQ (labels[3]->getText(), "kept");

    engine.settings.reverbEnable = 0;
    g0.settings.disabled = 0;
    engine.deactivateAllGroups();
    engine.currentGroup = &g1;
    editor.refreshAllControls();
    EXPECT_FALSE (buttons[0]->getToggleState());
    EXPECT_FALSE (buttons[1]->getToggleState());
    EXPECT_FALSE (buttons[3]->getToggleState());
    EXPECT_FALSE (buttons[4]->getToggleState());
    // This group name is read byte by byte like the instrument's, so each byte becomes its own
    // character. Its expected UTF-8 is therefore longer than the form the active-names label
    // showed.
    EXPECT_EQ (labels[1]->getText(), juce::String (juce::CharPointer_UTF8 ("Str\xc3\x83\xc2\xa9")));
    // With no active group, the active-names label is empty.
    EXPECT_EQ (labels[2]->getText(), "");
    // The output combo follows whatever group is current, here g1.
    EXPECT_EQ (combos[1]->getSelectedItemIndex(), g1.settings.outputPair);

    // No current group: the code-2 label makes the first group current, the one write of a
    // refresh; group controls that fall back on the current group follow it.
    engine.currentGroup = nullptr;
    g0.settings.outputPair = 4;
    // The records, counts and queue are snapshotted so the check covers every write path. Apart
    // from setting currentGroup, the refresh must change nothing.
    const Records before = rig.records();
    const Counts counts = rig.counts();
    editor.refreshAllControls();
    EXPECT_EQ (engine.currentGroup, &g0);
    EXPECT_EQ (labels[1]->getText(), "Pads");
    EXPECT_TRUE (rig.records() == before);
    EXPECT_TRUE (rig.counts() == counts);
    EXPECT_TRUE (rig.takeQueued().empty());
}

TEST (Refresh, HostParametersMidiAndBlocksMoveTheControlsWithoutWritingBack)
{
    LayoutWriter layout;
    layout.add ("knob", {{"2", "2"}});
    layout.add ("knob", {{"2", "101"}});
    layout.add ("knob", {{"2", "9"}});
    layout.add ("knob", {{"2", "207"}});
    layout.add ("knob", {{"2", "400"}});
    layout.add ("fader", {{"2", "2"}});
    layout.add ("fader", {{"2", "101"}});
    layout.add ("Combo", {{"2", "200"}});
    layout.add ("Button", {{"3", "1"}, {"2", "203"}});
    layout.add ("Button", {{"x", "60"}, {"2", "10"}, {"10", "60"}});
    layout.add ("Label", {{"2", "2"}});
    layout.add ("Label", {{"2", "3"}});
    layout.add ("keyboard", {{"y", "150"}, {"width", "500"}, {"height", "60"}});
    BindingRig rig (layout.text());
    auto& panel = rig.panel();
    auto& engine = rig.engine();
    CHLV& processor = rig.processor();

    const auto parameter = [&] (const juce::String& id) -> juce::AudioProcessorParameter&
    {
        // The lambda finds a parameter by its ID. On a miss it records a failure and still returns
        // the first parameter, so the case goes on to fail on its own check.
        for (auto* p : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p); withId->paramID == id)
                return *p;
        ADD_FAILURE() << id;
        return *processor.getParameters()[0];
    };
    const auto block = [&] (const juce::MidiMessage& message)
    {
        // The message is placed at sample 0 of a single block rendered on the audio thread, the
        // same path a host's MIDI takes.
        juce::MidiBuffer midi;
        midi.addEvent (message, 0);
        rig.renderBlockOnAudioThread (midi);
    };

    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::function<bool()> shown;
    };
    const Case cases[] = {
        {"host Gain -12 dB", [&] { parameter ("2").setValueNotifyingHost (48.0f / 66.0f); },
         [&]
         {
             return std::abs (panel.knobs[0]->getValue() - 0.5) < 1e-6 &&
                    std::abs (panel.faders[0]->getValue() - 0.5f) < 1e-6f;
         }},
        {"host attack of group 1 (current)", [&] { parameter ("0 101").setValueNotifyingHost (0.25f); },
         [&] {
             return std::abs (panel.knobs[1]->getValue() - 0.25) < 1e-6 &&
                    panel.faders[1]->getValue() == 0.25f;
         }},
        {"host reverb switch", [&] { parameter ("203").setValueNotifyingHost (1.0f); },
         [&] { return panel.buttons[0]->getToggleState(); }},
        {"host drive met a busy structure, written by the next block",
         [&]
         {
             {
                 // The holder keeps the structure busy while the host changes drive, so the change
                 // cannot be written at once. Leaving the scope releases it, and the following
                 // block writes the value.
                 StructureHolder hold (engine);
                 parameter ("400").setValueNotifyingHost (0.75f);
             }
             rig.renderBlockOnAudioThread();
         },
         [&] { return std::abs (panel.knobs[4]->getValue() - 0.75) < 1e-6; }},
        {"controller 7", [&] { block (juce::MidiMessage::controllerEvent (1, 7, 64)); },
         [&]
         {
             // Controller 7 at 64 gives a volume of 63/127 × -60 ≈ -29.76 dB. Through (dB - 6)/36
             // + 1 that puts the volume knob near 0.0067, clamped at 0. The controller-7 knob
             // itself shows 64/127.
             const double volume = (127.0 - 64.0) / 127.0 * -60.0;
             return std::abs (panel.knobs[3]->getValue() - 64.0 / 127.0) < 1e-9 &&
                    std::abs (panel.knobs[0]->getValue() - std::max (0.0, (volume - 6.0) / 36.0 + 1.0)) <
                        1e-6;
         }},
        {"controller 73", [&] { block (juce::MidiMessage::controllerEvent (1, 73, 127)); },
         [&] { return std::abs (panel.knobs[1]->getValue() - 127.0 / 63.5 * 0.5) < 1e-6; }},
        {"bend", [&] { block (juce::MidiMessage::pitchWheel (1, 12288)); },
         [&] { return std::abs (panel.knobs[2]->getValue() - 12288.0 / 16383.0) < 1e-6; }},
        {"note", [&] { block (juce::MidiMessage::noteOn (1, 60, uint8_t (90))); },
         [&] {
             // Note 60 must press the button whose attribute 10 is 60 and also light the key on
             // the keyboard.
             return panel.buttons[1]->getState() == juce::Button::buttonDown &&
                    panel.keyboardState.isNoteOn (1, 60);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.change();
        const Records records = rig.records();
        const Counts counts = rig.counts();
        // pumpUntil gives the message thread up to 2 s to show the change. The extra 30 ms catches
        // any late write, and each case requires the records, counts and queue to be unchanged.
        EXPECT_TRUE (pumpUntil (c.shown, 2s));
        pumpMessages (30ms);
        EXPECT_TRUE (rig.records() == records);
        EXPECT_TRUE (rig.counts() == counts);
        EXPECT_TRUE (rig.takeQueued().empty());
    }

    // The bend knob shows the engine's bend at the next refresh.
    rig.editor().refreshAllControls();
    // A refresh shows the engine's bend at 0.75, which lies outside 1e-6 of the 12288/16383 ≈
    // 0.75005 that the MIDI message moved the knob to.
    EXPECT_NEAR (panel.knobs[2]->getValue(), 0.75, 1e-6);
}

TEST (Refresh, ARestoredStateShowsInTheControls)
{
    LayoutWriter layout;
    layout.add ("knob", {{"2", "2"}});
    layout.add ("knob", {{"2", "101"}, {"9", "4"}});
    layout.add ("Combo", {{"2", "200"}});
    layout.add ("Button", {{"x", "100"}, {"3", "1"}, {"2", "203"}});
    layout.add ("Button", {{"x", "200"}, {"3", "1"}, {"2", "102"}, {"9", "2"}});
    BindingRig rig (layout.text());
    auto& panel = rig.panel();
    CHLV& processor = rig.processor();

    panel.knobs[0]->setValue (0.25, juce::sendNotificationSync);
    panel.knobs[1]->setValue (0.8, juce::sendNotificationSync);
    panel.comboBoxes[0]->setSelectedItemIndex (5, juce::sendNotificationSync);
    rig.mouse.click (*panel.buttons[0]);
    rig.mouse.click (*panel.buttons[1]);
    juce::MemoryBlock saved;
    // The state is saved with every control away from its starting value.
    processor.getStateInformation (saved);

    panel.knobs[0]->setValue (1.0, juce::sendNotificationSync);
    panel.knobs[1]->setValue (0.1, juce::sendNotificationSync);
    panel.comboBoxes[0]->setSelectedItemIndex (0, juce::sendNotificationSync);
    rig.mouse.click (*panel.buttons[0]);
    rig.mouse.click (*panel.buttons[1]);
    // The second click must have turned the reverb switch off, so a toggled-on button after the
    // restore can only come from the restored state.
    ASSERT_FALSE (panel.buttons[0]->getToggleState());

    processor.setStateInformation (saved.getData(), int (saved.getSize()));
    // Restoring loads asynchronously. The controls are only checked after the loads finish, and
    // the message thread is then pumped until every control shows the saved values.
    ASSERT_TRUE (rig.rig.waitForLoads());
    EXPECT_TRUE (pumpUntil (
        [&]
        {
            return std::abs (panel.knobs[0]->getValue() - 0.25) < 1e-6 &&
                   std::abs (panel.knobs[1]->getValue() - 0.8) < 1e-6 &&
                   panel.comboBoxes[0]->getSelectedItemIndex() == 5 && panel.buttons[0]->getToggleState() &&
                   panel.buttons[1]->getToggleState();
        },
        2s));
}
