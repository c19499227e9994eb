/*
 * Tests saving and restoring the processor's state chunk, taken with getStateInformation and given
 * back with setStateInformation through two small helpers. A restored chunk names an instrument
 * file by path and is carried out by a background job. Until that job succeeds, including while
 * the file cannot be loaded, the processor hands back the restored chunk unchanged. The tests
 * cover exact audio after a restore, applying a restore to the instrument already loaded, a
 * missing file, damaged chunks, chunks taken mid-load and the settings file that instances share.
 */
#include "ProcessorRig.h"
#include "StructureHolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "CStateChunk.h"
#include "FieldAccess.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
using Bytes = std::vector<uint8_t>;

// Copies the whole state block into a byte vector so chunks can be compared or patched byte by
// byte.
Bytes chunkOf (CHLV& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    return {bytes, bytes + block.getSize()};
}

void restore (CHLV& processor, const Bytes& chunk)
{
    processor.setStateInformation (chunk.data(), int (chunk.size()));
}

// Two groups, so a chunk carries group records.
InstrumentFileWriter twoGroups (const std::string& name, int16_t level = 16384)
{
    // The copied group is renamed, points at its own sample file and has active set to 0, so the
    // second group starts inactive.
    InstrumentFileWriter writer = ProcessorRig::constantInstrument (name, level);
    writer.groups.push_back (writer.groups[0]);
    writer.groups[1].name = "Second";
    writer.groups[1].zones[0].path = "second.wav";
    writer.groups[1].record.active = 0;
    return writer;
}

} // namespace

// The first instance sets up instrument B with its own volume and pan, activates and selects group
// 1 and gives that group its own volume. A second instance, which first loads A, restores this
// state and must render samples bit-identical to the first.
TEST (StateTest, ARestoredStateRendersLikeTheInstanceItCameFrom)
{
    ProcessorRig rig;
    rig.addInstrument ("A.hlx", twoGroups ("A"));
    const std::string b = rig.addInstrument ("B.hlx", twoGroups ("B", 9000));
    rig.useInstrumentFolder();

    CHLV& first = rig.create();
    ASSERT_TRUE (rig.waitForJobs());
    first.loadInstrument (-1, juce::String (b), {}, false);
    ASSERT_TRUE (rig.waitForJobs());
    storeField (first.instrument.settings.volume, -7.0f);
    storeField (first.instrument.settings.pan, 0.5f);
    first.instrument.applySettings();
    first.instrument.activateGroup (first.instrument.groups[1].get());
    first.instrument.groups[1]->settings.volume = -3.0f;
    first.instrument.groups[1]->update();
    first.instrument.setCurrentGroupIndex (1);
    const Bytes saved = chunkOf (first);
    const auto reference = rig.renderNote (2048, 10);
    rig.destroy();

    CHLV& second = rig.create();
    ASSERT_TRUE (rig.waitForJobs()); // the first instrument, A
    restore (second, saved);
    // Until it is carried out, the restored chunk comes back as it was given.
    EXPECT_EQ (chunkOf (second), saved);
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_EQ (second.getCurrentInstrumentPath(), juce::String (b));
    // After the job finishes, the chunk still equals the saved bytes, so a restore followed by a
    // save round-trips exactly.
    EXPECT_EQ (chunkOf (second), saved);
    EXPECT_EQ (second.instrument.getCurrentGroupIndex(), 1);

    const auto restored = rig.renderNote (2048, 10);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (restored.getSample (channel, i), reference.getSample (channel, i))
                << channel << " " << i;
}

