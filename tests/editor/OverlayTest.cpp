// The loading overlay as loads drive it: shown once a load has run for a second, in the
// instrument's colour, with the load's progress on its bar; hidden with the new panel built
// at the load's end; never shown for a quick load; kept up across overlapping loads until the
// last one ends; touched only on the message thread. The clock and the load's pace are the
// test's.

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "CHLVGUI.h"
#include "CLoadingComponent.h"
#include "CPlayerGUI.h"
#include "DefaultLayout.h"
#include "EditorRig.h"
#include "EditorSeams.h"
#include "LayoutWriter.h"
#include "StructureHolder.h"
#include "WidgetTestSupport.h"

using namespace std::chrono_literals;

namespace
{
const std::string kDefaultLayout (kDefaultLayoutXml, kDefaultLayoutXmlSize);
constexpr juce::uint32 kSlowColour = 0xff804020;

std::string sizedLayout (int width, int height)
{
    LayoutWriter layout;
    layout.rootAttributes = {{"width", std::to_string (width)}, {"height", std::to_string (height)}};
    layout.add ("Label", {{"2", "1"}});
    return layout.text();
}

// One group, "Slow", of four zones: the load reports 0, 0.25, 0.5 and 0.75.
InstrumentFileWriter slowInstrument (const std::string& layout)
{
    InstrumentFileWriter writer = ProcessorRig::constantInstrument ("Slow");
    writer.layout = layout;
    writer.settings.colour = kSlowColour;
    auto& group = writer.groups[0];
    group.name = "Slow";
    for (int i = 1; i < 4; ++i)
    {
        auto zone = group.zones[0];
        zone.path = "zone" + std::to_string (i) + ".wav";
        group.zones.push_back (zone);
    }
    return writer;
}

// Every overlay operation the editor ran, and whether on the message thread.
struct OverlayCalls
{
    explicit OverlayCalls (CHLVGUI& editor)
    {
        editor.overlayProbe = [this] (const char* operation)
        {
            const std::lock_guard<std::mutex> hold (lock);
            names.push_back (operation);
            if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
                elsewhere.push_back (operation);
        };
    }

    size_t count (const std::string& name)
    {
        const std::lock_guard<std::mutex> hold (lock);
        return size_t (std::count (names.begin(), names.end(), name));
    }

    std::mutex lock;
    std::vector<std::string> names, elsewhere;
};

// The overlay's clock, moved by the test.
struct OverlayClock
{
    explicit OverlayClock (CHLVGUI& editor)
    {
        editor.overlayClock = [this] { return now.load(); };
    }
    std::atomic<double> now{0.0};
};

// The bar in a picture of the overlay: whether the pixel `fraction` of the bar's width in
// (through the lozenge's middle row) is the bar's background.
bool barBackgroundAt (CLoadingComponent& overlay, double fraction)
{
    auto& bar = overlay.getProgressBar();
    const auto image = snapshotOf (bar);
    const int x = juce::roundToInt (fraction * (bar.getWidth() - 2)) + 1;
    return image.getPixelAt (x, 3) == bar.findColour (juce::ProgressBar::backgroundColourId);
}
} // namespace

