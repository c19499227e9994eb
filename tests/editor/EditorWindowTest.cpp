// The editor window: its three layers, the overlay as loads start and end, meters from the
// processor's peaks, notes played on screen and incoming MIDI shown on the panel, group lists.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "CHLVGUI.h"
#include "CKnob.h"
#include "CLoadingComponent.h"
#include "CPlayerGUI.h"
#include "CPlayerKeyboard.h"
#include "DefaultLayout.h"
#include "EditorRig.h"
#include "LayoutWriter.h"
#include "RLevelMeter.h"
#include "StructureHolder.h"
#include "WidgetTestSupport.h"

using namespace std::chrono_literals;

namespace
{
// Built from a pointer and an explicit size, so the string holds exactly kDefaultLayoutXmlSize
// bytes. It does not depend on a terminating zero.
const std::string kDefaultLayout (kDefaultLayoutXml, kDefaultLayoutXmlSize);

// Moves the queued events into the block list and returns that list. Tests call it once right
// after opening to drop what opening queued, so later counts start from zero.
std::vector<MMidiEvent> takeQueuedEvents (MInstrument& engine)
{
    engine.midiQueue.takeQueued();
    return engine.midiQueue.blockEvents();
}

// A left-button event at `position`. The same point and the same time serve as both the event and
// its mouse-down, and clicks defaults to one.
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, int clicks = 1)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, position, now, clicks,
                             false);
}

} // namespace

// With no instruments the editor takes a fixed 600 by 250 size, shows the no-instruments panel,
// and keeps the meter timer stopped.
TEST (EditorWindow, EmptyInstrumentListShowsTheNoInstrumentsPanel)
{
    EditorRig rig;
    rig.createProcessor();
    auto& editor = rig.openEditor();

    EXPECT_EQ (editor.getWidth(), 600);
    EXPECT_EQ (editor.getHeight(), 250);
    ASSERT_NE (editor.noInstrumentsPanel, nullptr);
    EXPECT_TRUE (editor.noInstrumentsPanel->isVisible());
    EXPECT_FALSE (editor.playerPanel->isVisible());
    EXPECT_FALSE (editor.isTimerRunning (CHLVGUI::meterTimer));

    juce::Label* label = nullptr;
    juce::TextButton* button = nullptr;
    for (auto* child : editor.noInstrumentsPanel->getChildren())
    {
        if (auto* l = dynamic_cast<juce::Label*> (child))
            label = l;
        if (auto* b = dynamic_cast<juce::TextButton*> (child))
            button = b;
    }
    ASSERT_NE (label, nullptr);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (label->getText(), "Cannot find any instruments.");
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 0, 600, 190));
    EXPECT_EQ (button->getButtonText(), "Choose folder...");
    // The button sits centred horizontally: (600 − 150) / 2 = 225.
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (225, 110, 150, 30));
}

TEST (EditorWindow, CurrentInstrumentBuildsItsPanelAndStartsTheMeters)
{
    EditorRig rig;
    rig.addInstrument ("Default.hlx", kDefaultLayout);
    rig.createProcessor();
    auto& editor = rig.openEditor();

    // With an instrument current, the no-instruments panel is never made.
    EXPECT_EQ (editor.noInstrumentsPanel, nullptr);
    EXPECT_TRUE (editor.playerPanel->isVisible());
    // The size comes from the default layout.
    EXPECT_EQ (editor.getWidth(), 593);
    EXPECT_EQ (editor.getHeight(), 242);
    EXPECT_TRUE (editor.isTimerRunning (CHLVGUI::meterTimer));
    EXPECT_FALSE (editor.isResizable());
    EXPECT_FALSE (editor.loadingOverlay->isVisible());
}

