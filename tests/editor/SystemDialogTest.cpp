// The system's file dialog behind the editor's choosers: when the editor uses it (zenity or
// kdialog found as `which` finds them, and as the framework found them), what it is asked,
// and what its answers do: a path whose name came back as other text is refused with an
// alert that asks for a rename, a path that does not exist with one that says so, an empty
// answer and a cancel do nothing, a good path acts. The dialog is a zenity script of the
// test's own.

#include <filesystem>
#include <functional>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CChooserDecision.h"
#include "CFolderBrowser.h"
#include "CHLVGUI.h"
#include "EditorRig.h"
#include "EditorSeams.h"
#include "HostileFolders.h"
#include "SpawnedProgram.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using hostile::fileOf;

namespace
{
const juce::String kRename =
    "\n\nIts name, or the name of a folder above it, cannot be read. Rename it, then choose it again.";
const juce::String kMissing = "\n\nIt does not exist.";

// Whether the system's `which` finds `program` with `searchPath` as its PATH.
bool whichFinds (const std::string& program, const std::string& searchPath)
{
    const SpawnedProgram which =
        SpawnedProgram::run ({"/usr/bin/env", "PATH=" + searchPath, "/usr/bin/which", program}, 10s);
    return which.finished && which.exitCode == 0;
}

// The working folder for a while.
struct WorkingFolder
{
    explicit WorkingFolder (const fs::path& folder) : previous (fs::current_path())
    {
        fs::current_path (folder);
    }
    ~WorkingFolder() { fs::current_path (previous); }
    fs::path previous;
};

void makeProgram (const fs::path& path, fs::perms permissions)
{
    hostile::writeBytes (path, "#!/bin/sh\nexit 0\n");
    fs::permissions (path, permissions);
}

// Pumps until an alert is on screen; its description (title, ". ", message), or empty.
juce::String waitForAlert()
{
    juce::String description;
    pumpUntil (
        [&]
        {
            const auto alerts = hostile::alertDescriptions();
            if (alerts.isEmpty())
                return false;
            description = alerts[0];
            return true;
        },
        30s);
    return description;
}
} // namespace

