// Malformed text through every door of the processor: instrument headers and file names met
// by the folder scan, zone paths and group names met by a load, the paths of state chunks and
// of the settings file. Each ends in a clean listing or a refusal (the sanitizer trees run
// these too), and every load ends.

#include "MalformedText.h"
#include "ProcessorRig.h"
#include "TextFromOutside.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "CStateChunk.h"
#include "MGroup.h"
#include "WaveFileWriter.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
const char* const kFolderKey = "Tarnix DSP:Tarnix Orbelline.instruments";
const char* const kMissingFolderKey = "missing folder";

std::string numbered (size_t index, const std::string& suffix)
{
    std::string name = std::to_string (index);
    if (name.size() < 2)
        name.insert (name.begin(), '0');
    return name + suffix;
}

// A state chunk naming `path`, without a state block.
juce::MemoryBlock chunkNaming (const std::string& path)
{
    return juce::MemoryBlock (path.c_str(), path.size() + 1);
}

void writeWave (const fs::path& path)
{
    fs::create_directories (path.parent_path());
    WaveFileWriter::pcm (1, 16, std::vector<int32_t> (64, 8000)).save (path.string());
}

// One group named `groupName` of one zone at `samplePath` whose sample cannot be used: an
// embedded block with `embeddedBlock`, or else a WAV file that is not there.
InstrumentFileWriter unusableZoneInstrument (const std::string& groupName, const std::string& samplePath,
                                             std::optional<std::vector<uint8_t>> embeddedBlock)
{
    InstrumentFileWriter writer = ProcessorRig::constantInstrument ("Unusable");
    writer.embeddedFlag = embeddedBlock ? 1 : 0;
    writer.groups[0].name = groupName;
    auto& zone = writer.groups[0].zones[0];
    zone.path = samplePath;
    zone.data = embeddedBlock;
    return writer;
}
} // namespace

TEST (OutsideTextTest, ProgramNamesOfMalformedHeadersShowTheirLatin1Reading)
{
    ProcessorRig rig;
    const auto& forms = malformedForms();
    for (size_t i = 0; i < forms.size(); ++i)
        rig.addInstrument (numbered (i, ".hlx"), ProcessorRig::constantInstrument ("Name " + forms[i].bytes));
    rig.addInstrument ("zz.hlx", ProcessorRig::constantInstrument ("Caf\xc3\xa9 \xe2\x82\xac"));
    rig.useInstrumentFolder();
    // The constructor scans the folder and names the programs.
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    ASSERT_EQ (processor.getNumPrograms(), int (forms.size()) + 1);
    for (size_t i = 0; i < forms.size(); ++i)
        EXPECT_EQ (codePointsOf (processor.getProgramName (int (i))),
                   latin1Reading ("Name " + forms[i].bytes))
            << forms[i].name;
    EXPECT_EQ (codePointsOf (processor.getProgramName (int (forms.size()))),
               (CodePoints{'C', 'a', 'f', 0xe9, ' ', 0x20ac}));

    // Each of them loads as a program.
    for (int program = 0; program < processor.getNumPrograms(); ++program)
    {
        processor.setCurrentProgram (program);
        ASSERT_TRUE (rig.waitForJobs());
        EXPECT_TRUE (processor.didLastLoadSucceed()) << program;
        EXPECT_EQ (processor.getCurrentProgramIndex(), program);
    }
}

TEST (OutsideTextTest, FilesAndFoldersWhoseNamesAreNotUtf8AreNeitherListedNorFound)
{
    ProcessorRig rig;
    const fs::path folder = rig.instrumentFolder();
    for (const auto& form : malformedForms())
    {
        rig.addInstrument (form.bytes + ".hlx", ProcessorRig::constantInstrument ("Bad"));
        rig.addInstrumentIn ((folder / form.bytes).string(), "Inner.hlx",
                             ProcessorRig::constantInstrument ("In"));
        writeWave (folder / "samples" / (form.bytes + "kick.wav"));
        writeWave (folder / "samples" / form.bytes / "snare.wav");
    }
    const std::string good =
        rig.addInstrument ("Good \xc3\xa9.hlx", ProcessorRig::constantInstrument ("Good"));
    const std::string samples = (folder / "samples").string();
    writeWave (folder / "samples" / "hat \xc3\xa9.wav");
    rig.writeSettings ({{kFolderKey, rig.instrumentFolder()}, {kMissingFolderKey, samples}});
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    ASSERT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getInstrumentFiles()[0].getFullPathName(), textFromOutside (good));
    EXPECT_EQ (processor.getCurrentInstrumentPath(), textFromOutside (good));

    // The missing-sample search (in the "missing folder") passes such names over.
    for (const auto& form : malformedForms())
        EXPECT_EQ (processor.locateMissingSample (textFromOutside ("/gone/" + form.bytes + "kick.wav")), "")
            << form.name;
    EXPECT_EQ (processor.locateMissingSample ("/gone/snare.wav"), "");
    EXPECT_EQ (processor.locateMissingSample (textFromOutside ("/gone/hat \xc3\xa9.wav")),
               textFromOutside (samples + "/hat \xc3\xa9.wav"));
}

