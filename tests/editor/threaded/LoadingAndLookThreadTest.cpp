// The player look installed from host threads, the overlay of editors opened as loads end,
// and a load job waiting for a sample folder while its editor closes. Also run under
// ThreadSanitizer.

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "../EditorSeams.h"
#include "CHLVGUI.h"
#include "CLoadingComponent.h"
#include "CLookAndFeel.h"
#include "CPlayerGUI.h"
#include "DefaultLayout.h"
#include "EditorRig.h"
#include "WaveFileWriter.h"

using namespace std::chrono_literals;

namespace
{
const std::string kDefaultLayout (kDefaultLayoutXml, kDefaultLayoutXmlSize);

bool isPlayersLook (juce::LookAndFeel& lookAndFeel)
{
    return dynamic_cast<CLookAndFeel*> (&lookAndFeel) != nullptr;
}

bool defaultIsPlayersLook()
{
    return isPlayersLook (juce::LookAndFeel::getDefaultLookAndFeel());
}

// Runs `work` on a thread of its own, as a host's thread, and waits for it.
template <typename Work>
void onHostThread (Work&& work)
{
    std::thread host (std::forward<Work> (work));
    host.join();
}
} // namespace

TEST (SharedLook, AProcessorBuiltOnAHostThreadInstallsTheLookOnTheMessageThread)
{
    ensureGui();
    ProcessorRig rig; // a home of its own; no processor exists yet
    pumpMessages (10ms);
    ASSERT_FALSE (defaultIsPlayersLook());

    std::unique_ptr<CHLV> processor;
    onHostThread ([&] { processor = std::make_unique<CHLV>(); });
    // Posted: the host thread held no lock, so the desktop was not touched from it.
    EXPECT_FALSE (defaultIsPlayersLook());
    ASSERT_TRUE (pumpUntil (defaultIsPlayersLook, 2s));
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &processor->lookAndFeel->get());

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        EXPECT_TRUE (isPlayersLook (editor->getLookAndFeel()));
    }

    onHostThread ([&] { processor.reset(); });
    ASSERT_TRUE (pumpUntil ([] { return !defaultIsPlayersLook(); }, 2s));
}

TEST (SharedLook, AProcessorBuiltBeforeTheQueueRunsKeepsTheLookOfTheOneThatWent)
{
    ensureGui();
    ProcessorRig rig;
    pumpMessages (10ms);

    // Built and gone on host threads, its installation and removal still queued ...
    onHostThread (
        []
        {
            auto gone = std::make_unique<CHLV>();
            gone.reset();
        });
    // ... when the next one is built on the message thread, and installs its look at once.
    CHLV& next = rig.create();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &next.lookAndFeel->get());

    pumpMessages (50ms);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &next.lookAndFeel->get());
    EXPECT_TRUE (defaultIsPlayersLook());
    rig.destroy();
    pumpMessages (10ms);
}

TEST (LoadingThreads, AnEditorOpenedAsALoadEndsShowsThePanelNotTheOverlay)
{
    EditorRig rig;
    const std::string a = rig.addInstrument ("A.hlx", kDefaultLayout);
    const std::string b = rig.addInstrument ("B.hlx", kDefaultLayout);
    CHLV& processor = rig.createProcessor();

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200 && std::chrono::steady_clock::now() - start < 15s; ++i)
    {
        processor.loadInstrument (-1, juce::String (i % 2 == 0 ? b : a), {}, false);
        // The job runs while the editor is being built.
        std::this_thread::sleep_for (std::chrono::microseconds (50 * (i % 20)));
        auto& editor = rig.openEditor();
        ASSERT_TRUE (rig.waitForLoads());
        ASSERT_TRUE (pumpUntil ([&] { return !editor.loadingOverlay->isVisible(); }, 2s)) << i;
        EXPECT_EQ (editor.playerPanel->keyboards.size(), 1) << i;
        rig.closeEditor();
    }
}

TEST (LoadingThreads, AJobAskingForASampleFolderGoesOnWhenTheEditorCloses)
{
    EditorRig rig;
    rig.addInstrument ("A.hlx", kDefaultLayout);
    CHLV& processor = rig.createProcessor();

    InstrumentFileWriter missing = ProcessorRig::constantInstrument ("M");
    missing.embeddedFlag = 0;
    auto& zone = missing.groups[0].zones[0];
    zone.path = "/gone/m.wav";
    zone.data.reset();

    for (int i = 0; i < 5; ++i)
    {
        auto& editor = rig.openEditor();
        ChooserStub stub (editor); // the user never answers
        const std::string path =
            rig.rig.addInstrument (std::string ("M").append (std::to_string (i)).append (".hlx"), missing);
        processor.loadInstrument (-1, juce::String (path), {}, false);
        ASSERT_TRUE (pumpUntil ([&] { return !stub.requests.empty(); }));

        const auto closed = std::chrono::steady_clock::now();
        rig.closeEditor();
        ASSERT_TRUE (rig.waitForLoads (1100ms)) << i;
        EXPECT_LT (std::chrono::steady_clock::now() - closed, 1100ms) << i;
        EXPECT_EQ (processor.getCurrentInstrumentPath(), juce::String (path));
        stub.answerPending (juce::URL (juce::File ("/gone"))); // too late: nothing
    }
}