TEST (SystemDialog, ProgramsAreFoundOnThePathAsWhichFindsThem)
{
    ASSERT_TRUE (fs::exists ("/usr/bin/which") && fs::exists ("/usr/bin/env"));
    TemporaryFolder temp;
    const fs::path root = temp.path();
    const auto runnable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    makeProgram (root / "runs" / "zenity", runnable);
    makeProgram (root / "reads" / "zenity", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories (root / "folder" / "zenity");
    fs::create_directories (root / "links");
    fs::create_symlink (root / "runs" / "zenity", root / "links" / "zenity");
    fs::create_directories (root / "dangling");
    fs::create_symlink (root / "gone", root / "dangling" / "zenity");
    fs::create_directories (root / "empty");
    // The working folder holds a runnable one: an empty entry of the list names it.
    makeProgram (root / "here" / "zenity", runnable);
    const WorkingFolder here (root / "here");

    const auto at = [&] (const char* folder) { return (root / folder).string(); };
    struct Case
    {
        std::string path;
        bool found;
    };
    const Case cases[] = {
        {at ("runs"), true},
        {at ("reads"), false},
        {at ("folder"), false},
        {at ("links"), true},
        {at ("dangling"), false},
        {at ("reads") + ":" + at ("runs"), true},
        {at ("reads") + ":" + at ("folder") + ":" + at ("dangling"), false},
        {at ("empty") + "/", false},
        {at ("runs") + "/", true},
        {"", false},
        {":", true},
        {at ("empty") + ":", true},
        {":" + at ("empty"), true},
        {at ("empty") + "::" + at ("reads"), true},
        {at ("empty") + ":" + at ("reads"), false},
        {"relative/nowhere", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (CChooserDecision::isOnSearchPath ("zenity", c.path), c.found) << c.path;
        // The system's own `which` agrees.
        EXPECT_EQ (whichFinds ("zenity", c.path), c.found) << c.path;
    }
    EXPECT_FALSE (CChooserDecision::isOnSearchPath ("", at ("runs")));
    EXPECT_TRUE (CChooserDecision::isOnSearchPath ((root / "runs" / "zenity").string(), ""));

    // This process's PATH: kdialog counts as well as zenity.
    makeProgram (root / "kde" / "kdialog", runnable);
    const struct
    {
        std::string path;
        bool found;
    } ofProcess[] = {{at ("runs"), true}, {at ("kde"), true}, {at ("empty"), false}, {at ("reads"), false}};
    for (const auto& c : ofProcess)
    {
        const hostile::SearchPath path (c.path);
        EXPECT_EQ (CChooserDecision::systemDialogOnPath(), c.found) << c.path;
    }
}

TEST (SystemDialog, AnswersThatNameNothingAreRefusedWithAnAlertAndCancelsDoNothing)
{
    EditorRig rig;
    hostile::HostileFolder::addInstrument (rig.rig.instrumentFolder(), "A.hlx", "A");
    const hostile::HostileFolder folder (rig.rig.home.path() / "hostile");
    const fs::path fiveByteFolder = rig.rig.home.path() / hostile::kFiveByteForms;
    const fs::path inFiveByteFolder = hostile::HostileFolder::addInstrument (fiveByteFolder, "B.hlx", "B");
    hostile::FakeSystemDialog zenity (rig.rig.home.path() / "bin");
    const hostile::SearchPath path (zenity.searchPath());

    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    const juce::String first = processor.getCurrentInstrumentPath();
    ASSERT_TRUE (CChooserDecision::useSystemDialog());

    // zenity prints the chosen path and a newline.
    struct Case
    {
        const char* what;
        std::string answer;
        int status;
        std::optional<fs::path> loads;
        // The alert's message names the path as it came back (its start, and its end), then
        // says why.
        struct Alert
        {
            std::string start, end;
            juce::String why;
        };
        std::optional<Alert> alert;
    };
    const std::string home = rig.rig.home.path().string();
    const std::string kits = (folder.root / "Kits").string();
    const Case cases[] = {
        {"cancel", "", 1, std::nullopt, std::nullopt},
        {"empty answer", "", 0, std::nullopt, std::nullopt},
        {"a file in a Latin-1 folder", folder.lost.string() + "\n", 0, std::nullopt,
         Case::Alert{"Cannot open\n" + home + "/hostile/", "/Lost.hlx", kRename}},
        {"a file in a folder of five-byte forms", inFiveByteFolder.string() + "\n", 0, std::nullopt,
         Case::Alert{"Cannot open\n" + home + "/", "/B.hlx", kRename}},
        // Next to a name that cannot be read, a missing name may be that one as it came back.
        {"a missing path beside a name that cannot be read", home + "/not/there.hlx\n", 0, std::nullopt,
         Case::Alert{"Cannot open\n" + home + "/not/there.hlx", "", kRename}},
        {"a missing path among names that can be read", kits + "/not/there.hlx\n", 0, std::nullopt,
         Case::Alert{"Cannot open\n" + kits + "/not/there.hlx", "", kMissing}},
        // The replacement character is what an undecodable byte often comes back as.
        {"a replacement character among names that can be read", kits + "/\xef\xbf\xbd.hlx\n", 0,
         std::nullopt, Case::Alert{"Cannot open\n" + kits + "/\xef\xbf\xbd.hlx", "", kRename}},
        {"a file with a 255-byte name", folder.longNamed.string() + "\n", 0, folder.longNamed, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        zenity.answer (c.answer, c.status);
        const int calls = zenity.calls();
        editor.chooseInstrumentFile();
        EXPECT_EQ (editor.getFolderBrowser(), nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return !editor.isChooserShowing(); }, 30s));
        EXPECT_EQ (zenity.calls(), calls + 1);
        // The framework names the start folder's last part as the file to select.
        const auto arguments = zenity.arguments();
        ASSERT_EQ (arguments.size(), 4u);
        EXPECT_EQ (
            std::vector<std::string> (arguments.begin(), arguments.begin() + 3),
            (std::vector<std::string>{"--file-selection", "--title=Load Instrument", "--file-filter=*.hlx"}));
        EXPECT_TRUE (arguments[3].starts_with ("--filename=")) << arguments[3];
        if (c.alert)
        {
            const juce::String description = waitForAlert();
            EXPECT_TRUE (description.startsWith ("Load Instrument. " + textFromOutside (c.alert->start)))
                << description;
            EXPECT_TRUE (description.endsWith (textFromOutside (c.alert->end) + c.alert->why)) << description;
            dismissAlerts();
        }
        else
        {
            pumpMessages (50ms);
            EXPECT_TRUE (hostile::alertDescriptions().isEmpty());
        }
        ASSERT_TRUE (rig.waitForLoads());
        EXPECT_EQ (processor.getCurrentInstrumentPath().toStdString(),
                   c.loads ? c.loads->string() : first.toStdString());
    }

    // The folder choosers ask for a folder, with their titles.
    zenity.answer ("", 1);
    editor.chooseSampleFolder ("Locate Sample Folder for kick.wav", fileOf (folder.root),
                               [] (const juce::File&) {});
    ASSERT_TRUE (pumpUntil ([&] { return !editor.isChooserShowing(); }, 30s));
    EXPECT_EQ (zenity.arguments(),
               (std::vector<std::string>{"--file-selection", "--title=Locate Sample Folder for kick.wav",
                                         "--directory", "--filename=hostile"}));
}

TEST (SystemDialog, AFolderWhoseNameCameBackAsOtherTextStartsNoScan)
{
    EditorRig rig;
    const hostile::HostileFolder folder (rig.rig.home.path() / "hostile");
    hostile::FakeSystemDialog zenity (rig.rig.home.path() / "bin");
    const hostile::SearchPath path (zenity.searchPath());
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    ASSERT_NE (editor.noInstrumentsPanel, nullptr);

    // The Latin-1 folder holds an instrument, but its name comes back as other text.
    zenity.answer ((folder.root / hostile::kLatin1Folder).string() + "\n");
    editor.locateInstrumentFolder();
    const juce::String description = waitForAlert();
    EXPECT_TRUE (description.startsWith ("Locate instrument folder. Cannot open\n")) << description;
    EXPECT_TRUE (description.endsWith (kRename)) << description;
    EXPECT_EQ (zenity.arguments(), (std::vector<std::string>{
                                       "--file-selection", "--title=Locate instrument folder", "--directory",
                                       "--filename=" + rig.rig.home.path().filename().string()}));
    dismissAlerts();
    EXPECT_TRUE (processor.getInstrumentFiles().isEmpty());
    EXPECT_TRUE (editor.noInstrumentsPanel->isVisible());

    zenity.answer ((folder.root / "Kits").string() + "\n");
    editor.locateInstrumentFolder();
    ASSERT_TRUE (pumpUntil ([&] { return !processor.getInstrumentFiles().isEmpty(); }, 30s));
    ASSERT_TRUE (rig.waitForLoads());
    EXPECT_EQ (processor.getCurrentInstrumentPath(), fileOf (folder.good).getFullPathName());
    EXPECT_TRUE (hostile::alertDescriptions().isEmpty());
}

TEST (SystemDialog, EveryChooserTellsAPathThatDoesNotExistFromANameThatCameBackAsOtherText)
{
    EditorRig rig;
    hostile::HostileFolder::addInstrument (rig.rig.instrumentFolder(), "A.hlx", "A");
    const hostile::HostileFolder folder (rig.rig.home.path() / "hostile");
    hostile::FakeSystemDialog zenity (rig.rig.home.path() / "bin");
    const hostile::SearchPath path (zenity.searchPath());
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    ASSERT_TRUE (rig.waitForLoads());
    const juce::String first = processor.getCurrentInstrumentPath();

    // Each chooser, first with a path that does not exist below "Kits" (whose names can all be
    // read), then with one whose name came back as other text.
    const fs::path kits = folder.root / "Kits";
    struct Chooser
    {
        const char* title;
        std::function<void()> open;
        fs::path missing, unreadable;
    };
    const Chooser choosers[] = {
        {"Open Instrument", [&] { doubleClickName (editor); }, kits / "Gone.hlx", folder.lost},
        {"Load Instrument", [&] { editor.chooseInstrumentFile(); }, kits / "gone" / "deeper" / "Gone.hlx",
         folder.lost},
        {"Locate instrument folder", [&] { editor.locateInstrumentFolder(); }, kits / "Gone",
         folder.root / hostile::kLatin1Folder},
    };
    for (const auto& chooser : choosers)
    {
        SCOPED_TRACE (chooser.title);
        zenity.answer (chooser.missing.string() + "\n");
        chooser.open();
        EXPECT_EQ (waitForAlert(), juce::String (chooser.title) + ". Cannot open\n" +
                                       textFromOutside (chooser.missing.string()) + kMissing);
        dismissAlerts();

        zenity.answer (chooser.unreadable.string() + "\n");
        chooser.open();
        const juce::String description = waitForAlert();
        EXPECT_TRUE (description.startsWith (juce::String (chooser.title) + ". Cannot open\n" +
                                             textFromOutside (folder.root.string())))
            << description;
        EXPECT_TRUE (description.endsWith (kRename)) << description;
        dismissAlerts();
    }
    ASSERT_TRUE (rig.waitForLoads());
    EXPECT_EQ (processor.getCurrentInstrumentPath(), first);
    EXPECT_EQ (processor.getInstrumentFiles().size(), 1);
}