TEST (Overlay, ASlowLoadShowsItAfterASecondWithItsProgressThenThePanel)
{
    EditorRig rig;
    rig.addInstrument ("First.hlx", kDefaultLayout);
    const std::string slow = rig.rig.addInstrument ("Slow.hlx", slowInstrument (sizedLayout (480, 300)));
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    auto& overlay = *editor.loadingOverlay;
    OverlayCalls calls (editor);
    OverlayClock clock (editor);
    ProgressGate gate (processor, "Slow");

    processor.loadInstrument (-1, juce::String (slow), {}, false);
    EXPECT_EQ (overlay.getBackgroundColour(), juce::Colour (kSlowColour));
    EXPECT_TRUE (editor.isTimerRunning (CHLVGUI::overlayTimer));
    EXPECT_FALSE (overlay.isVisible());

    ASSERT_TRUE (pumpUntil ([&] { return gate.held() == 0.0f && overlay.progress == 0.0; }));
    clock.now = 999.0;
    editor.timerCallback (CHLVGUI::overlayTimer);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_TRUE (editor.isTimerRunning (CHLVGUI::overlayTimer)); // waits for the rest

    clock.now = 1000.0;
    editor.timerCallback (CHLVGUI::overlayTimer);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_FALSE (editor.isTimerRunning (CHLVGUI::overlayTimer));
    EXPECT_EQ (overlay.getBounds(), editor.getLocalBounds());
    EXPECT_EQ (editor.getIndexOfChildComponent (&overlay), editor.getNumChildComponents() - 1);

    // The sheet and the bar in the instrument's colour, its hint and bar standing off it.
    const auto colour = juce::Colour (kSlowColour);
    const auto picture = snapshotOf (editor);
    EXPECT_EQ (picture.getPixelAt (2, 2), colour);
    EXPECT_EQ (picture.getPixelAt (editor.getWidth() - 3, editor.getHeight() - 3), colour);
    auto& bar = overlay.getProgressBar();
    EXPECT_EQ (bar.findColour (juce::ProgressBar::backgroundColourId), colour);
    EXPECT_EQ (bar.findColour (juce::ProgressBar::foregroundColourId), colour.contrasting (0.5f));
    EXPECT_EQ (overlay.getHintLabel().findColour (juce::Label::textColourId), colour.contrasting (0.7f));

    for (const float fraction : {0.25f, 0.5f, 0.75f})
    {
        gate.step();
        ASSERT_TRUE (pumpUntil ([&] { return gate.held() == fraction && overlay.progress == fraction; }))
            << fraction;
        // The bar moves towards the value over a few of its ticks.
        EXPECT_TRUE (pumpUntil ([&] { return !barBackgroundAt (overlay, fraction - 0.04); }, 3s)) << fraction;
        EXPECT_TRUE (barBackgroundAt (overlay, fraction + 0.04)) << fraction;
    }
    EXPECT_TRUE (overlay.isVisible());
    saveScreenshot (snapshotOf (editor), "overlay-during-load");

    gate.open();
    ASSERT_TRUE (rig.waitForLoads());
    ASSERT_TRUE (pumpUntil ([&] { return !overlay.isVisible(); }));
    EXPECT_FALSE (editor.isTimerRunning (CHLVGUI::overlayTimer));
    EXPECT_EQ (editor.getWidth(), 480);
    EXPECT_EQ (editor.getHeight(), 300);
    EXPECT_EQ (editor.playerPanel->labels.size(), 1);

    EXPECT_GE (calls.count ("setLoadingProgress"), 1u);
    EXPECT_EQ (calls.count ("hideLoadingOverlay"), 1u);
    EXPECT_TRUE (calls.elsewhere.empty());
}

TEST (Overlay, ALoadThatEndsWithinTheDelayNeverShowsIt)
{
    EditorRig rig;
    rig.addInstrument ("First.hlx", kDefaultLayout);
    const std::string second = rig.addInstrument ("Second.hlx", sizedLayout (400, 200));
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    OverlayClock clock (editor);

    processor.loadInstrument (-1, juce::String (second), {}, false);
    clock.now = 999.0;
    ASSERT_TRUE (rig.waitForLoads());
    ASSERT_TRUE (pumpUntil ([&] { return editor.getWidth() == 400; }));
    EXPECT_FALSE (editor.isTimerRunning (CHLVGUI::overlayTimer));

    // However late the timer would have fired.
    clock.now = 60'000.0;
    editor.timerCallback (CHLVGUI::overlayTimer);
    pumpMessages (20ms);
    EXPECT_FALSE (editor.loadingOverlay->isVisible());
}

