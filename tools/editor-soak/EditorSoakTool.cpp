// orbelline-editor-soak: the end-to-end editor soak (tests/e2e/EditorSoak.h) for as many cycles
// and at whatever pace the command line asks, against the built bundle in a fixture of its
// own. A stress tool for the panel under load, to run starved of CPU:
//
//   taskset -c 2,3 orbelline-editor-soak --cycles 5000 --program-ms 12 --shown-ms 3..12
//
// Options: --cycles N (default 1000), --minutes M (default 30), --program-ms MS between
// program changes (default 12), --shown-ms A..B for each editor (default 3..12), --seed S.
// Prints the cycles, blocks and program changes it ran; exits 1 when a view had an odd size
// or the host's window was resized from another thread than its message thread (the first
// such stack goes to stderr), 2 on a usage error. Needs an X display and an XSETTINGS manager,
// as the end-to-end tests do.

#include <cstdlib>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "BareXServer.h"
#include "BundleFixture.h"
#include "EditorSoak.h"

namespace
{
EditorSoak::Settings settings;

bool parseRange (const std::string& text, int& low, int& high)
{
    const auto dots = text.find ("..");
    if (dots == std::string::npos)
        return false;
    low = std::atoi (text.substr (0, dots).c_str());
    high = std::atoi (text.substr (dots + 2).c_str());
    return low >= 0 && high >= low;
}

bool parse (int argc, char** argv)
{
    settings.cycles = 1'000;
    settings.timeLimit = std::chrono::minutes (30);
    settings.programInterval = std::chrono::milliseconds (12);
    settings.shownMin = std::chrono::milliseconds (3);
    settings.shownMax = std::chrono::milliseconds (12);
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        const int number = std::atoi (value.c_str());
        if (option == "--cycles" && number > 0)
            settings.cycles = number;
        else if (option == "--minutes" && number > 0)
            settings.timeLimit = std::chrono::minutes (number);
        else if (option == "--program-ms" && number > 0)
            settings.programInterval = std::chrono::milliseconds (number);
        else if (option == "--seed")
            settings.seed = static_cast<uint32_t> (std::strtoul (value.c_str(), nullptr, 10));
        else if (int low = 0, high = 0; option == "--shown-ms" && parseRange (value, low, high))
        {
            settings.shownMin = std::chrono::milliseconds (low);
            settings.shownMax = std::chrono::milliseconds (high);
        }
        else
            return false;
    }
    return true;
}
} // namespace

TEST (EditorSoakTool, Run)
{
    auto plugin = BundleFixture::get().createPlugin (48'000.0, 256);
    ASSERT_NE (plugin, nullptr);
    auto& processor = plugin->processor();
    processor.prepareToPlay (48'000.0, 256);
    const auto result = EditorSoak::run (
        processor, settings,
        [] (int cycle, int width) { std::cerr << "cycle " << cycle << ": a view " << width << " wide\n"; });
    processor.releaseResources();
    std::cout << result.cycles << " editors, " << result.blocks << " blocks, " << result.programChanges
              << " program changes, " << result.oddWidths << " odd views, " << result.foreignThreadResizes
              << " resizes from another thread\n";
    EXPECT_GT (result.cycles, 0);
    EXPECT_EQ (result.oddWidths, 0);
    EXPECT_EQ (result.foreignThreadResizes, 0);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    if (!parse (argc, argv))
    {
        std::cerr << "usage: orbelline-editor-soak [--cycles N] [--minutes M] [--program-ms MS] "
                     "[--shown-ms A..B] [--seed S]\n";
        return 2;
    }
    BareXServer::prepare();
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::AddGlobalTestEnvironment (new BundleFixture()); // gtest owns it
    return RUN_ALL_TESTS() == 0 ? 0 : 1;
}
