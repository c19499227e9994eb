// The file and folder choosers of the editor: where they start, what a result does, one
// chooser at a time, an editor that closes with one showing, and the missing-sample folder
// question of a real load. The user is a stub that answers at once or never.

#include <filesystem>

#include <gtest/gtest.h>

#include "CHLVGUI.h"
#include "CPlayerGUI.h"
#include "EditorRig.h"
#include "EditorSeams.h"
#include "EnginePlatform.h"
#include "LayoutWriter.h"
#include "WaveFileWriter.h"
#include "WidgetTestSupport.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{
// Every instrument file request must carry exactly these flags, which select one existing file;
// each request the stub records is compared against this value.
constexpr int kOpenFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
// Sample-folder requests carry these flags instead, and always with an empty pattern, as the
// folder tests below expect.
constexpr int kFolderFlags =
    juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;

// A panel whose one label names the instrument (code 1).
std::string nameLabelLayout()
{
    // The label's width and height give it an area to double-click; a test counts labels reaching
    // one to know a newly loaded panel is up.
    LayoutWriter layout;
    layout.add ("Label", {{"2", "1"}, {"width", "200"}, {"height", "20"}});
    return layout.text();
}

// Each instrument here is a constant instrument whose panel is swapped for the one-label layout,
// so doubleClickName always has a name label to hit.
InstrumentFileWriter named (const std::string& name)
{
    InstrumentFileWriter writer = ProcessorRig::constantInstrument (name);
    writer.layout = nameLabelLayout();
    return writer;
}

// An instrument whose one zone reads a WAV file by path.
InstrumentFileWriter wavInstrument (const std::string& name, const std::string& samplePath)
{
    // The zone points at a path that may not exist; the missing-sample tests use a path that is
    // gone, so the load must ask for a folder.
    InstrumentFileWriter writer = named (name);
    writer.readFirstZoneFrom (samplePath);
    return writer;
}

// Any missing parent folders are created first, then a small file of 64 equal samples is saved,
// which gives the search a real file to find.
void writeWave (const fs::path& path)
{
    fs::create_directories (path.parent_path());
    WaveFileWriter::pcm (1, 16, std::vector<int32_t> (64, 8000)).save (path.string());
}

// Converting through the path's string gives the same juce::File type that requests report, so the
// two compare directly.
juce::File fileOf (const fs::path& path)
{
    return juce::File (juce::String (path.string()));
}

// The folder of the module whose code runs: this test program, outside a bundle.
juce::File moduleFolder()
{
    // This is the fallback start for Open Instrument, and the only start for Load Instrument.
    return juce::File (juce::String (getModulePath())).getParentDirectory();
}
} // namespace

// Only an absolute path to an existing directory is used as the start; an empty value, a relative
// name, a missing path or a file all fall back to the module folder.
TEST (Chooser, OpenInstrumentStartsInTheStoredFolderOnlyWhenItIsAnAbsoluteDirectory)
{
    EditorRig rig;
    rig.rig.addInstrument ("A.hlx", named ("A"));
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    ChooserStub stub (editor);
    // Each request is cancelled at once, so every case shows and closes its own chooser, and none
    // is left showing afterwards.
    stub.answerWith (juce::URL());

    // A real folder with this name exists under home, yet the relative value of the same name must
    // still fall back, so relative values are not resolved against home.
    const fs::path stored = rig.rig.home.path() / "stored;folder";
    fs::create_directories (stored);
    struct Case
    {
        std::string value;
        juce::File start;
    };
    const Case cases[] = {
        {"", moduleFolder()},
        {"rel", moduleFolder()},
        {"stored;folder", moduleFolder()},
        {"/not/there", moduleFolder()},
        {rig.rig.instrumentFolder() + "/A.hlx", moduleFolder()}, // a file
        {stored.string(), fileOf (stored)},
    };
    auto& properties = processor.settingsFile->getProperties();
    for (const auto& c : cases)
    {
        properties.setValue (CSettingsFile::kLoadInstrumentKey, juce::String (c.value));
        // Counting from the previous total checks that each double-click adds exactly one request.
        const size_t before = stub.requests.size();
        doubleClickName (editor);
        ASSERT_EQ (stub.requests.size(), before + 1) << c.value;
        const auto& request = stub.requests.back();
        EXPECT_EQ (request.startFolder, c.start) << c.value;
        EXPECT_EQ (request.title, "Open Instrument");
        EXPECT_EQ (request.pattern, "*.hlx");
        EXPECT_EQ (request.flags, kOpenFlags);
    }
    EXPECT_FALSE (editor.isChooserShowing());

    // Only the instrument-name label opens it.
    auto* panel = editor.playerPanel.get();
    // This event comes from the panel, not the label, so no chooser opens and the count stays at
    // six, one per case.
    editor.mouseDoubleClick (mouseEventOn (*panel, {5.0f, 5.0f}, {5.0f, 5.0f}, 2));
    EXPECT_EQ (stub.requests.size(), std::size (cases));
}