TEST (StateTest, RestoringTheInstrumentAlreadyRequestedAppliesWithoutReadingItAgain)
{
    ProcessorRig rig;
    const std::string a = rig.addInstrument ("A.hlx", twoGroups ("A"));
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    // The chunk begins with the instrument path and a zero byte, so n is where the data after the
    // path starts. The test writes -20 and an active flag of 1 at the positions where it later
    // expects the instrument volume and a second active group.
    Bytes chunk = chunkOf (processor);
    const size_t n = a.size() + 1;
    const float volume = -20.0f;
    std::memcpy (chunk.data() + n + 48, &volume, 4);
    const int32_t active = 1;
    std::memcpy (chunk.data() + n + 600 + 580 + 88, &active, 4);

    // With the file gone, a successful load shows the restore was applied to the instrument
    // already in memory instead of reading the file again.
    fs::remove (a); // a new read would fail
    restore (processor, chunk);
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_EQ (loadField (processor.instrument.settings.volume), -20.0f);
    EXPECT_EQ (processor.instrument.activeGroups.size(), 2u);
    EXPECT_TRUE (processor.didLastLoadSucceed());
    EXPECT_EQ (chunkOf (processor), chunk);
}

// Restoring B's chunk while B's file is moved away fails, yet later saves return B's bytes, and A
// stays loaded with its own volume. Once the file is back, the same restore loads B with volume
// -11.
TEST (StateTest, ARestoreWhoseFileIsMissingKeepsItsChunkAndLoadsOnceTheFileIsBack)
{
    ProcessorRig rig;
    const std::string a = rig.addInstrument ("A.hlx", twoGroups ("A"));
    const std::string b = rig.addInstrument ("B.hlx", twoGroups ("B"));
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());
    processor.loadInstrument (-1, juce::String (b), {}, false);
    ASSERT_TRUE (rig.waitForJobs());
    storeField (processor.instrument.settings.volume, -11.0f);
    const Bytes chunkOfB = chunkOf (processor);

    processor.loadInstrument (-1, juce::String (a), {}, false);
    ASSERT_TRUE (rig.waitForJobs());
    const Bytes chunkOfA = chunkOf (processor);
    const fs::path moved = rig.home.path() / "B.moved";
    fs::rename (b, moved);

    restore (processor, chunkOfB);
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_FALSE (processor.didLastLoadSucceed());
    // The project's instrument and settings are not lost when the host saves now...
    EXPECT_EQ (chunkOf (processor), chunkOfB);
    // ...and the instrument still loaded keeps its own settings.
    EXPECT_EQ (processor.getCurrentInstrumentPath(), juce::String (a));
    EXPECT_EQ (processor.instrument.name, "A");
    EXPECT_NE (loadField (processor.instrument.settings.volume), -11.0f);

    fs::rename (moved, b);
    restore (processor, chunkOfB);
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_TRUE (processor.didLastLoadSucceed());
    EXPECT_EQ (processor.instrument.name, "B");
    EXPECT_EQ (loadField (processor.instrument.settings.volume), -11.0f);
    EXPECT_EQ (chunkOf (processor), chunkOfB);

    // A later program change ends the restored chunk's reign once it loads.
    processor.loadInstrument (-1, juce::String (a), {}, false);
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_EQ (processor.instrument.name, "A");
    // Once A has loaded through the program change, the chunk no longer matches B's.
    EXPECT_NE (chunkOf (processor), chunkOfB);
    (void)chunkOfA;
}

// Every damaged variant of a valid chunk for B must start no job and leave the saved chunk
// unchanged. The variants are truncated, one byte short, with two bytes set to 0xff, with the
// first path byte replaced, filled with 'x', or with the invalid UTF-8 pair 0xc3 0x28 in the path.
TEST (StateTest, BadChunksAreIgnoredWhole)
{
    ProcessorRig rig;
    const std::string a = rig.addInstrument ("A.hlx", twoGroups ("A"));
    const std::string b = rig.addInstrument ("B.hlx", twoGroups ("B"));
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());
    const Bytes before = chunkOf (processor);

    // A good chunk naming B, damaged in ways that must change nothing.
    Bytes good (b.begin(), b.end());
    good.push_back (0);
    good.insert (good.end(), before.begin() + long (a.size() + 1), before.end());
    const size_t n = b.size() + 1;
    const auto with = [&] (auto change)
    {
        Bytes bytes = good;
        change (bytes);
        return bytes;
    };
    const Bytes cases[] = {
        with ([&] (Bytes& c) { c.resize (n + 300); }),
        with ([&] (Bytes& c) { c.pop_back(); }),
        with ([&] (Bytes& c) { c[n + 592] = 0xff, c[n + 595] = 0xff; }),
        with ([] (Bytes& c) { c[0] = 'B'; }),
        with ([] (Bytes& c) { std::fill (c.begin(), c.end(), 'x'); }),
        with ([] (Bytes& c) { c[2] = 0xc3, c[3] = 0x28; }),
    };
    for (const auto& bad : cases)
    {
        restore (processor, bad);
        EXPECT_FALSE (processor.hasPendingJobs());
        EXPECT_EQ (chunkOf (processor), before);
    }
    // A zero size and a null pointer are ignored as well.
    processor.setStateInformation (good.data(), 0);
    processor.setStateInformation (nullptr, 700);
    EXPECT_EQ (chunkOf (processor), before);

    // The undamaged chunk does load B.
    restore (processor, good);
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_EQ (processor.instrument.name, "B");
}

