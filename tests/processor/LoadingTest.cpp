/*
 * Drives the processor's instrument loading through a ProcessorRig, which writes instrument files
 * into a temporary home folder and creates and destroys the processor. The tests cover how a
 * requested path is matched, how it is retried after a failure, and where missing samples are
 * looked for. That search includes asking an attached FakeEditor to choose a folder and
 * remembering the answer in the settings. Other tests hold the instrument structure with
 * StructureHolder, so a load stays in progress while requests and rate changes arrive, and they
 * time destruction to show that waiting jobs and searches end quickly without leaving threads or
 * open files behind. Most steps wait for queued jobs with rig.waitForJobs before checking results.
 */
#include "FakeEditor.h"
#include "ProcessorRig.h"
#include "StructureHolder.h"
#include "TestMessageThread.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <thread>

#include "FieldAccess.h"
#include "WaveFileWriter.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
// An instrument whose one zone reads a WAV file beside it (or elsewhere, after a move).
InstrumentFileWriter wavInstrument (const std::string& name, const std::string& samplePath)
{
    InstrumentFileWriter writer = ProcessorRig::constantInstrument (name);
    writer.readFirstZoneFrom (samplePath);
    return writer;
}

void writeWave (const fs::path& path)
{
    fs::create_directories (path.parent_path());
    // A small mono 16-bit PCM file of 64 equal samples, enough for a zone to load once the file is
    // found.
    WaveFileWriter::pcm (1, 16, std::vector<int32_t> (64, 8000)).save (path.string());
}

// Many groups of many zones: a load long enough to act during it.
InstrumentFileWriter bigInstrument (const std::string& name, int zones)
{
    InstrumentFileWriter writer = ProcessorRig::constantInstrument (name);
    auto& group = writer.groups[0];
    // Starting at 1 keeps zone 0, so the group ends with exactly 'zones' zones, for example 200
    // for the biggest instrument.
    for (int i = 1; i < zones; ++i)
    {
        // Each copy is taken by value from zone 0, so the added zones keep its settings and differ
        // only in their path.
        auto zone = group.zones[0];
        zone.path = "zone" + std::to_string (i) + ".wav";
        group.zones.push_back (zone);
    }
    return writer;
}

// Counts every entry, including '.' and '..'. Only before-and-after counts are compared, so those
// two cancel out. A folder that cannot be opened counts as 0.
size_t countEntries (const char* folder)
{
    size_t count = 0;
    if (DIR* stream = ::opendir (folder))
    {
        while (::readdir (stream) != nullptr)
            ++count;
        ::closedir (stream);
    }
    return count;
}

} // namespace

TEST (LoadingTest, RequestsByPathMatchExactlyFirstThenWithoutCase)
{
    ProcessorRig rig;
    const std::string first = rig.addInstrument ("A.hlx", ProcessorRig::constantInstrument ("A"));
    const std::string kit = rig.addInstrument ("Kit.hlx", ProcessorRig::constantInstrument ("Kit"));
    const std::string upper = rig.addInstrument ("KIT.hlx", ProcessorRig::constantInstrument ("KIT"));
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());
    // Right after creation the current path is A.hlx's.
    EXPECT_EQ (processor.getCurrentInstrumentPath(), juce::String (first));

    // Exact match first.
    processor.loadInstrument (-1, juce::String (upper), {}, false);
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_EQ (processor.instrument.name, "KIT");
    // The program index follows the file's place in the instrument list, so the exact-case
    // KIT.hlx, not Kit.hlx, is selected.
    EXPECT_EQ (processor.getCurrentProgram(), processor.getInstrumentFiles().indexOf (juce::File (upper)));

    // The path last requested again: nothing is queued.
    processor.loadInstrument (-1, juce::String (upper), {}, false);
    // Checked straight after the call with no wait: a repeat of the current path leaves no job
    // pending.
    EXPECT_FALSE (processor.hasPendingJobs());

    // A path in another case that names no file: its index is found without case, the path
    // stays as given, and the load fails.
    const juce::String otherCase = juce::String (kit).replace ("Kit.hlx", "kIT.hlx");
    // No kIT.hlx exists on disk, so the load fails while the previous instrument and its path stay
    // current.
    processor.loadInstrument (-1, otherCase, {}, false);
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_FALSE (processor.didLastLoadSucceed());
    EXPECT_EQ (processor.instrument.name, "KIT");
    EXPECT_EQ (processor.getCurrentInstrumentPath(), juce::String (upper));
}

