// The editor opened and closed in a host's window again and again while a render thread plays
// notes, controller 7 and bends and a host thread changes the program: nothing crashes, leaks
// or is used after it went (the sanitizer tree checks), nothing of the plug-in resizes the
// host's window from another thread than the host's, and the process ends with the threads
// and open files it had. And the case that made such a resize: a load that ends after the
// plug-in made its view but before the host attached it.

#include "EditorSoak.h"
#include "BundleFixture.h"
#include "EditorWindow.h"
#include "ProcessResources.h"

namespace
{
constexpr double kSampleRate = 48'000.0;
constexpr int kBlockSize = 256;
// Low on the screen, away from the windows other tests show and shoot at the top left, the
// alerts and orbelline-host's shots in the middle and the mouse test's window at the bottom
// right.
const juce::Point<int> kWindowPosition{0, 700};

// An instance whose first load has ended, prepared.
std::unique_ptr<HostedPlugin> preparedPlugin()
{
    auto plugin = BundleFixture::get().createPlugin (kSampleRate, kBlockSize);
    if (plugin == nullptr)
        return nullptr;
    const auto first = BundleFixture::get().instrumentPath ("A Silent.hlx");
    if (!HostedPlugin::waitUntil ([&] { return plugin->getInstrumentPath() == first; },
                                  std::chrono::seconds (20)))
        return nullptr;
    plugin->processor().prepareToPlay (kSampleRate, kBlockSize);
    return plugin;
}

// Selects a program from this thread, as a host does, and waits until its load has been read
// (the chunk names its file). The job's report to the editor may still be to come.
bool loadProgram (HostedPlugin& plugin, const juce::String& name)
{
    auto& processor = plugin.processor();
    const int index = EditorSoak::programIndex (processor, name);
    if (index < 0)
        return false;
    processor.setCurrentProgram (index);
    const auto path = BundleFixture::get().instrumentPath (BundleFixture::kProgramFiles[index]);
    return HostedPlugin::waitUntil ([&] { return plugin.getInstrumentPath() == path; },
                                    std::chrono::seconds (20));
}
} // namespace

TEST (EditorSoak, OpenedAndClosedWhileNotesControllersBendsAndProgramChangesRun)
{
    // What a process makes once (the module, the framework's threads and display connections,
    // the fonts) is made by a first instance with an editor.
    {
        auto first = BundleFixture::get().createPlugin();
        ASSERT_NE (first, nullptr);
        EditorWindow window (first->processor(), kWindowPosition);
        pumpMessages (std::chrono::milliseconds (300));
    }
    const int threads = settledThreadCount();
    const int files = openFileCount();

    EditorSoak::Result result;
    {
        auto plugin = BundleFixture::get().createPlugin();
        ASSERT_NE (plugin, nullptr);
        auto& processor = plugin->processor();
        processor.prepareToPlay (kSampleRate, kBlockSize);
        result = EditorSoak::run (processor, {},
                                  [] (int cycle, int width)
                                  { ADD_FAILURE() << "cycle " << cycle << ": a view " << width << " wide"; });
        processor.releaseResources();
    }
    std::cout << result.cycles << " editors, " << result.blocks << " blocks, " << result.programChanges
              << " program changes\n";
    EXPECT_GT (result.blocks, result.cycles);
    EXPECT_GT (result.programChanges, 1);
    EXPECT_EQ (result.oddWidths, 0);
    EXPECT_EQ (result.foreignThreadResizes, 0);

    EXPECT_TRUE (HostedPlugin::waitUntil ([&] { return threadCount() <= threads; }, std::chrono::seconds (2)))
        << threadCount() << " threads, " << threads << " before";
    EXPECT_EQ (openFileCount(), files);
}

TEST (EditorSoak, ALoadThatEndsBeforeTheHostAttachesTheViewSizesNothingUntilTheViewShows)
{
    auto plugin = preparedPlugin();
    ASSERT_NE (plugin, nullptr);
    auto& processor = plugin->processor();
    const int resizesBefore = EditorWindow::getForeignThreadResizes();

    // The plug-in makes its view on the built-in panel; the host has not attached it yet, so
    // the plug-in's messages still run on its own thread.
    EditorWindow window (processor, kWindowPosition, nullptr, false);
    ASSERT_TRUE (window.isOpen());
    EXPECT_EQ (window.getEditor().getWidth(), 593);

    // The demo's load ends and reports to the editor. The next program change waits for that
    // job, report included; it in turn ends before the one after.
    ASSERT_TRUE (loadProgram (*plugin, "Orbelline Demo"));
    ASSERT_TRUE (loadProgram (*plugin, "Sine"));
    ASSERT_TRUE (loadProgram (*plugin, "Orbelline Demo"));
    pumpMessages (std::chrono::milliseconds (50));
    EXPECT_EQ (EditorWindow::getForeignThreadResizes(), resizesBefore);
    EXPECT_EQ (window.getEditor().getWidth(), 593);

    // Attached and shown, the editor builds the demo's panel, and the host's window follows.
    window.show();
    EXPECT_TRUE (pumpUntil ([&] { return window.getEditor().getWidth() == 720; }, std::chrono::seconds (20)))
        << window.getEditor().getWidth();
    EXPECT_EQ (EditorWindow::getForeignThreadResizes(), resizesBefore);
}