TEST (OutsideTextTest, LoadsOfMalformedZonePathsAndGroupNamesEnd)
{
    ProcessorRig rig;
    const fs::path folder = rig.instrumentFolder();
    // The searches for the missing samples walk a folder with samples in it.
    writeWave (folder / "samples" / "kick.wav");
    rig.writeSettings (
        {{kFolderKey, rig.instrumentFolder()}, {kMissingFolderKey, (folder / "samples").string()}});
    rig.addInstrument ("A.hlx", ProcessorRig::constantInstrument ("A"));
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    struct Sample
    {
        const char* what;
        std::optional<std::vector<uint8_t>> block;
    };
    const Sample samples[] = {
        {"embedded, no channels", InstrumentFileWriter::embeddedBlock (2, 44'100, 0, 64, {})},
        {"embedded, no frames", InstrumentFileWriter::embeddedBlock (2, 44'100, 1, 0, {})},
        {"missing WAV file", std::nullopt},
    };
    size_t index = 0;
    for (const auto& form : malformedForms())
    {
        for (const auto& sample : samples)
        {
            SCOPED_TRACE (std::string (form.name) + ", " + sample.what);
            // The framework would read an overlong slash as '/' and find kick.wav by name.
            const std::string zonePath = "x" + form.bytes + "kick.wav";
            const std::string groupName = "Group " + form.bytes;
            const std::string path = rig.addInstrument (
                numbered (index++, ".hlx"), unusableZoneInstrument (groupName, zonePath, sample.block));
            processor.loadInstrument (-1, textFromOutside (path), {}, false);
            ASSERT_TRUE (rig.waitForJobs (10s));
            EXPECT_TRUE (processor.didLastLoadSucceed());
            ASSERT_EQ (processor.instrument.getNumGroups(), 1);
            const MGroup& group = *processor.instrument.getGroup (0);
            EXPECT_EQ (group.name, groupName);
            EXPECT_EQ (codePointsOf (textFromOutside (group.name)), latin1Reading (groupName));
            EXPECT_TRUE (group.zones.empty());
        }
    }

    // The destructor returns at once afterwards.
    const auto start = std::chrono::steady_clock::now();
    rig.destroy();
    EXPECT_LT (std::chrono::steady_clock::now() - start, 1s);
}

TEST (OutsideTextTest, StateChunksWithMalformedPathsAreIgnoredWhole)
{
    ProcessorRig rig;
    const std::string first = rig.addInstrument ("A.hlx", ProcessorRig::constantInstrument ("A"));
    const std::string accented =
        rig.addInstrument ("Caf\xc3\xa9.hlx", ProcessorRig::constantInstrument ("B"));
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());
    ASSERT_EQ (processor.getCurrentInstrumentPath(), textFromOutside (first));

    for (const auto& form : malformedForms())
    {
        const juce::MemoryBlock chunk = chunkNaming (rig.instrumentFolder() + "/" + form.bytes + ".hlx");
        processor.setStateInformation (chunk.getData(), int (chunk.getSize()));
        EXPECT_FALSE (processor.hasPendingJobs()) << form.name;
        EXPECT_EQ (processor.getRequestedInstrumentPath(), textFromOutside (first)) << form.name;
    }
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    EXPECT_EQ (CStateChunk::parse (state.getData(), int (state.getSize()))->path, textFromOutside (first));

    // A path in UTF-8 is taken.
    const juce::MemoryBlock chunk = chunkNaming (accented);
    processor.setStateInformation (chunk.getData(), int (chunk.getSize()));
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_EQ (processor.getCurrentInstrumentPath(), textFromOutside (accented));
}

// Settings are checked before the framework reads them: a file with such text is set aside.
// Folder lists the framework would normalise in quadratic time (a long run of "/a/..") are
// asked of the system as they are, so neither the scan nor the sample search hangs.
TEST (OutsideTextTest, MalformedOrHugeSettingsNeitherCrashNorHang)
{
    for (const auto& form : malformedForms())
    {
        ProcessorRig rig;
        rig.addInstrument ("A.hlx", ProcessorRig::constantInstrument ("A"));
        rig.useInstrumentFolder();
        {
            // The writer escapes text through the framework: the bytes go in afterwards.
            std::ofstream settings (rig.settingsPath(), std::ios::binary | std::ios::trunc);
            settings << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\""
                     << kFolderKey << "\" val=\"" << rig.instrumentFolder() << "\"/>\n  <VALUE name=\""
                     << kMissingFolderKey << "\" val=\"/x" << form.bytes << "\"/>\n</PROPERTIES>\n";
        }
        CHLV& processor = rig.create();
        ASSERT_TRUE (rig.waitForJobs());
        // Set aside: the default folder (none outside a bundle) stands in.
        EXPECT_EQ (processor.getNumPrograms(), 0) << form.name;
        EXPECT_TRUE (fs::exists (rig.settingsPath() + ".bad")) << form.name;
    }

    ProcessorRig rig;
    std::string dotDots = rig.instrumentFolder();
    // Two values of 500,000 bytes: the file stays within the settings' 1 MiB.
    for (int i = 0; i < 100'000; ++i)
        dotDots += "/a/..";
    rig.writeSettings ({{kFolderKey, dotDots}, {kMissingFolderKey, dotDots}});
    const std::string missing = rig.addInstrumentIn (rig.home.path().string(), "M.hlx",
                                                     unusableZoneInstrument ("G", "gone.wav", std::nullopt));
    const auto start = std::chrono::steady_clock::now();
    CHLV& processor = rig.create();
    processor.loadInstrument (-1, textFromOutside (missing), {}, false);
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_LT (std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ (processor.getNumPrograms(), 0);
    EXPECT_EQ (processor.getCurrentInstrumentPath(), textFromOutside (missing));
}