TEST (LoadingTest, AFailedPathCanBeRequestedAgainOnceItsFileIsBack)
{
    ProcessorRig rig;
    rig.addInstrument ("A.hlx", ProcessorRig::constantInstrument ("A"));
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());
    const juce::String loaded = processor.getCurrentInstrumentPath();

    // Its folder does not exist yet, so the first load of this path fails.
    const std::string later = (rig.home.path() / "later" / "Later.hlx").string();
    processor.loadInstrument (-1, juce::String (later), {}, false);
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_FALSE (processor.didLastLoadSucceed());
    EXPECT_EQ (processor.getCurrentInstrumentPath(), loaded);
    // The failed path is not kept as the requested one, so asking for it again later is not taken
    // as a repeat.
    EXPECT_EQ (processor.getRequestedInstrumentPath(), "");
    EXPECT_FALSE (processor.isLoading());

    // The file now appears at exactly the path that failed.
    rig.addInstrumentIn ((rig.home.path() / "later").string(), "Later.hlx",
                         ProcessorRig::constantInstrument ("Later"));
    processor.loadInstrument (-1, juce::String (later), {}, false);
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_TRUE (processor.didLastLoadSucceed());
    EXPECT_EQ (processor.instrument.name, "Later");
    // Not in the list: the index it came with.
    EXPECT_EQ (processor.getCurrentProgramIndex(), -1);
}

TEST (LoadingTest, MissingSamplesAreFoundBesideTheFileOrInTheMissingFolder)
{
    ProcessorRig rig;
    const fs::path library = rig.home.path() / "library";
    // Found in the parent folder of the path the file names, in another case.
    writeWave (library / "one" / "deep" / "TONE.WAV");
    // The search starts in library/one, the folder of the named path, and finds deep/TONE.WAV
    // below it despite the different case.
    rig.addInstrument ("A.hlx", wavInstrument ("A", (library / "one" / "tone.wav").string()));
    // Found only in the "missing folder".
    writeWave (library / "two" / "elsewhere" / "far.wav");
    rig.addInstrument ("B.hlx", wavInstrument ("B", "/nowhere/far.wav"));
    // Nowhere: a wildcard name finds nothing.
    rig.addInstrument ("C.hlx", wavInstrument ("C", "/nowhere/*.wav"));
    // The settings give the instrument folder and library/two as the missing folder, where B's
    // elsewhere/far.wav is found.
    rig.writeSettings ({{"Tarnix DSP:Tarnix Orbelline.instruments", rig.instrumentFolder()},
                        {"missing folder", (library / "two").string()}});
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    // Loads a program by index and counts the first group's zones. A zone whose sample is not
    // found is dropped, so C ends with 0 zones while its load still succeeds.
    const auto zonesOfProgram = [&] (int program)
    {
        processor.setCurrentProgram (program);
        EXPECT_TRUE (rig.waitForJobs());
        EXPECT_TRUE (processor.didLastLoadSucceed());
        return processor.instrument.groups.at (0)->zones.size();
    };
    EXPECT_EQ (zonesOfProgram (0), 1u);
    EXPECT_EQ (zonesOfProgram (1), 1u);
    EXPECT_EQ (zonesOfProgram (2), 0u);
}