// A cancel or a non-local URL changes nothing; a local file is loaded, and its folder, not the
// file path, is stored.
TEST (Chooser, OpenInstrumentLoadsAndRemembersOnlyALocalFile)
{
    EditorRig rig;
    rig.rig.addInstrument ("A.hlx", named ("A"));
    const fs::path elsewhere = rig.rig.home.path() / "elsewhere";
    const std::string b = rig.rig.addInstrumentIn (elsewhere.string(), "B.hlx", named ("B"));
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    auto& properties = processor.settingsFile->getProperties();
    ChooserStub stub (editor);

    // A cancel, a result that is not a local file: nothing loads, nothing is remembered.
    for (const auto& answer : {juce::URL(), juce::URL ("https://example.org/B.hlx")})
    {
        stub.answerWith (answer);
        doubleClickName (editor);
        // Nothing is queued and the requested path is still A, so neither answer reached the
        // processor.
        EXPECT_FALSE (processor.hasPendingJobs());
        EXPECT_EQ (processor.getRequestedInstrumentPath(),
                   juce::String (rig.rig.instrumentFolder() + "/A.hlx"));
        // The fresh settings start without this key, and neither answer writes it.
        EXPECT_FALSE (properties.containsKey (CSettingsFile::kLoadInstrumentKey));
    }

    stub.answerWith (juce::URL (fileOf (b)));
    doubleClickName (editor);
    ASSERT_TRUE (rig.waitForLoads());
    EXPECT_EQ (processor.getCurrentInstrumentPath(), juce::String (b));
    // The stored value is the chosen file's parent folder.
    EXPECT_EQ (properties.getValue (CSettingsFile::kLoadInstrumentKey), juce::String (elsewhere.string()));
    // The next one starts there.
    ASSERT_TRUE (pumpUntil ([&] { return editor.playerPanel->labels.size() == 1; }));
    stub.answerWith (juce::URL());
    doubleClickName (editor);
    // The next chooser starts in the stored folder, following the absolute-directory rule above.
    EXPECT_EQ (stub.requests.back().startFolder, fileOf (elsewhere));

    // A file that is not an instrument fails in the load; its folder is remembered all the same.
    const fs::path notes = rig.rig.home.path() / "notes" / "readme.hlx";
    // The comma expression creates the folder before the path is passed; two bytes of text do not
    // make a valid instrument.
    InstrumentFileWriter::saveBytes ((fs::create_directories (notes.parent_path()), notes.string()),
                                     {'n', 'o'});
    stub.answerWith (juce::URL (fileOf (notes)));
    doubleClickName (editor);
    ASSERT_TRUE (rig.waitForLoads());
    EXPECT_FALSE (processor.didLastLoadSucceed());
    // Even though the load failed, the folder is stored, so remembering it does not depend on the
    // load succeeding.
    EXPECT_EQ (properties.getValue (CSettingsFile::kLoadInstrumentKey),
               juce::String (notes.parent_path().string()));
    // The failed load shows an alert, which is waited for and then dismissed so it cannot leak
    // into later tests.
    ASSERT_TRUE (pumpUntil ([] { return !alertTitles().isEmpty(); }));
    dismissAlerts();
}