// StructureHolder keeps the instrument's structure held, so the load stops after the file is read.
// The editor is then opened in the middle of it.
TEST (EditorWindow, OpenedDuringALoadShowsTheOverlayAtOnceThenThePanel)
{
    EditorRig rig;
    rig.addInstrument ("First.hlx", kDefaultLayout);
    CHLV& processor = rig.createProcessor();
    // The second instrument carries an overlay colour different from the first's; a later test
    // checks that colour.
    const std::string second = rig.addInstrument ("Second.hlx", kDefaultLayout, {}, 0xff804020u);
    // Closed so that the editor opened inside the hold is a new one and sees the load as it
    // starts.
    rig.closeEditor();

    {
        StructureHolder hold (processor.instrument);
        processor.loadInstrument (-1, second, {}, false);
        ASSERT_TRUE (waitForFileRead (processor));
        auto& editor = rig.openEditor();
        EXPECT_TRUE (editor.loadingOverlay->isVisible());
        // The overlay covers the whole editor.
        EXPECT_EQ (editor.loadingOverlay->getBounds(), editor.getLocalBounds());
        EXPECT_FALSE (editor.isTimerRunning (CHLVGUI::meterTimer));
    }
    // Leaving the block releases the hold, and the load runs to its end.
    ASSERT_TRUE (rig.waitForLoads());
    // The overlay is hidden later through the message loop, not at the moment the load ends.
    ASSERT_TRUE (pumpUntil ([&] { return !rig.editor().loadingOverlay->isVisible(); }));
    EXPECT_TRUE (rig.editor().isTimerRunning (CHLVGUI::meterTimer));
    // The default layout gives one keyboard.
    EXPECT_EQ (rig.editor().playerPanel->keyboards.size(), 1);
}

TEST (EditorWindow, NothingChangesThePanelBeforeTheEditorIsOnScreen)
{
    // A host's plug-in view exists before the host attaches and shows it; meanwhile the
    // plug-in's messages may run on another thread than the host's, and a size set then would
    // go to the host's window from there.
    EditorRig rig;
    rig.addInstrument ("First.hlx", kDefaultLayout);
    LayoutWriter layout;
    layout.rootAttributes = {{"width", "400"}, {"height", "200"}};
    layout.add ("Label", {{"2", "1"}});
    layout.add ("keyboard", {{"y", "120"}, {"width", "380"}, {"height", "60"}, {"4", "36,95"}});
    const std::string second = rig.addInstrument ("Second.hlx", layout.text(), {}, 0xff804020u);
    CHLV& processor = rig.createProcessor();

    // Made, not shown: the constructor builds the current panel (the host reads its size).
    std::unique_ptr<CHLVGUI> editor (dynamic_cast<CHLVGUI*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 593);
    // The label count and the overlay colour are recorded now, to prove below that nothing changed
    // them.
    const int labels = editor->playerPanel->labels.size();
    const juce::Colour colour = editor->loadingOverlay->getBackgroundColour();

    // A load starts and ends, the progress, a refresh and MIDI come: all of it waits.
    processor.loadInstrument (-1, second, {}, false);
    ASSERT_TRUE (rig.waitForLoads());
    processor.refreshEditor();
    // Two channels of 64 samples. The note 60 played in this block is one the editor must never
    // show.
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, uint8_t (100)), 0);
    rig.rig.render (buffer, midi);
    // 100 ms of message processing, in which a shown editor would have caught up.
    pumpMessages (100ms);
    EXPECT_EQ (editor->getWidth(), 593);
    EXPECT_EQ (editor->getHeight(), 242);
    EXPECT_EQ (editor->playerPanel->labels.size(), labels);
    EXPECT_EQ (editor->loadingOverlay->getBackgroundColour(), colour);
    EXPECT_FALSE (processor.editorFeed.isShowing());
    // Nothing waits in the feed, so the unseen note 60 is dropped rather than kept for later.
    EXPECT_EQ (processor.editorFeed.getNumMidiWaiting(), 0);

    // On screen, the editor catches up: the new panel at its size, the overlay in the new
    // instrument's colour and hidden; MIDI from now on shows.
    editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setVisible (true);
    // The catch-up is posted, so the test polls for up to two seconds.
    ASSERT_TRUE (pumpUntil ([&] { return editor->getWidth() == 400; }, 2s));
    EXPECT_EQ (editor->getHeight(), 200);
    EXPECT_EQ (editor->playerPanel->labels.size(), 1);
    EXPECT_EQ (editor->loadingOverlay->getBackgroundColour(), juce::Colour (0xff804020u));
    EXPECT_FALSE (editor->loadingOverlay->isVisible());
    EXPECT_TRUE (editor->isTimerRunning (CHLVGUI::meterTimer));
    ASSERT_TRUE (pumpUntil ([&] { return processor.editorFeed.isShowing(); }, 2s));
    EXPECT_FALSE (editor->getKeyboardState().isNoteOn (1, 60));

    // A note the host plays now lights its key; the one played unseen stays dark.
    ASSERT_EQ (editor->playerPanel->keyboards.size(), 1);
    auto& keyboard = *editor->playerPanel->keyboards.getFirst();
    const auto dark = snapshotOf (keyboard);
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, uint8_t (100)), 0);
    rig.rig.render (buffer, midi);
    ASSERT_TRUE (pumpUntil ([&] { return editor->getKeyboardState().isNoteOn (1, 64); }, 2s));
    EXPECT_FALSE (editor->getKeyboardState().isNoteOn (1, 60));

    // A white key's colour: a band low on it, below the black keys and above the C names.
    const auto lit = snapshotOf (keyboard);
    // The before-and-after image is written for people to look at. The test only checks that the
    // file exists.
    EXPECT_TRUE (saveScreenshot (sideBySide ({dark, lit}, juce::Colour (0xff25272b)), "editor-window-note").existsAsFile());
    // The mean colour of a band across the middle third of the key's width, from 72% to 78% of its
    // height. For a key 30 wide and 100 tall at the origin, that is x from 10 to 20 and y from 72
    // to 78.
    const auto keyColour = [&keyboard] (const juce::Image& picture, int note)
    {
        const auto key = keyboard.getRectangleForKey (note);
        const auto band = juce::Rectangle<float>::leftTopRightBottom (
                              key.getX() + key.getWidth() / 3.0f, key.getY() + key.getHeight() * 0.72f,
                              key.getRight() - key.getWidth() / 3.0f, key.getY() + key.getHeight() * 0.78f)
                              .toNearestIntEdges();
        return meanColour (picture, band);
    };
    const auto white = keyboard.findColour (juce::MidiKeyboardComponent::whiteNoteColourId);
    const auto down = keyboard.findColour (juce::MidiKeyboardComponent::keyDownOverlayColourId);
    EXPECT_TRUE (nearColour (keyColour (dark, 64), white, 3)) << keyColour (dark, 64).toDisplayString (true);
    // A lit key must read as white with the key-down colour painted over it, within 3 per channel.
    EXPECT_TRUE (nearColour (keyColour (lit, 64), white.overlaidWith (down), 3))
        << keyColour (lit, 64).toDisplayString (true);
    // The keys that were not played look the same in both snapshots.
    for (const int other : {60, 62, 65})
        EXPECT_TRUE (nearColour (keyColour (lit, other), keyColour (dark, other), 3))
            << other << " " << keyColour (lit, other).toDisplayString (true);
    // The editor is owned here, not by the rig, so it is destroyed before the rig and its
    // processor.
    editor.reset();
}