TEST (LoadingTest, TheUsersFolderChoiceIsSearchedAndRemembered)
{
    ProcessorRig rig;
    const fs::path chosen = rig.home.path() / "chosen";
    writeWave (chosen / "x" / "kick.wav");
    rig.addInstrument ("A.hlx", ProcessorRig::constantInstrument ("A"));
    rig.useInstrumentFolder();
    // The editor is told about the end of a load on the message thread, so one has to be running.
    TestMessageThread messageThread;
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    FakeEditor editor;
    // The fake chooser answers with the chosen folder, where x/kick.wav lies one level down.
    editor.chooser = FakeEditor::Chooser::choose;
    editor.chosenFolder = juce::File (chosen.string());
    processor.editorLink.attach (editor);

    processor.loadInstrument (
        -1, juce::String (rig.addInstrument ("K.hlx", wavInstrument ("K", "/gone/kick.wav"))), {}, false);
    ASSERT_TRUE (rig.waitForJobs());
    // One chooser request, titled with the missing name. The answer is stored as the missing
    // folder setting.
    EXPECT_EQ (editor.chooserRequests.load(), 1);
    EXPECT_EQ (editor.chooserTitles.at (0), "Locate Sample Folder for kick.wav");
    EXPECT_EQ (processor.instrument.groups.at (0)->zones.size(), 1u);
    EXPECT_EQ (processor.settingsFile->getProperties().getValue ("missing folder"),
               juce::String (chosen.string()));
    // The end of the load reached the editor on the message thread.
    EXPECT_TRUE (waitUntil ([&] { return editor.instrumentChanges.load() == 1; }));
    EXPECT_EQ (editor.hiddenOverlays.load(), 1);

    // A later missing sample in the chosen folder needs no dialog.
    processor.loadInstrument (
        -1, juce::String (rig.addInstrument ("L.hlx", wavInstrument ("L", "/gone/again/kick.wav"))), {},
        false);
    ASSERT_TRUE (rig.waitForJobs());
    // Still one request: L's kick.wav is found in the remembered folder before any dialog is
    // needed.
    EXPECT_EQ (editor.chooserRequests.load(), 1);
    EXPECT_EQ (processor.instrument.groups.at (0)->zones.size(), 1u);

    // A failure is shown.
    processor.loadInstrument (-1, "/missing/File.hlx", {}, false);
    ASSERT_TRUE (rig.waitForJobs());
    ASSERT_TRUE (waitUntil (
        [&]
        {
            // alerts is written from another thread, so it is read only under textLock.
            const std::lock_guard<std::mutex> hold (editor.textLock);
            return !editor.alerts.empty();
        }));
    EXPECT_EQ (editor.alerts[0], "Tarnix Orbelline: Unable to load this instrument: /missing/File.hlx");
    // editor is destroyed before rig and the processor, in reverse order of declaration, so it is
    // detached first.
    processor.editorLink.detach();
}

TEST (LoadingTest, ARequestWhileAJobWaitsForTheUserReturnsWithinASecond)
{
    ProcessorRig rig;
    rig.addInstrument ("A.hlx", ProcessorRig::constantInstrument ("A"));
    rig.useInstrumentFolder();
    TestMessageThread messageThread;
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    FakeEditor editor;
    // The chooser never answers, so M's load stays waiting on the user.
    editor.chooser = FakeEditor::Chooser::never;
    processor.editorLink.attach (editor);
    processor.loadInstrument (
        -1, juce::String (rig.addInstrument ("M.hlx", wavInstrument ("M", "/gone/m.wav"))), {}, false);
    // Waits until the job is really blocked on the dialog before timing the next request.
    ASSERT_TRUE (waitUntil ([&] { return editor.chooserRequests.load() == 1; }));

    const auto start = std::chrono::steady_clock::now();
    processor.loadInstrument (
        -1, juce::String (rig.addInstrument ("B.hlx", ProcessorRig::constantInstrument ("B"))), {}, false);
    // The new request must return within about a second even though the loader is stuck; 1100 ms
    // leaves some slack.
    EXPECT_LT (std::chrono::steady_clock::now() - start, 1100ms);

    // Destroying the processor gives the waiting job up at once.
    const auto destroyStart = std::chrono::steady_clock::now();
    rig.destroy();
    EXPECT_LT (std::chrono::steady_clock::now() - destroyStart, 1000ms);
}

TEST (LoadingTest, DestroyingStopsASearchForAMissingSample)
{
    ProcessorRig rig;
    // A large tree to search: the search is still walking it when the processor goes.
    rig.writeSettings (
        {{"Tarnix DSP:Tarnix Orbelline.instruments", rig.instrumentFolder()}, {"missing folder", "/usr"}});
    rig.addInstrument ("A.hlx", ProcessorRig::constantInstrument ("A"));
    // No folder holds this name, so the search keeps walking /usr.
    const std::string missing = rig.addInstrument ("M.hlx", wavInstrument ("M", "/gone/not-anywhere.wav"));
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    processor.loadInstrument (-1, juce::String (missing), {}, false);
    // A short pause lets the job begin walking before destruction.
    std::this_thread::sleep_for (20ms);
    const auto start = std::chrono::steady_clock::now();
    rig.destroy();
    // Destruction must finish within 200 ms, so the search has to stop rather than finish its
    // walk.
    EXPECT_LT (std::chrono::steady_clock::now() - start, 200ms);
}