// This path ignores the stored folder, and even a successful load through it writes no key.
TEST (Chooser, LoadInstrumentStartsInTheModulesFolderAndRemembersNothing)
{
    EditorRig rig;
    rig.rig.addInstrument ("A.hlx", named ("A"));
    const std::string b =
        rig.rig.addInstrumentIn ((rig.rig.home.path() / "else").string(), "B.hlx", named ("B"));
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    ChooserStub stub (editor);
    stub.answerWith (juce::URL (fileOf (b)));

    editor.chooseInstrumentFile();
    ASSERT_EQ (stub.requests.size(), 1u);
    EXPECT_EQ (stub.requests[0].title, "Load Instrument");
    EXPECT_EQ (stub.requests[0].startFolder, moduleFolder());
    EXPECT_EQ (stub.requests[0].pattern, "*.hlx");
    EXPECT_EQ (stub.requests[0].flags, kOpenFlags);
    ASSERT_TRUE (rig.waitForLoads());
    EXPECT_EQ (processor.getCurrentInstrumentPath(), juce::String (b));
    EXPECT_FALSE (processor.settingsFile->getProperties().containsKey (CSettingsFile::kLoadInstrumentKey));
}

TEST (Chooser, OneChooserAtATime)
{
    EditorRig rig;
    rig.rig.addInstrument ("A.hlx", named ("A"));
    const std::string b = rig.rig.addInstrument ("B.hlx", named ("B"));
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    // With no answer set, every request stays pending until answerPending is called.
    ChooserStub stub (editor); // stays pending

    doubleClickName (editor);
    ASSERT_EQ (stub.requests.size(), 1u);
    EXPECT_TRUE (editor.isChooserShowing());

    // Further user requests are ignored; the missing-sample question waits its turn.
    doubleClickName (editor);
    editor.chooseInstrumentFile();
    editor.locateInstrumentFolder();
    int answers = 0;
    juce::File answered ("/sentinel");
    // A sample-folder question is not dropped like those: it is queued, and its callback stays
    // uncalled until its turn comes.
    editor.chooseSampleFolder ("Locate Sample Folder for x.wav", fileOf (rig.rig.home.path()),
                               [&] (const juce::File& folder)
                               {
                                   ++answers;
                                   answered = folder;
                               });
    EXPECT_EQ (stub.requests.size(), 1u);
    EXPECT_EQ (answers, 0);
    EXPECT_EQ (editor.getNumWaitingQuestions(), 1);

    // The first chooser's answer still counts, and then the question is asked.
    stub.answerPending (juce::URL (fileOf (b)));
    ASSERT_EQ (stub.requests.size(), 2u);
    EXPECT_EQ (stub.requests[1].title, "Locate Sample Folder for x.wav");
    EXPECT_TRUE (editor.isChooserShowing());
    EXPECT_EQ (editor.getNumWaitingQuestions(), 0);
    ASSERT_TRUE (rig.waitForLoads());
    EXPECT_EQ (processor.getCurrentInstrumentPath(), juce::String (b));
    // This answer goes to the question: its callback runs once with the chosen folder, and no
    // chooser is left showing.
    stub.answerPending (juce::URL (fileOf (rig.rig.home.path())));
    EXPECT_EQ (answers, 1);
    EXPECT_EQ (answered, fileOf (rig.rig.home.path()));
    EXPECT_FALSE (editor.isChooserShowing());

    // With none showing, the next request shows.
    editor.chooseInstrumentFile();
    EXPECT_EQ (stub.requests.size(), 3u);
}