TEST (EditorWindow, AQuickLoadNeverShowsTheOverlay)
{
    EditorRig rig;
    rig.addInstrument ("First.hlx", kDefaultLayout);
    const std::string second = rig.addInstrument ("Second.hlx", kDefaultLayout);
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();

    processor.loadInstrument (-1, second, {}, false);
    ASSERT_TRUE (rig.waitForLoads());
    // Pumps for over a second after the load ends. A delayed show of the overlay would have its
    // chance to happen, and yet neither the overlay nor its timer may be running.
    pumpMessages (1100ms);
    EXPECT_FALSE (editor.loadingOverlay->isVisible());
    EXPECT_FALSE (editor.isTimerRunning (CHLVGUI::overlayTimer));
}

TEST (EditorWindow, AFailedLastLoadIsRequestedAgainAfterTheConstructorReturned)
{
    EditorRig rig;
    const std::string good = rig.addInstrument ("Good.hlx", kDefaultLayout);
    CHLV& processor = rig.createProcessor();
    const std::string broken = rig.rig.instrumentFolder() + "/Broken.hlx";
    InstrumentFileWriter::saveBytes (broken, {'N', 'O', 'P', 'E'});
    processor.loadInstrument (-1, broken, {}, false);
    ASSERT_TRUE (rig.waitForLoads());
    // A failed load leaves the current path at the good instrument.
    ASSERT_FALSE (processor.didLastLoadSucceed());
    EXPECT_EQ (processor.getCurrentInstrumentPath(), juce::String (good));

    // The request is posted: nothing is loading when the constructor returns.
    std::unique_ptr<CHLVGUI> editor (dynamic_cast<CHLVGUI*> (processor.createEditorIfNeeded()));
    EXPECT_FALSE (processor.isLoading());
    EXPECT_FALSE (processor.hasPendingJobs());
    // Pumping runs the posted request, and the good instrument loads again.
    ASSERT_TRUE (pumpUntil ([&] { return processor.didLastLoadSucceed(); }));
    EXPECT_EQ (processor.getCurrentInstrumentPath(), juce::String (good));
    editor.reset();
    // Clears the alert of the failed load so it does not reach other tests.
    dismissAlerts();
}