TEST (StateTest, ChunksTakenDuringALoadAreTheOneBeforeOrTheOneAfter)
{
    ProcessorRig rig;
    rig.addInstrument ("A.hlx", twoGroups ("A"));
    InstrumentFileWriter writerOfB = twoGroups ("B");
    // B's distinct volume makes its chunk differ from A's, which the check that the chunks before
    // and after the load differ relies on.
    writerOfB.settings.volume = -4.0f;
    const std::string b = rig.addInstrument ("B.hlx", writerOfB);
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());
    const Bytes before = chunkOf (processor);

    StructureHolder holder (processor.instrument);
    // The load of B is started while a StructureHolder holds the instrument. Twenty chunks are
    // taken before it is released, then more until the job ends; each chunk must equal the one
    // before or the one after the load, never a mix.
    processor.loadInstrument (-1, juce::String (b), {}, false);
    std::vector<Bytes> during;
    for (int i = 0; i < 20; ++i)
    {
        during.push_back (chunkOf (processor));
        std::this_thread::sleep_for (1ms);
    }
    holder.release();
    while (processor.hasPendingJobs())
        during.push_back (chunkOf (processor));
    const Bytes after = chunkOf (processor);

    EXPECT_NE (before, after);
    for (const auto& chunk : during)
        EXPECT_TRUE (chunk == before || chunk == after);
}

// The two instances set different keys through settingsFile. After both are destroyed, the file on
// disk holds both values, so neither instance's write replaced the other's.
TEST (StateTest, InstancesShareOneSettingsObject)
{
    ProcessorRig rig;
    CHLV& first = rig.create();
    auto second = std::make_unique<CHLV>();
    first.settingsFile->getProperties().setValue ("missing folder", "/from/first");
    second->settingsFile->getProperties().setValue ("load instrument", "/from/second");
    second.reset();
    rig.destroy();

    // Both values reached the file; neither instance overwrote the other's.
    std::ifstream in (rig.settingsPath());
    const std::string text ((std::istreambuf_iterator<char> (in)), {});
    EXPECT_NE (text.find ("/from/first"), std::string::npos);
    EXPECT_NE (text.find ("/from/second"), std::string::npos);
}

TEST (StateTest, AHostileSettingsFileIsSetAsideAndTheSettingsStartEmpty)
{
    ProcessorRig rig;
    rig.addInstrument ("A.hlx", ProcessorRig::constantInstrument ("A"));
    // The settings file declares a DOCTYPE with an external system entity. It is not used: the
    // processor moves it aside as a .bad file and starts with no properties, so the folder named
    // inside is never scanned and no programs appear.
    const std::string hostile = "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES SYSTEM \"/dev/zero\">\n"
                                "<PROPERTIES><VALUE name=\"Tarnix DSP:Tarnix Orbelline.instruments\" val=\"" +
                                rig.instrumentFolder() + "\"/></PROPERTIES>\n";
    std::ofstream (rig.settingsPath()) << hostile;

    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_EQ (processor.getNumPrograms(), 0);
    EXPECT_TRUE (processor.settingsFile->getProperties().getAllProperties().size() == 0);
    EXPECT_TRUE (fs::exists (rig.settingsPath() + ".bad"));
}