TEST (Chooser, AnEditorClosedWithAChooserShowingLoadsNothingLater)
{
    // The user's own choosers: a later answer does nothing.
    EditorRig rig;
    rig.rig.addInstrument ("A.hlx", named ("A"));
    const std::string b = rig.rig.addInstrument ("B.hlx", named ("B"));
    CHLV& processor = rig.createProcessor();
    // The path is captured before any chooser opens, so a late answer can be shown to leave it
    // unchanged.
    const juce::String requested = processor.getRequestedInstrumentPath();

    // Both ways of opening an instrument chooser are covered, double-click and Load.
    for (const bool doubleClick : {true, false})
    {
        auto& editor = rig.openEditor();
        ChooserStub stub (editor);
        if (doubleClick)
            doubleClickName (editor);
        else
            editor.chooseInstrumentFile();
        ASSERT_EQ (stub.requests.size(), 1u);
        // The editor closes while its request is still pending, but the stub lives on to answer
        // afterwards.
        rig.closeEditor();

        // The user answers after the view closed.
        stub.answerPending (juce::URL (fileOf (b)));
        // Pumping messages lets any posted work run before the checks that nothing was queued.
        pumpMessages (20ms);
        EXPECT_FALSE (processor.hasPendingJobs());
        EXPECT_EQ (processor.getRequestedInstrumentPath(), requested);
        EXPECT_FALSE (
            processor.settingsFile->getProperties().containsKey (CSettingsFile::kLoadInstrumentKey));
    }

    // A sample's folder: whoever asked gets no folder as the editor goes, so a load job never
    // waits for a chooser that is gone (a new editor may take the link before it looks); so
    // do the questions waiting behind it, in the order asked.
    auto& editor = rig.openEditor();
    ChooserStub stub (editor);
    std::vector<std::pair<int, juce::File>> answers;
    // The first question is shown and the other two queue behind it, which the count of two
    // checks.
    for (int question = 0; question < 3; ++question)
        editor.chooseSampleFolder ("Locate Sample Folder for kick.wav", {},
                                   [&answers, question] (const juce::File& folder)
                                   { answers.emplace_back (question, folder); });
    ASSERT_TRUE (answers.empty());
    EXPECT_EQ (editor.getNumWaitingQuestions(), 2);
    // Closing calls every callback with an empty folder, in the order asked, so no caller waits
    // for an answer that cannot come.
    rig.closeEditor();
    const std::vector<std::pair<int, juce::File>> none{{0, {}}, {1, {}}, {2, {}}};
    EXPECT_EQ (answers, none);
    // A late answer to the chooser that was shown adds no fourth call.
    stub.answerPending (juce::URL (fileOf (rig.rig.home.path())));
    EXPECT_EQ (answers.size(), 3u);
}

TEST (Chooser, TheSampleFolderChooserStartsInAnExistingFolderElseAtHome)
{
    EditorRig rig;
    rig.rig.addInstrument ("A.hlx", named ("A"));
    rig.createProcessor();
    auto& editor = rig.openEditor();
    ChooserStub stub (editor);
    // Each chooser is cancelled at once, so every call below is shown rather than queued.
    stub.answerWith (juce::URL());
    const juce::File home = fileOf (rig.rig.home.path());
    const juce::File folder = fileOf (rig.rig.home.path() / "samples");
    folder.createDirectory();

    // Only an existing directory is used as given; an empty file, a missing path or a file start
    // at home instead.
    const std::pair<juce::File, juce::File> cases[] = {
        {folder, folder},
        {juce::File(), home},
        {fileOf (rig.rig.home.path() / "not-there"), home},
        {fileOf (rig.rig.instrumentFolder() + "/A.hlx"), home}, // a file
    };
    for (const auto& [given, start] : cases)
    {
        editor.chooseSampleFolder ("Locate Sample Folder for kick.wav", given, [] (const juce::File&) {});
        EXPECT_EQ (stub.requests.back().startFolder, start) << given.getFullPathName();
        EXPECT_EQ (stub.requests.back().title, "Locate Sample Folder for kick.wav");
        EXPECT_EQ (stub.requests.back().pattern, "");
        EXPECT_EQ (stub.requests.back().flags, kFolderFlags);
    }
}