TEST (EditorWindow, MetersRiseFromThePeaksAndThePeaksAreCleared)
{
    EditorRig rig;
    LayoutWriter layout;
    // Three meters carry codes 33, 34 and 35, and the fourth carries none. Code n reads
    // outputPeaks[n − 1], so peak 32 drives the first meter and peak 33 the second.
    layout.add ("meter", {{"x", "0"}, {"2", "33"}});
    layout.add ("meter", {{"x", "10"}, {"2", "34"}});
    layout.add ("meter", {{"x", "20"}, {"2", "35"}});
    layout.add ("meter", {{"x", "30"}});
    rig.addInstrument ("Meters.hlx", layout.text());
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    auto& meters = editor.playerPanel->meters;
    ASSERT_EQ (meters.size(), 4);
    // 200 decay ticks bring every meter to rest, so any rise below comes from the peaks alone.
    for (auto* meter : meters)
        for (int tick = 0; tick < 200; ++tick)
            meter->decay();

    processor.outputPeaks[32] = 1.0f;
    processor.outputPeaks[33] = 0.5f;
    editor.updateMeters();
    EXPECT_NEAR (meters[0]->getLevel(), 0.0f, 1e-4f);
    // 20·log10(0.5) = −6.0206 dB.
    EXPECT_NEAR (meters[1]->getLevel(), -6.0206f, 1e-3f);
    // Channels outside 1 .. 34, and none, show silence.
    EXPECT_LT (meters[2]->getLevel(), -30.0f);
    EXPECT_LT (meters[3]->getLevel(), -30.0f);
    // updateMeters sets every peak back to zero after reading it.
    for (const auto& peak : processor.outputPeaks)
        EXPECT_EQ (peak.load(), 0.0f);

    // A lower peak leaves a higher level alone; a tiny one reads as -100 dB.
    processor.outputPeaks[32] = 0.000001f;
    editor.updateMeters();
    EXPECT_NEAR (meters[0]->getLevel(), 0.0f, 1e-4f);
}

TEST (EditorWindow, KeyboardClickQueuesItsNoteAndAHostNoteIsNotSentBack)
{
    EditorRig rig;
    rig.addInstrument ("Default.hlx", kDefaultLayout);
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    takeQueuedEvents (processor.instrument);

    auto* keyboard = editor.playerPanel->keyboards.getFirst();
    ASSERT_NE (keyboard, nullptr);
    // Middle of the first white key (note 36), half way down.
    const juce::Point<float> middle (keyboard->getKeyWidth() * 0.5f, keyboard->getHeight() * 0.5f);
    keyboard->mouseDown (mouseEventAt (*keyboard, middle));
    keyboard->mouseUp (mouseEventAt (*keyboard, middle));
    auto events = takeQueuedEvents (processor.instrument);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].status, 0x90);
    EXPECT_EQ (events[0].data1, 36);
    EXPECT_EQ (events[0].data2, 63);
    EXPECT_EQ (events[1].status, 0x80);
    // The release is a note-off with velocity 0.
    EXPECT_EQ (events[1].data2, 0);

    // A click on the key's top row would have velocity 0: it plays softly instead.
    const juce::Point<float> top (keyboard->getKeyWidth() * 0.5f, 0.0f);
    keyboard->mouseDown (mouseEventAt (*keyboard, top));
    keyboard->mouseUp (mouseEventAt (*keyboard, top));
    events = takeQueuedEvents (processor.instrument);
    ASSERT_FALSE (events.empty());
    EXPECT_EQ (events[0].status, 0x90);
    // Velocity 1 instead of 0, since a note-on with velocity 0 counts as a note-off in MIDI.
    EXPECT_EQ (events[0].data2, 1);

    // The host's notes reach the panel's keyboard state at the editor's next tick, but not the
    // engine a second time, also when the host renders on the message thread (as here). A
    // block of no samples queues its events for the next block, where they can be counted.
    juce::AudioBuffer<float> buffer (32, 0);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, uint8_t (100)), 0);
    rig.rig.render (buffer, midi);
    EXPECT_TRUE (pumpUntil ([&] { return editor.getKeyboardState().isNoteOn (1, 60); }, 2s));
    events = takeQueuedEvents (processor.instrument);
    // Only the host's own note-on is there; the panel's keyboard sent nothing back.
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].status, 0x90);
    EXPECT_EQ (events[0].data1, 60);
}