TEST (Overlay, CallsFromOtherThreadsArePostedEvenUnderTheMessageManagersLock)
{
    EditorRig rig;
    rig.addInstrument ("First.hlx", kDefaultLayout);
    const std::string slow = rig.rig.addInstrument ("Slow.hlx", slowInstrument (sizedLayout (480, 300)));
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    OverlayCalls calls (editor);
    OverlayClock clock (editor);
    ProgressGate gate (processor, "Slow");

    // A host thread asks for the load while it holds the message manager's lock.
    std::atomic<bool> requested{false};
    std::thread host (
        [&]
        {
            const juce::MessageManagerLock locked;
            processor.loadInstrument (-1, juce::String (slow), {}, false);
            requested = true;
        });
    ASSERT_TRUE (pumpUntil ([&] { return requested.load(); }));
    host.join();
    ASSERT_TRUE (pumpUntil ([&] { return calls.count ("showLoadingOverlay") == 1; }));
    EXPECT_EQ (editor.loadingOverlay->getBackgroundColour(), juce::Colour (kSlowColour));

    ASSERT_TRUE (pumpUntil ([&] { return gate.held().has_value(); }));
    clock.now = 1000.0;
    editor.timerCallback (CHLVGUI::overlayTimer);
    EXPECT_TRUE (editor.loadingOverlay->isVisible());
    gate.open();
    ASSERT_TRUE (rig.waitForLoads());
    ASSERT_TRUE (pumpUntil ([&] { return !editor.loadingOverlay->isVisible(); }));
    // The latest report shows at the editor's next tick.
    EXPECT_TRUE (pumpUntil ([&] { return calls.count ("setLoadingProgress") >= 1u; }, 2s));
    EXPECT_TRUE (calls.elsewhere.empty());
}

TEST (Overlay, StaysUpUntilTheLastOfOverlappingLoadsEnds)
{
    for (const bool firstLoads : {true, false})
    {
        SCOPED_TRACE (firstLoads ? "the first load succeeds" : "the first load fails");
        EditorRig rig;
        rig.addInstrument ("Current.hlx", kDefaultLayout);
        const std::string first = rig.rig.instrumentFolder() + "/First.hlx";
        if (firstLoads)
            rig.addInstrument ("First.hlx", sizedLayout (400, 200));
        else
            InstrumentFileWriter::saveBytes (first, {'N', 'O', 'P', 'E'});
        const std::string last = rig.rig.addInstrument ("Last.hlx", slowInstrument (sizedLayout (480, 300)));
        CHLV& processor = rig.createProcessor();
        auto& editor = rig.openEditor();
        auto& overlay = *editor.loadingOverlay;
        OverlayClock clock (editor);
        ProgressGate gate (processor, "Slow");

        {
            StructureHolder hold (processor.instrument);
            processor.loadInstrument (-1, juce::String (first), {}, false);
            ASSERT_TRUE (waitForFileRead (processor));
            // Waits up to a second for the first job, then queues its own.
            processor.loadInstrument (-1, juce::String (last), {}, false);
            clock.now = 1000.0;
            editor.timerCallback (CHLVGUI::overlayTimer);
            ASSERT_TRUE (overlay.isVisible());
        }

        // The first load ends (its panel is built under the overlay, or its failure shown)
        // while the last one runs.
        ASSERT_TRUE (pumpUntil ([&] { return gate.held().has_value(); }));
        if (firstLoads)
            ASSERT_TRUE (pumpUntil ([&] { return editor.getWidth() == 400; }));
        else
            ASSERT_TRUE (pumpUntil ([] { return !alertTitles().isEmpty(); }));
        pumpMessages (20ms);
        EXPECT_TRUE (processor.isLoading());
        EXPECT_TRUE (overlay.isVisible());
        EXPECT_EQ (overlay.getBounds(), editor.getLocalBounds());
        EXPECT_EQ (editor.getIndexOfChildComponent (&overlay), editor.getNumChildComponents() - 1);

        gate.open();
        ASSERT_TRUE (rig.waitForLoads());
        ASSERT_TRUE (pumpUntil ([&] { return !overlay.isVisible(); }));
        EXPECT_EQ (editor.getWidth(), 480);
        EXPECT_EQ (editor.getHeight(), 300);
        EXPECT_EQ (processor.getCurrentInstrumentPath(), juce::String (last));
        dismissAlerts();
    }
}