TEST (LoadingTest, DestroyingWithLoadsPendingLeavesNoThreadsOrFilesBehind)
{
    ProcessorRig rig;
    rig.addInstrument ("Big.hlx", bigInstrument ("Big", 200));
    rig.addInstrument ("Small.hlx", ProcessorRig::constantInstrument ("Small"));
    rig.useInstrumentFolder();
    {
        // The first processor starts the loader thread that every engine shares.
        CHLV& first = rig.create();
        ASSERT_TRUE (rig.waitForJobs());
        (void)first;
        rig.destroy();
    }
    // The baseline is taken after the shared loader thread exists, so that thread is not counted
    // as left behind.
    const size_t threads = countEntries ("/proc/self/task");
    const size_t files = countEntries ("/proc/self/fd");

    for (int cycle = 0; cycle < 25; ++cycle)
    {
        CHLV& processor = rig.create();
        // Odd cycles also ask for program 1, Small, so destruction meets a second request as well
        // as the processor's own first load.
        if (cycle % 2 == 1)
            processor.setCurrentProgram (1);
        const auto start = std::chrono::steady_clock::now();
        rig.destroy();
        // Each destroy must finish within a second, whatever was pending.
        ASSERT_LT (std::chrono::steady_clock::now() - start, 1000ms) << cycle;
    }
    // A thread can leave the list some time after destroy returns, so the count is polled for up
    // to two seconds. Open files must already be back to the baseline.
    EXPECT_TRUE (waitUntil ([&] { return countEntries ("/proc/self/task") <= threads; }, 2s));
    EXPECT_EQ (countEntries ("/proc/self/fd"), files);
}

TEST (LoadingTest, ARateSetDuringALoadHoldsAfterIt)
{
    ProcessorRig rig;
    rig.addInstrument ("A.hlx", ProcessorRig::constantInstrument ("A"));
    const std::string big = rig.addInstrument ("Big.hlx", bigInstrument ("Big", 8));
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    // Until release, the holder keeps the load from finishing, so the rate change below arrives
    // while the load is still in progress.
    StructureHolder holder (processor.instrument);
    processor.loadInstrument (-1, juce::String (big), {}, false);
    ASSERT_TRUE (waitForFileRead (processor));

    const auto start = std::chrono::steady_clock::now();
    processor.prepareToPlay (48000.0, 256);
    EXPECT_LT (std::chrono::steady_clock::now() - start, 100ms); // never waits for the load

    holder.release();
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_TRUE (processor.didLastLoadSucceed());
    // The newly loaded instrument ends with the rate set during its load.
    EXPECT_EQ (loadField (processor.instrument.sampleRate), 48000.0f);
}

TEST (LoadingTest, OnlyTheLastOfQuickRequestsIsRead)
{
    ProcessorRig rig;
    rig.addInstrument ("A.hlx", ProcessorRig::constantInstrument ("A"));
    const std::string big = rig.addInstrument ("Big.hlx", bigInstrument ("Big", 8));
    const std::string b = rig.addInstrument ("B.hlx", ProcessorRig::constantInstrument ("B"));
    const std::string c = rig.addInstrument ("C.hlx", ProcessorRig::constantInstrument ("C"));
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    StructureHolder holder (processor.instrument);
    processor.loadInstrument (-1, juce::String (big), {}, false);
    ASSERT_TRUE (waitForFileRead (processor));

    // Big is running; B is queued and then replaced by C before it starts.
    processor.loadInstrument (-1, juce::String (b), {}, false);
    processor.loadInstrument (-1, juce::String (c), {}, false);
    holder.release();
    ASSERT_TRUE (rig.waitForJobs());
    // Only C ends up current, and no load is left running.
    EXPECT_EQ (processor.instrument.name, "C");
    EXPECT_EQ (processor.getCurrentInstrumentPath(), juce::String (c));
    EXPECT_FALSE (processor.isLoading());
}
