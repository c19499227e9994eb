/*
 * Tests how MInstrument::loadFile handles zones whose samples are missing or unreadable, and how
 * it reports and stops. It covers what the delegate is asked, how its written answers are read,
 * progress across groups, and what survives a load stopped by the delegate or by the sample memory
 * limit. The fixture writes a valid 10-frame mono 16-bit wave and a text file named like a wave
 * into a temporary folder, then attaches the scripted delegate. Each test builds an instrument
 * file with InstrumentFileWriter, loads it into the same engine, and checks the delegate's
 * recorded requests and the engine's groups.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "InstrumentFileWriter.h"
#include "MInstrument.h"
#include "ScriptedDelegate.h"
#include "TemporaryFolder.h"
#include "WaveFileWriter.h"

// Progress reports, stopped loads and the requests for missing samples.

namespace
{
using Writer = InstrumentFileWriter;

// Value i is i * 37 - 900, so 10 frames run from -900 to -567 and every frame read back can be
// matched to its index.
std::vector<int16_t> sampleValues (int frames)
{
    std::vector<int16_t> values;
    for (int i = 0; i < frames; ++i)
        values.push_back (int16_t (i * 37 - 900));
    return values;
}

// End and loop end at index 9 keep the points inside the 10-frame good.wav. Data stays empty
// unless an embedded block is passed.
Writer::Zone zone (const std::string& path, std::optional<std::vector<uint8_t>> data = {})
{
    MZoneSettings record = Writer::defaultZoneRecord();
    record.end = 9;
    record.loopEnd = 9;
    record.zoneId = 42; // tells a file's record from a first-load one
    return {path, std::move (data), record};
}

// active defaults to 0, so a group is stored inactive unless a caller asks otherwise.
Writer::Group group (const std::string& name, std::vector<Writer::Zone> zones, int32_t active = 0)
{
    Writer::Group g{name, Writer::defaultGroupRecord(), {}, std::move (zones)};
    g.record.active = active;
    return g;
}

class InstrumentFileLocateTest : public ::testing::Test
{
protected:
    // Every test sees both files on disk, and the delegate is attached so requests and progress
    // are recorded. A test that wants no delegate clears the pointer itself.
    InstrumentFileLocateTest()
    {
        std::vector<int32_t> values;
        for (int16_t v : sampleValues (10))
            values.push_back (v);
        WaveFileWriter::pcm (1, 16, values).save (good);
        // An answer naming this file points at something that exists but is not a sample.
        std::ofstream (notAWave) << "not a wave file";
        engine.delegate = &delegate;
    }

    // Loads a file of one group holding the given zones.
    bool load (std::vector<Writer::Zone> zones, uint8_t embeddedFlag = 0)
    {
        // Each call rewrites the same path with one active group, so one engine reloads repeatedly
        // and the zones always land in group 0.
        Writer writer;
        writer.embeddedFlag = embeddedFlag;
        writer.groups = {group ("G", std::move (zones), 1)};
        writer.save (path);
        return engine.loadFile (path);
    }

    // Returns 0 when the load produced no group at all, so a case that keeps nothing still
    // compares cleanly.
    size_t zonesLoaded() const { return engine.getNumGroups() > 0 ? engine.getGroup (0)->zones.size() : 0; }

    // The folder is declared first because the members below call folder.file in their
    // initializers, and members initialize in declaration order.
    TemporaryFolder folder;
    const std::string good = folder.file ("good.wav");
    const std::string notAWave = folder.file ("text.wav");
    const std::string path = folder.file ("test.hlx");
    ScriptedDelegate delegate;
    MInstrument engine;
};
} // namespace

TEST_F (InstrumentFileLocateTest, AnswersOfTheDelegate)
{
    // 511 characters plus the terminating zero exactly fill a 512-byte answer, and the path names
    // no file.
    const std::string longMissing (511, 'x');
    std::vector<uint8_t> embeddedWrongSize =
        Writer::embeddedBlock (3, 44'100, 1, 10, std::vector<uint8_t> (20));

    struct Case
    {
        const char* what;
        std::vector<Writer::Zone> zones;
        uint8_t embeddedFlag;
        ScriptedDelegate::LocateScript script;
        std::vector<std::string> expectedRequests;
        size_t expectedZones;
    };
    // Requests are expected as the path resolved against the instrument's folder, not as written
    // in the zone.
    const std::string missing = folder.file ("missing.wav");
    // An empty zone path, or an empty key with embedded data, asks nothing. A key whose data can't
    // be read is asked for once per zone using it. After three failed answers the fourth zone is
    // not asked about. Two failures among three located samples still leave all five zones asked.
    const Case cases[] = {
        {"an empty answer", {zone ("missing.wav")}, 0, {}, {missing}, 0},
        {"a good answer", {zone ("missing.wav")}, 0, ScriptedDelegate::answers ({good}), {missing}, 1},
        {"the answer ends at its first zero",
         {zone ("missing.wav")},
         0,
         [&] (int, const char*, char* answer)
         {
             // The trailing q's after the copied zero must be ignored, so the engine has to stop
             // at the first zero byte.
             std::memset (answer, 'q', 512);
             std::memcpy (answer, good.c_str(), good.size() + 1);
         },
         {missing},
         1},
        {"512 bytes without a zero are no answer",
         {zone ("missing.wav")},
         0,
         [] (int, const char*, char* answer) { std::memset (answer, 'a', 512); },
         {missing},
         0},
        {"an answer of 511 bytes naming nothing",
         {zone ("missing.wav")},
         0,
         ScriptedDelegate::answers ({longMissing}),
         {missing},
         0},
        {"an answer that is not a sample",
         {zone ("missing.wav")},
         0,
         ScriptedDelegate::answers ({notAWave}),
         {missing},
         0},
        {"an empty path asks nothing", {zone (""), zone ("")}, 0, ScriptedDelegate::answers ({good}), {}, 0},
        {"an empty key asks nothing",
         {zone ("", Writer::embeddedBlock (2, 44'100, 3, 10, std::vector<uint8_t> (60)))},
         1,
         ScriptedDelegate::answers ({good}),
         {},
         0},
        {"a key with unreadable data is asked for and taken from disk",
         {zone ("k.wav", embeddedWrongSize), zone ("k.wav")},
         1,
         ScriptedDelegate::answers ({good, good}),
         {folder.file ("k.wav"), folder.file ("k.wav")},
         2},
        {"three failures end the requests",
         {zone ("1.wav"), zone ("2.wav"), zone ("3.wav"), zone ("4.wav")},
         0,
         ScriptedDelegate::answers ({"", notAWave, ""}),
         {folder.file ("1.wav"), folder.file ("2.wav"), folder.file ("3.wav")},
         0},
        {"located samples do not count as failures",
         {zone ("1.wav"), zone ("2.wav"), zone ("3.wav"), zone ("4.wav"), zone ("5.wav")},
         0,
         ScriptedDelegate::answers ({good, "", good, "", good}),
         {folder.file ("1.wav"), folder.file ("2.wav"), folder.file ("3.wav"), folder.file ("4.wav"),
          folder.file ("5.wav")},
         3},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The engine and delegate persist across cases, so the recorded requests are cleared and
        // the script is swapped before each load.
        delegate.locateRequests.clear();
        delegate.locate = c.script;
        ASSERT_TRUE (load (c.zones, c.embeddedFlag));
        EXPECT_EQ (delegate.locateRequests, c.expectedRequests);
        ASSERT_EQ (zonesLoaded(), c.expectedZones);
        // Every successful answer names good.wav, so every kept zone must read it. Zone id 42
        // shows the record written in the file was kept.
        for (const auto& loaded : engine.getGroup (0)->zones)
        {
            EXPECT_EQ (loaded->soundFile->getPath(), good);
            EXPECT_EQ (loaded->settings.zoneId, 42); // the file's record
        }
    }
}

TEST_F (InstrumentFileLocateTest, WithoutADelegateMissingSamplesAreLeftOut)
{
    // With no one to ask, the missing zone is dropped without a request, the load still succeeds,
    // and the good zone keeps its place.
    engine.delegate = nullptr;
    ASSERT_TRUE (load ({zone ("missing.wav"), zone ("good.wav")}));
    ASSERT_EQ (zonesLoaded(), 1u);
    EXPECT_EQ (engine.getGroup (0)->zones[0]->soundFile->getPath(), good);
}

TEST_F (InstrumentFileLocateTest, ProgressCountsZonesAcrossGroups)
{
    Writer writer;
    writer.groups = {group ("One", {zone ("good.wav"), zone ("missing.wav")}),
                     group ("Two", {zone ("Good.WAV"), zone ("")})};
    writer.save (path);
    ASSERT_TRUE (engine.loadFile (path));

    // Four reports for four zones: each zone is reported once with fraction index/4, for example
    // 0.5 for the third. There is no closing report at 1.0. Missing, differently cased and empty
    // paths are reported as written.
    ASSERT_EQ (delegate.progress.size(), 4u);
    const float fractions[] = {0.0f, 0.25f, 0.5f, 0.75f};
    const char* groups[] = {"One", "One", "Two", "Two"};
    const char* samples[] = {"good.wav", "missing.wav", "Good.WAV", ""};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (delegate.progress[i].fraction, fractions[i]);
        EXPECT_EQ (delegate.progress[i].groupName, groups[i]);
        EXPECT_EQ (delegate.progress[i].samplePath, samples[i]);
    }
}

TEST_F (InstrumentFileLocateTest, AStoppedLoadKeepsWhatWasRead)
{
    const auto values = sampleValues (10);
    Writer writer;
    writer.embeddedFlag = 1;
    // Only the first zone carries data. The other three name key "a" without data and share that
    // block.
    writer.groups = {group ("One", {zone ("a", Writer::embeddedBlock16 (1, values)), zone ("a")}, 1),
                     group ("Two", {zone ("a"), zone ("a")}, 1)};
    writer.save (path);

    // A stopped load must send no settings-change notification, so the count before the load is
    // kept for comparison.
    const int settingsChangesBefore = delegate.settingsChanges;
    // The third report is the first zone of group Two. Group One keeps both zones, and Two exists
    // but stays empty and is not activated.
    delegate.stopAtReport = 3;
    EXPECT_FALSE (engine.loadFile (path));

    ASSERT_EQ (engine.getNumGroups(), 2);
    EXPECT_EQ (engine.getGroup (0)->zones.size(), 2u);
    EXPECT_EQ (engine.getGroup (1)->zones.size(), 0u); // the zone being reported is not kept
    EXPECT_EQ (engine.getCurrentGroupIndex(), 1);
    EXPECT_EQ (engine.activeGroups, std::vector<MGroup*>{engine.getGroup (0)});
    EXPECT_EQ (delegate.settingsChanges, settingsChangesBefore);

    // The zones kept still read their data: the engine keeps the file open for them.
    ASSERT_NE (engine.embeddedStream, nullptr);
    // This zone had no data of its own, so reading frame 7 through it shows the shared block is
    // still readable from the stream the engine kept.
    MSoundFile& kept = *engine.getGroup (0)->zones[1]->soundFile;
    int16_t frame = 0;
    kept.seekFrame (7);
    ASSERT_EQ (kept.readInt16 (&frame, 1), 1u);
    EXPECT_EQ (frame, values[7]);

    // Stopped before any zone was kept: nothing holds the file.
    delegate.stopAtReport = 1;
    delegate.progress.clear();
    EXPECT_FALSE (engine.loadFile (path));
    EXPECT_EQ (engine.embeddedStream, nullptr);
}

TEST_F (InstrumentFileLocateTest, ALoadStopsAtTheSampleMemoryBudget)
{
    // 2,000 zones sharing one 40,000-byte sample would hold 80 MB.
    Writer writer;
    writer.embeddedFlag = 1;
    // The first zone embeds 20,000 mono 16-bit frames (40,000 bytes). Resize copies a data-less
    // zone naming key "s" to fill the other 1,999.
    std::vector<Writer::Zone> zones{zone ("s", Writer::embeddedBlock16 (1, sampleValues (20'000)))};
    zones.resize (2'000, zone ("s"));
    for (auto& z : zones)
        z.record.keyHigh = z.record.velocityHigh = 0; // one cell each keeps the map cheap
    writer.groups = {group ("G", zones, 1)};
    writer.save (path);

    // 64 MB is 67,108,864 bytes. If each zone counts 40,000 bytes, 1,677 zones use 67,080,000 and
    // leave 28,864, which is too little for the next zone.
    const uint64_t limit = 64ull << 20;
    engine.sampleMemory.setLimit (limit);
    EXPECT_FALSE (engine.loadFile (path));
    EXPECT_LE (engine.sampleMemory.getUsed(), limit);
    // It stopped at the first zone that did not fit, before reporting it.
    EXPECT_LT (limit - engine.sampleMemory.getUsed(), 40'000u);
    EXPECT_GT (zonesLoaded(), 1'000u);
    // Equal counts mean each kept zone was reported and the zone that did not fit was not.
    EXPECT_EQ (delegate.progress.size(), zonesLoaded());
}