TEST (EditorWindow, AKeyHeldWhenThePanelGoesIsReleased)
{
    EditorRig rig;
    rig.addInstrument ("Default.hlx", kDefaultLayout);
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    takeQueuedEvents (processor.instrument);

    auto* keyboard = editor.playerPanel->keyboards.getFirst();
    const juce::Point<float> middle (keyboard->getKeyWidth() * 0.5f, keyboard->getHeight() * 0.5f);
    keyboard->mouseDown (mouseEventAt (*keyboard, middle));
    rig.closeEditor();
    const auto events = takeQueuedEvents (processor.instrument);
    // Closing the editor releases the held key, so a note-off for 36 follows the note-on.
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events.back().status, 0x80);
    EXPECT_EQ (events.back().data1, 36);
}

TEST (EditorWindow, IncomingMidiMovesNoteButtonsAndControllerKnobsWithoutSendingAnything)
{
    EditorRig rig;
    LayoutWriter layout;
    layout.add ("Button", {{"2", "10"}, {"10", "60"}});
    layout.add ("Button", {{"2", "10"}, {"10", "61"}});
    layout.add ("knob", {{"2", "207"}});
    layout.add ("knob", {{"2", "9"}});
    layout.add ("knob", {{"2", "400"}});
    rig.addInstrument ("Reflect.hlx", layout.text());
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    auto& panel = *editor.playerPanel;
    takeQueuedEvents (processor.instrument);

    // A block, then the editor's ticks until it has shown what the block gave it.
    const auto play = [&] (const juce::MidiMessage& message)
    {
        juce::AudioBuffer<float> buffer (32, 64);
        juce::MidiBuffer midi;
        midi.addEvent (message, 0);
        rig.rig.render (buffer, midi);
        ASSERT_TRUE (pumpUntil ([&] { return processor.editorFeed.getNumMidiWaiting() == 0; }, 2s));
    };

    // The third knob's value is recorded; neither message played below may change it.
    const double otherKnob = panel.knobs[2]->getValue();
    play (juce::MidiMessage::noteOn (3, 60, uint8_t (100)));
    EXPECT_EQ (panel.buttons[0]->getState(), juce::Button::buttonDown);
    EXPECT_EQ (panel.buttons[1]->getState(), juce::Button::buttonNormal);
    EXPECT_TRUE (panel.buttons[0]->getName().isEmpty());
    // A note-on with velocity 0 releases the button, even though it comes on channel 1 and the
    // press came on channel 3.
    play (juce::MidiMessage::noteOn (1, 60, uint8_t (0)));
    EXPECT_EQ (panel.buttons[0]->getState(), juce::Button::buttonNormal);

    play (juce::MidiMessage::controllerEvent (1, 7, 127));
    // Controller 7 at 127 sets the first knob to its top value, 1.0.
    EXPECT_EQ (panel.knobs[0]->getValue(), 1.0);
    play (juce::MidiMessage::pitchWheel (1, 8192));
    // The centre value 8192 is divided by 16383 in float, then widened, which gives about 0.50003.
    EXPECT_EQ (panel.knobs[1]->getValue(), double (8192.0f / 16383.0f));
    EXPECT_EQ (panel.knobs[2]->getValue(), otherKnob);

    // Nothing of this went back into the engine from the panel.
    EXPECT_EQ (processor.instrument.midiQueue.queuedCount(), 0u);
}

