#pragma once

#include <memory>

#include <juce_data_structures/juce_data_structures.h>

// The per-user settings file ~/.config/Halvane/pluginsettings.xml: one object per process,
// shared by every plug-in instance through juce::SharedResourcePointer<CSettingsFile>, so
// instances never overwrite each other's values. A file that fails CSettingsFileCheck is set
// aside first and the settings start empty.
//
// Any thread: juce::PropertiesFile guards its values with its own lock. Changes are saved
// 3000 ms after the last one by the file's timer (on the message thread), at once by save(),
// and when the last instance lets go of the object.
class CSettingsFile
{
public:
    static constexpr const char* kMissingFolderKey = "missing folder";
    static constexpr const char* kLoadInstrumentKey = "load instrument";

    CSettingsFile();
    ~CSettingsFile();

    CSettingsFile (const CSettingsFile&) = delete;
    CSettingsFile& operator= (const CSettingsFile&) = delete;

    juce::PropertiesFile& getProperties() { return *properties; }

    // The key of the instrument folder list: vendor, ":", library title, ".instruments".
    static juce::String folderListKey (const juce::String& vendorName, const juce::String& libraryTitle);

    // ~/.config/Halvane/pluginsettings.xml ($HOME decides where "~" is).
    static juce::File defaultFile();
    static juce::PropertiesFile::Options options();

private:
    std::unique_ptr<juce::PropertiesFile> properties;
};