// The sample lies two levels down in chosen/deep, so choosing chosen can only find it by looking
// in subfolders; any other answer loads no zone.
TEST (Chooser, AMissingSampleIsLookedForInTheFolderTheUserChooses)
{
    enum class User
    {
        choosesItsFolder,
        choosesAnotherFolder,
        cancels,
        choosesAWebAddress,
        closesTheEditor
    };
    struct Case
    {
        User user;
        size_t zones;
        bool remembered;
    };
    // Choosing a folder stores it even when nothing is found there; cancelling, choosing a web
    // address or closing the editor stores nothing.
    const Case cases[] = {
        {User::choosesItsFolder, 1, true}, {User::choosesAnotherFolder, 0, true},
        {User::cancels, 0, false},         {User::choosesAWebAddress, 0, false},
        {User::closesTheEditor, 0, false},
    };
    for (const auto& c : cases)
    {
        // The case's enum value is printed with each failure to show which case failed.
        SCOPED_TRACE (static_cast<int> (c.user));
        // A fresh rig for each case means no stored folder or request carries over from the one
        // before.
        EditorRig rig;
        rig.rig.addInstrument ("A.hlx", named ("A"));
        const fs::path chosen = rig.rig.home.path() / "chosen";
        writeWave (chosen / "deep" / "kick.wav");
        const fs::path another = rig.rig.home.path() / "another";
        fs::create_directories (another);
        CHLV& processor = rig.createProcessor();
        auto& editor = rig.openEditor();
        ChooserStub stub (editor);
        if (c.user == User::choosesItsFolder)
            stub.answerWith (juce::URL (fileOf (chosen)));
        else if (c.user == User::choosesAnotherFolder)
            stub.answerWith (juce::URL (fileOf (another)));
        else if (c.user == User::cancels)
            stub.answerWith (juce::URL());
        else if (c.user == User::choosesAWebAddress)
            stub.answerWith (juce::URL ("https://example.org/samples"));

        // The title is built from the missing file's name, and the expected start is home.
        const std::string k = rig.rig.addInstrument ("K.hlx", wavInstrument ("K", "/gone/kick.wav"));
        processor.loadInstrument (-1, juce::String (k), {}, false);
        ASSERT_TRUE (pumpUntil ([&] { return !stub.requests.empty(); }));
        EXPECT_EQ (stub.requests[0].title, "Locate Sample Folder for kick.wav");
        EXPECT_EQ (stub.requests[0].startFolder, fileOf (rig.rig.home.path()));
        EXPECT_EQ (stub.requests[0].flags, kFolderFlags);

        if (c.user == User::closesTheEditor)
        {
            // The job waiting for the answer goes on without one.
            const auto closed = std::chrono::steady_clock::now();
            rig.closeEditor();
            ASSERT_TRUE (rig.waitForLoads (1100ms));
            EXPECT_LT (std::chrono::steady_clock::now() - closed, 1100ms);
            // The chooser that was pending can still be answered, but the answer changes nothing.
            stub.answerPending (juce::URL (fileOf (chosen))); // too late: nothing
            pumpMessages (10ms);
        }
        ASSERT_TRUE (rig.waitForLoads());
        // In every case the load succeeds, even with zero zones.
        EXPECT_TRUE (processor.didLastLoadSucceed());
        EXPECT_EQ (processor.getCurrentInstrumentPath(), juce::String (k));
        EXPECT_EQ (zonesLoaded (processor), c.zones);
        const juce::String remembered =
            processor.settingsFile->getProperties().getValue (CSettingsFile::kMissingFolderKey);
        EXPECT_EQ (remembered.isNotEmpty(), c.remembered) << remembered;
        // One request only: the question is never asked a second time for the same load.
        EXPECT_EQ (stub.requests.size(), 1u);
    }
}

// A question that arrives while the user's chooser shows is queued, and the load job waits on it.
TEST (Chooser, AMissingSampleQuestionWhileAnotherChooserShowsWaitsItsTurn)
{
    EditorRig rig;
    rig.rig.addInstrument ("A.hlx", named ("A"));
    const fs::path chosen = rig.rig.home.path() / "chosen";
    writeWave (chosen / "kick.wav");
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    ChooserStub stub (editor); // stays pending
    doubleClickName (editor);
    ASSERT_TRUE (editor.isChooserShowing());

    // The load job keeps waiting for the question while the user's chooser shows.
    const std::string k = rig.rig.addInstrument ("K.hlx", wavInstrument ("K", "/gone/kick.wav"));
    processor.loadInstrument (-1, juce::String (k), {}, false);
    // Up to five seconds are allowed for the question to queue; the extra 50 ms that follow show
    // the job still loading with no second request shown.
    ASSERT_TRUE (pumpUntil ([&] { return editor.getNumWaitingQuestions() == 1; }, 5s));
    pumpMessages (50ms);
    EXPECT_TRUE (processor.isLoading());
    EXPECT_EQ (stub.requests.size(), 1u);

    // The user cancels the first chooser; the question is asked then, and its answer counts.
    stub.answerPending (juce::URL());
    ASSERT_EQ (stub.requests.size(), 2u);
    EXPECT_EQ (stub.requests[1].title, "Locate Sample Folder for kick.wav");
    stub.answerPending (juce::URL (fileOf (chosen)));
    // The sample sits directly in chosen, and it is found there.
    ASSERT_TRUE (rig.waitForLoads (5s));
    EXPECT_EQ (processor.getCurrentInstrumentPath(), juce::String (k));
    EXPECT_EQ (zonesLoaded (processor), 1u);
    EXPECT_FALSE (editor.isChooserShowing());
}