// The decimal text is a bit mask over the groups. 5 is binary 101, so groups 0 and 2; 6 is binary
// 110, so groups 1 and 2. An empty text, 0, or 8 (bit 3, with no fourth group) falls back to the
// current group.
TEST (EditorWindow, GroupListsReadBitsOfDecimalText)
{
    EditorRig rig;
    rig.rig.addInstrument (
        "Groups.hlx", EditorRig::groupsInstrument ("Groups", kDefaultLayout, {"Pads", "Strings", "Brass"}));
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    auto& engine = processor.instrument;
    // The structure lock is held for the rest of the test while the group pointers are read and
    // used.
    const std::lock_guard structure (engine.structureLock);
    ASSERT_EQ (engine.getNumGroups(), 3);
    MGroup* const g0 = engine.groups[0].get();
    MGroup* const g1 = engine.groups[1].get();
    MGroup* const g2 = engine.groups[2].get();
    engine.currentGroup = g1;

    struct Case
    {
        const char* text;
        std::vector<MGroup*> expected;
    };
    const Case cases[] = {
        {"5", {g0, g2}}, {"6", {g1, g2}}, {"2", {g1}},         {"", {g1}},
        {"0", {g1}},     {"8", {g1}},     {"7", {g0, g1, g2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ (editor.parseGroupList (c.text), c.expected) << c.text;
    // 6 lists groups 1 and 2, and the lowest set bit comes first, so g1.
    EXPECT_EQ (editor.getFirstListedGroup ("6"), g1);

    engine.currentGroup = nullptr;
    // With no current group there is nothing to fall back to, so the list is empty.
    EXPECT_TRUE (editor.parseGroupList ("8").empty());
    EXPECT_EQ (editor.getFirstListedGroup (""), nullptr);
}

TEST (EditorWindow, SoloGroupMakesOneGroupActiveAndCurrent)
{
    EditorRig rig;
    rig.rig.addInstrument (
        "Groups.hlx", EditorRig::groupsInstrument ("Groups", kDefaultLayout, {"Pads", "Strings", "Brass"}));
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    auto& engine = processor.instrument;

    editor.soloGroup (2);
    ASSERT_EQ (engine.activeGroups.size(), 1u);
    EXPECT_EQ (engine.activeGroups[0], engine.groups[2].get());
    EXPECT_EQ (engine.currentGroup, engine.groups[2].get());
    EXPECT_EQ (engine.groups[0]->settings.active, 0);
    EXPECT_EQ (engine.groups[2]->settings.active, 1);

    // Indexes outside 0 to 2 are ignored, and the current group stays group 2.
    for (const int outside : {-1, 3, 1000})
    {
        editor.soloGroup (outside);
        EXPECT_EQ (engine.currentGroup, engine.groups[2].get());
    }

    // While a block renders the solo is owed, and done at the next tick of timer 3.
    std::atomic<bool> holding{false}, release{false};
    // Holds the processor's callback lock as a rendering block would, until the test releases it.
    std::thread audio (
        [&]
        {
            const juce::ScopedLock block (processor.getCallbackLock());
            holding = true;
            while (!release)
                std::this_thread::sleep_for (1ms);
        });
    while (!holding)
        std::this_thread::yield();
    // The lock is taken, so the solo is deferred: nothing changes yet, and the owed-work timer
    // starts.
    editor.soloGroup (0);
    EXPECT_EQ (engine.currentGroup, engine.groups[2].get());
    EXPECT_TRUE (editor.isTimerRunning (CHLVGUI::owedWorkTimer));
    release = true;
    audio.join();
    // After the lock is free, a tick of the owed-work timer applies the solo.
    ASSERT_TRUE (pumpUntil ([&] { return engine.currentGroup == engine.groups[0].get(); }, 2s));
    EXPECT_EQ (engine.activeGroups.size(), 1u);
}

TEST (EditorWindow, ProgressReportsAreCoalescedAndTheLastShows)
{
    EditorRig rig;
    rig.addInstrument ("Default.hlx", kDefaultLayout);
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();

    // 1000 reports from another thread, all made before any message is pumped. The overlay must
    // end at the last one.
    std::thread pool (
        [&]
        {
            for (int i = 1; i <= 1000; ++i)
                processor.loadProgress (i / 1000.0f, nullptr, nullptr);
        });
    pool.join();
    // The exact comparison holds because 1000 / 1000.0f is exactly 1.0.
    ASSERT_TRUE (pumpUntil ([&] { return editor.loadingOverlay->progress == 1.0; }, 2s));
}
