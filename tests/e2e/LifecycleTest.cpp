// Instances created and destroyed as hosts do, often while a load is still pending: each goes
// quickly and leaves no thread or open file behind.

#include <algorithm>
#include <iostream>
#include <thread>
#include <vector>

#include "BundleFixture.h"
#include "PluginSession.h"
#include "ProcessResources.h"

namespace
{
using Clock = std::chrono::steady_clock;

// An instance going while it loads gives the load up at its next step: far less than the
// whole load, and less than the 5 s a pool would give a running job. The margin is for
// sanitizer builds on a busy machine, where a plain teardown alone can take a second.
constexpr double kPromptDestroySeconds = 3.0;

// Destroys the instance; how long that took.
double destroySeconds (std::unique_ptr<HostedPlugin>& plugin)
{
    const auto started = Clock::now();
    plugin.reset();
    return std::chrono::duration<double> (Clock::now() - started).count();
}

int programIndex (HostedPlugin& plugin, const juce::String& name)
{
    for (int i = 0; i < plugin.processor().getNumPrograms(); ++i)
        if (plugin.processor().getProgramName (i) == name)
            return i;
    return -1;
}

class Lifecycle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A first instance loads the module and makes what a process makes once.
        BundleFixture::get().createPlugin().reset();
        threads = settledThreadCount();
        files = openFileCount();
    }

    // Back to the threads there were before, within a moment.
    bool settle()
    {
        return HostedPlugin::waitUntil ([&] { return threadCount() <= threads; }, std::chrono::seconds (2));
    }

    int threads = 0, files = 0;
};
} // namespace

TEST_F (Lifecycle, AHundredInstancesDestroyedWithALoadPendingEachGoPromptly)
{
    double slowest = 0.0;
    for (int i = 0; i < 100; ++i)
    {
        auto plugin = BundleFixture::get().createPlugin();
        ASSERT_NE (plugin, nullptr);
        // Every other instance goes while its first instrument loads, the others while the
        // slow one loads or waits to.
        if (i % 2 == 1)
            plugin->processor().setCurrentProgram (programIndex (*plugin, "Slow"));
        slowest = std::max (slowest, destroySeconds (plugin));
    }

    // The slow load left alone, from the request until the chunk names the instrument.
    const juce::String slowPath = BundleFixture::get().instrumentPath ("Slow.hlx");
    double slowLoad = 0.0;
    {
        auto plugin = BundleFixture::get().createPlugin();
        ASSERT_NE (plugin, nullptr);
        const auto started = Clock::now();
        plugin->processor().setCurrentProgram (programIndex (*plugin, "Slow"));
        ASSERT_TRUE (HostedPlugin::waitUntil ([&] { return plugin->getInstrumentPath() == slowPath; },
                                              std::chrono::seconds (60)));
        slowLoad = std::chrono::duration<double> (Clock::now() - started).count();
    }

    // A few go a tenth into the same load: each gives it up rather than waits for it. One that
    // waited would take nine tenths of the load; one that gives it up has taken at most a fifth
    // here. The median, because one teardown held up by a busy machine is no sign of a wait.
    std::vector<double> intoTheLoad;
    for (int i = 0; i < 5; ++i)
    {
        auto plugin = BundleFixture::get().createPlugin();
        ASSERT_NE (plugin, nullptr);
        plugin->processor().setCurrentProgram (programIndex (*plugin, "Slow"));
        std::this_thread::sleep_for (std::chrono::duration<double> (slowLoad / 10.0));
        intoTheLoad.push_back (destroySeconds (plugin));
        slowest = std::max (slowest, intoTheLoad.back());
    }
    const auto median = intoTheLoad.begin() + std::ptrdiff_t (intoTheLoad.size() / 2);
    std::nth_element (intoTheLoad.begin(), median, intoTheLoad.end());
    std::cout << "slow load alone " << slowLoad << " s, median teardown a tenth into it " << *median << " s\n";
    EXPECT_LT (*median, slowLoad / 3.0);

    EXPECT_LT (slowest, kPromptDestroySeconds);
    EXPECT_TRUE (settle()) << threadCount() << " threads, " << threads << " before";
    EXPECT_EQ (openFileCount(), files);
}

TEST_F (Lifecycle, AnInstanceDestroyedWhileItSearchesForAMissingSampleGoesPromptly)
{
    // The folder last chosen for missing samples is a large tree, so the search for the
    // missing sample is still walking it when the instance goes.
    const auto settings = BundleFixture::get().settingsFile();
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    ASSERT_TRUE (
        settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                  "  <VALUE name=\"missing folder\" val=\"/usr\"/>\n</PROPERTIES>\n"));

    auto plugin = BundleFixture::get().createPlugin();
    ASSERT_NE (plugin, nullptr);
    plugin->processor().setCurrentProgram (programIndex (*plugin, "Missing Sample"));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_LT (destroySeconds (plugin), kPromptDestroySeconds);
    EXPECT_TRUE (settings.deleteFile());

    EXPECT_TRUE (settle()) << threadCount() << " threads, " << threads << " before";
    EXPECT_EQ (openFileCount(), files);
}
