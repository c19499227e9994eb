// The editor against the other threads that reach it: the audio thread showing MIDI, pool
// threads reporting progress and ending loads, host threads changing programs. Also run under
// ThreadSanitizer.

#include <atomic>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "CHLVGUI.h"
#include "CLoadingComponent.h"
#include "CPlayerGUI.h"
#include "DefaultLayout.h"
#include "EditorRig.h"
#include "LayoutWriter.h"
#include "RenderThread.h"
#include "StructureHolder.h"

using namespace std::chrono_literals;

namespace
{
const std::string kDefaultLayout (kDefaultLayoutXml, kDefaultLayoutXmlSize);

// A layout with every kind of control the audio thread's MIDI reaches.
std::string reflectingLayout()
{
    LayoutWriter layout;
    layout.add ("keyboard", {{"y", "150"}, {"width", "500"}, {"height", "60"}});
    layout.add ("Button", {{"2", "10"}, {"10", "60"}});
    layout.add ("knob", {{"2", "207"}});
    layout.add ("knob", {{"x", "60"}, {"2", "9"}});
    layout.add ("meter", {{"x", "120"}, {"2", "33"}});
    return layout.text();
}

// Plays notes, controller 7 and bends in blocks, as a host's audio thread; a block's worth of
// idle time between blocks, as between a host's callbacks.
RenderThread playing (ProcessorRig& rig)
{
    return RenderThread (
        [&rig, buffer = juce::AudioBuffer<float> (32, 128)] (int block) mutable
        {
            juce::MidiBuffer midi;
            const int note = 48 + block % 24;
            midi.addEvent (juce::MidiMessage::noteOn (1, note, uint8_t (90)), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, block % 128), 10);
            midi.addEvent (juce::MidiMessage::pitchWheel (1, (block * 97) % 16384), 20);
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 100);
            rig.render (buffer, midi);
        },
        std::chrono::milliseconds (1));
}

bool timeLeft (std::chrono::steady_clock::time_point start, std::chrono::seconds budget)
{
    return std::chrono::steady_clock::now() - start < budget;
}
} // namespace

TEST (EditorThreads, MidiFromTheAudioThreadAcrossEditorLifetimes)
{
    EditorRig rig;
    rig.addInstrument ("Reflect.hlx", reflectingLayout());
    CHLV& processor = rig.createProcessor();
    processor.prepareToPlay (48000.0, 128);

    const RenderThread audio = playing (rig.rig);
    const auto start = std::chrono::steady_clock::now();
    int lifetimes = 0;
    // Up to 1000 open–close cycles or 20 seconds, whichever ends first. Pump times cycle over 1, 2
    // and 3 ms, so each close lands at a different point relative to the audio thread's blocks.
    for (; lifetimes < 1000 && timeLeft (start, 20s); ++lifetimes)
    {
        rig.openEditor();
        pumpMessages (std::chrono::milliseconds (1 + lifetimes % 3));
        rig.closeEditor();
    }
    // Messages posted to editors that are gone are dropped.
    pumpMessages (20ms);
    // More than ten lifetimes and at least one rendered block show that the editors and the audio
    // thread overlapped.
    EXPECT_GT (lifetimes, 10);
    EXPECT_GT (audio.blocks.load(), 0);
}

