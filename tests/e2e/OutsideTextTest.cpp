// Instrument folders with names that are not UTF-8, met by the plug-in's constructor as a
// host loads it: the instance comes up, lists every instrument under its Latin-1 name, passes
// over files whose own names are not UTF-8, and plays what it lists.

#include <filesystem>

#include "BundleFixture.h"
#include "InstrumentFileWriter.h"
#include "MalformedText.h"

TEST (OutsideText, MalformedInstrumentNamesAreListedInTheirLatin1Reading)
{
    auto& fixture = BundleFixture::get();
    const juce::File folder = fixture.homeFolder().getChildFile ("malformed instruments");
    ASSERT_TRUE (folder.createDirectory());
    const std::filesystem::path path (folder.getFullPathName().toStdString());

    InstrumentFileWriter writer;
    writer.embeddedFlag = 1;
    InstrumentFileWriter::Zone zone;
    zone.path = "z";
    zone.data = InstrumentFileWriter::embeddedBlock16 (1, std::vector<int16_t> (64, 1'000));
    MGroupSettings group = InstrumentFileWriter::defaultGroupRecord();
    group.active = 1;
    writer.groups = {{"G", group, {}, {zone}}};

    const auto& forms = malformedForms();
    for (size_t i = 0; i < forms.size(); ++i)
    {
        writer.name = "Name " + forms[i].bytes;
        writer.save ((path / (char ('A' + i) + std::string (".hlx"))).string());
        writer.name = "Unlisted";
        writer.save ((path / (forms[i].bytes + ".hlx")).string());
    }

    // The settings name the folder, so the constructor scans it.
    const auto settings = fixture.settingsFile();
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    ASSERT_TRUE (
        settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                  "  <VALUE name=\"Tarnix DSP:Tarnix Orbelline.instruments\" val=\"" +
                                  folder.getFullPathName() + "\"/>\n</PROPERTIES>\n"));

    {
        auto plugin = fixture.createPlugin();
        ASSERT_NE (plugin, nullptr);
        auto& processor = plugin->processor();
        ASSERT_EQ (processor.getNumPrograms(), int (forms.size()));
        for (size_t i = 0; i < forms.size(); ++i)
            EXPECT_EQ (codePointsOf (processor.getProgramName (int (i))),
                       latin1Reading ("Name " + forms[i].bytes))
                << forms[i].name;

        const int last = int (forms.size()) - 1;
        processor.setCurrentProgram (last);
        const auto expected = folder.getChildFile (juce::String::charToString ('A' + last) + ".hlx");
        EXPECT_TRUE (HostedPlugin::waitUntil (
            [&] { return plugin->getInstrumentPath() == expected.getFullPathName(); },
            std::chrono::seconds (20)));
    }
    EXPECT_TRUE (settings.deleteFile());
    // Not through the framework, whose folder walk decodes the names it meets unchecked.
    std::error_code error;
    std::filesystem::remove_all (path, error);
    EXPECT_FALSE (error);
}
