#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CSettingsFile.h"

namespace fs = std::filesystem;

namespace
{
const char* const kFolderKey = "Tarnix DSP:Tarnix Orbelline.instruments";

std::string storedFolderList()
{
    // What the settings file on disk holds under the folder key ("" when none).
    const juce::File file = CSettingsFile::defaultFile();
    const auto xml = juce::XmlDocument::parse (file);
    if (xml == nullptr)
        return {};
    for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == kFolderKey)
            return value->getStringAttribute ("val").toStdString();
    return {};
}
} // namespace

TEST (ProgramTest, WithoutInstrumentsThereAreNoProgramsAndNothingLoads)
{
    ProcessorRig rig;
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();

    EXPECT_EQ (processor.getNumPrograms(), 0);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    for (const int index : {-1, 0, 1, 1000})
    {
        EXPECT_EQ (processor.getProgramName (index), "");
        processor.setCurrentProgram (index);
    }
    EXPECT_FALSE (processor.hasPendingJobs());
    EXPECT_FALSE (processor.isLoading());
    EXPECT_EQ (processor.getCurrentInstrumentPath(), "");
}

TEST (ProgramTest, ProgramsAreTheSortedInstrumentFilesNamedByTheirHeaders)
{
    ProcessorRig rig;
    rig.addInstrument ("Kit 10.hlx", ProcessorRig::constantInstrument ("Ten"));
    rig.addInstrument ("kit 2.hlx", ProcessorRig::constantInstrument ("Two"));
    rig.addInstrumentIn (rig.instrumentFolder() + "/sub", "Kit 1.HLX",
                         ProcessorRig::constantInstrument ("One"));
    // Not an instrument file: its name stands in for the header's.
    std::ofstream (rig.instrumentFolder() + "/Broken.hlx") << "not an instrument";
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    ASSERT_EQ (processor.getNumPrograms(), 4);
    EXPECT_EQ (processor.getProgramName (0), "Broken");
    EXPECT_EQ (processor.getProgramName (1), "Two");
    EXPECT_EQ (processor.getProgramName (2), "Ten");
    EXPECT_EQ (processor.getProgramName (3), "One");
    EXPECT_EQ (processor.getProgramName (4), "");
    EXPECT_EQ (processor.getProgramName (-1), "");

    // The first program failed to load; the current program falls back to 0.
    EXPECT_FALSE (processor.didLastLoadSucceed());
    EXPECT_EQ (processor.getCurrentInstrumentPath(), "");
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    processor.setCurrentProgram (2);
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_TRUE (processor.didLastLoadSucceed());
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    EXPECT_EQ (processor.getCurrentProgramIndex(), 2);
    EXPECT_EQ (processor.instrument.name, "Ten");

    // Bad indexes are harmless.
    for (const int index : {-5, 4, 99})
        processor.setCurrentProgram (index);
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_EQ (processor.getCurrentProgram(), 2);
}

TEST (ProgramTest, ConstructionScansWithoutStoringTheFolder)
{
    ProcessorRig rig;
    rig.addInstrument ("A.hlx", ProcessorRig::constantInstrument ("A"));
    // The folder reaches the processor some other way than the folder key: a stored list
    // of two folders is not used, so the stored value must stay as it is.
    const std::string twoFolders = rig.instrumentFolder() + ";" + rig.instrumentFolder();
    rig.writeSettings ({{kFolderKey, twoFolders}});
    {
        CHLV& processor = rig.create();
        ASSERT_TRUE (rig.waitForJobs());
        // Outside a bundle there is no default folder: nothing is found.
        EXPECT_EQ (processor.getNumPrograms(), 0);
        EXPECT_EQ (processor.getInstrumentFolders(), "");
        rig.destroy();
    }
    EXPECT_EQ (storedFolderList(), twoFolders);

    // With the folder stored, a new processor scans it and still writes nothing.
    rig.useInstrumentFolder();
    const auto before = fs::last_write_time (rig.settingsPath());
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    rig.destroy();
    EXPECT_EQ (fs::last_write_time (rig.settingsPath()), before);
}

TEST (ProgramTest, AChosenFolderIsScannedAndStoredWhenItHoldsInstruments)
{
    ProcessorRig rig;
    CHLV& processor = rig.create();
    const std::string empty = (rig.home.path() / "empty").string();
    fs::create_directories (empty);

    processor.scanInstrumentFolders (juce::String (empty));
    EXPECT_EQ (processor.getNumPrograms(), 0);
    EXPECT_EQ (storedFolderList(), "");

    // A folder whose name holds ";" is one folder.
    const std::string chosen = (rig.home.path() / "my;kits").string();
    rig.addInstrumentIn (chosen, "B.hlx", ProcessorRig::constantInstrument ("B"));
    rig.addInstrumentIn (chosen, "A.hlx", ProcessorRig::constantInstrument ("A"));
    processor.scanInstrumentFolders (juce::String (chosen));
    EXPECT_EQ (processor.getNumPrograms(), 2);
    EXPECT_EQ (storedFolderList(), chosen); // saved at once
    ASSERT_TRUE (rig.waitForJobs());
    EXPECT_EQ (processor.instrument.name, "A");
    EXPECT_EQ (processor.getCurrentProgramIndex(), 0);

    // A rescan whose first file is already loaded requests nothing new.
    processor.scanInstrumentFolders (juce::String (chosen));
    EXPECT_FALSE (processor.hasPendingJobs());
    EXPECT_EQ (processor.getCurrentProgramIndex(), -1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}