TEST (EditorThreads, ProgressFromAPoolThreadShowsTheLastReport)
{
    EditorRig rig;
    rig.addInstrument ("Default.hlx", kDefaultLayout);
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();

    std::thread pool (
        [&]
        {
            // The last report is 100,000 / 100,000.0f, exactly 1.0f, so it is the only report that
            // can leave the overlay at 1.
            for (int i = 1; i <= 100'000; ++i)
                processor.loadProgress (i / 100'000.0f, nullptr, nullptr);
        });
    // The message thread keeps showing reports meanwhile.
    std::atomic<bool> done{false};
    // Joining the pool on a thread of its own keeps the message thread free to pump the queued
    // reports; done tells pumpUntil when the pool has finished.
    std::thread joiner (
        [&]
        {
            pool.join();
            done = true;
        });
    pumpUntil ([&] { return done.load(); }, 60s);
    joiner.join();
    // Reports can reach the message thread late and out of step, so an earlier value must not be
    // the one left showing.
    EXPECT_TRUE (pumpUntil ([&] { return editor.loadingOverlay->progress == 1.0; }, 2s));
}

TEST (EditorThreads, PanelBuildsAndGroupListsWhileLoadsRun)
{
    EditorRig rig;
    rig.addInstrument ("A.hlx", kDefaultLayout);
    const std::string b = rig.addInstrument ("B.hlx", reflectingLayout());
    // Built from the folder because the first addInstrument's returned path is not kept.
    const std::string a = rig.rig.instrumentFolder() + "/A.hlx";
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    const RenderThread audio = playing (rig.rig);

    for (int load = 0; load < 50; ++load)
    {
        // Even loads take B and odd loads take A, so every load replaces the instrument; the last
        // load, 49, is A.
        processor.loadInstrument (-1, load % 2 == 0 ? b : a, {}, false);
        // Builds, refreshes, group lists and solos while the pool thread loads.
        for (int i = 0; i < 5; ++i)
        {
            editor.instrumentChanged();
            editor.refreshAllControls();
            {
                // try_to_lock: the group list is parsed only when no load holds the structure
                // lock, so the message thread never waits on the pool thread.
                const std::unique_lock structure (processor.instrument.structureLock, std::try_to_lock);
                if (structure.owns_lock())
                    (void)editor.parseGroupList ("1");
            }
            editor.soloGroup (0);
            pumpMessages (1ms);
        }
        // Each load must end before the next is queued, so loads never overlap each other.
        ASSERT_TRUE (rig.waitForLoads());
    }
    // Owed work is done at the next ticks of timer 3, which then stops.
    EXPECT_TRUE (pumpUntil ([&] { return !editor.isTimerRunning (CHLVGUI::owedWorkTimer); }, 2s));
    EXPECT_EQ (editor.playerPanel->keyboards.size(), 1);
}

TEST (EditorThreads, ARefreshThatMetABusyLockShowsAfterIt)
{
    EditorRig rig;
    LayoutWriter layout;
    layout.add ("Label", {{"2", "1"}});
    rig.addInstrument ("Named.hlx", layout.text());
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    editor.playerPanel->labels[0]->setText ("stale", juce::dontSendNotification);

    {
        // Holds the instrument's structure lock for this scope. The refresh meets the busy lock,
        // leaves the label as it was and starts the owed-work timer instead.
        StructureHolder hold (processor.instrument);
        editor.refreshAllControls();
        EXPECT_EQ (editor.playerPanel->labels[0]->getText(), "stale");
        EXPECT_TRUE (editor.isTimerRunning (CHLVGUI::owedWorkTimer));
    }
    // Once the hold is released, a tick of the timer applies the owed refresh.
    ASSERT_TRUE (pumpUntil ([&] { return editor.playerPanel->labels[0]->getText() == "Named.hlx"; }, 2s));
}

TEST (EditorThreads, ARefreshAskedForWhileAnotherThreadIsInTheLinkIsSeenAtTheNextTick)
{
    EditorRig rig;
    LayoutWriter layout;
    layout.add ("Label", {{"2", "1"}});
    rig.addInstrument ("Named.hlx", layout.text());
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    auto& label = *editor.playerPanel->labels[0];
    label.setText ("stale", juce::dontSendNotification);

    // A pool thread is in a call to the editor while a host thread's parameter write asks for
    // a refresh: the request is not lost for it.
    std::atomic<bool> inCall{false}, release{false};
    std::thread pool (
        [&]
        {
            // The pool thread stays inside the editor link's call until release is set.
            processor.editorLink.call (
                [&] (CEditorCalls&)
                {
                    inCall = true;
                    while (!release)
                        std::this_thread::sleep_for (1ms);
                });
        });
    // The host's request must come only after the pool thread is inside the call.
    while (!inCall)
        std::this_thread::yield();
    std::thread host ([&] { processor.refreshEditor(); });
    host.join();
    // The label must update while the pool thread is still in its call, so the request was kept
    // and not blocked or dropped.
    EXPECT_TRUE (pumpUntil ([&] { return label.getText() == "Named.hlx"; }, 2s));
    release = true;
    pool.join();
}

TEST (EditorThreads, SoakOfEditorsProgramChangesAndAudio)
{
    EditorRig rig;
    for (const char* name : {"One.hlx", "Two.hlx", "Three.hlx"})
        rig.addInstrument (name, reflectingLayout());
    CHLV& processor = rig.createProcessor();
    processor.prepareToPlay (48000.0, 128);

    const RenderThread audio = playing (rig.rig);
    std::atomic<bool> stopHost{false};
    std::thread host (
        [&]
        {
            // Programs go 1, 2, 0, 1, … about every 250 ms. Sleeping in 10 ms steps lets stopHost
            // end the thread within about 10 ms.
            for (int program = 1; !stopHost; ++program)
            {
                processor.setCurrentProgram (program % 3);
                for (int i = 0; i < 25 && !stopHost; ++i)
                    std::this_thread::sleep_for (10ms);
            }
        });

    // The fixed seed makes the pump times of 20 to 50 ms repeat from run to run.
    std::mt19937 random (11);
    const auto start = std::chrono::steady_clock::now();
    for (int cycle = 0; cycle < 50 && timeLeft (start, 60s); ++cycle)
    {
        rig.openEditor();
        pumpMessages (std::chrono::milliseconds (20 + random() % 31));
        rig.closeEditor();
    }
    stopHost = true;
    host.join();
    // A program change made just before the stop may still be loading.
    ASSERT_TRUE (rig.waitForLoads());
    dismissAlerts();
}
