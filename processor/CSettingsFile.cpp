/*
 * Builds the process's PropertiesFile at a fixed per-user path, after checking the existing file
 * with CSettingsFileCheck. A refused file that can be renamed aside leaves the path empty, so the
 * settings start empty and are written anew. A refused file that cannot be moved turns the object
 * into in-memory settings that are never saved. The destructor writes any changes still pending.
 */
#include "CSettingsFile.h"

#include "CSettingsFileCheck.h"

CSettingsFile::CSettingsFile()
{
    juce::File file = defaultFile();
    juce::PropertiesFile::Options fileOptions = options();

    // Absent and acceptable files go straight to PropertiesFile. A refused file that setAside
    // renamed leaves nothing at the path to read.
    if (CSettingsFileCheck::checkFile (file) == CSettingsFileCheck::Verdict::refused &&
        !CSettingsFileCheck::setAside (file))
    {
        // The refused file stays where it is: keep the values in memory only, never reading
        // or overwriting it.
        file = juce::File();
        fileOptions.doNotSave = true;
    }

    properties = std::make_unique<juce::PropertiesFile> (file, fileOptions);
}

CSettingsFile::~CSettingsFile()
{
    // Writes changes whose 3000 ms save delay has not yet run out.
    properties->saveIfNeeded();
}

juce::String CSettingsFile::folderListKey (const juce::String& vendorName, const juce::String& libraryTitle)
{
    // For example, vendor "North" and title "Keys" give "North:Keys.instruments".
    return vendorName + ":" + libraryTitle + ".instruments";
}

juce::File CSettingsFile::defaultFile()
{
    const juce::PropertiesFile::Options fileOptions = options();
    // Under the user's application data folder: folderName as a directory, applicationName as the
    // file name and filenameSuffix as its extension.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (fileOptions.folderName)
        .getChildFile (fileOptions.applicationName)
        .withFileExtension (fileOptions.filenameSuffix);
}

juce::PropertiesFile::Options CSettingsFile::options()
{
    juce::PropertiesFile::Options fileOptions;
    fileOptions.applicationName = "pluginsettings";
    fileOptions.filenameSuffix = "xml";
    fileOptions.folderName = "Halvane";
    fileOptions.osxLibrarySubFolder = "Application Support";
    fileOptions.commonToAllUsers = false;
    // Keys are matched without case, so "Missing Folder" finds the value stored under
    // kMissingFolderKey.
    fileOptions.ignoreCaseOfKeyNames = true;
    fileOptions.doNotSave = false;
    fileOptions.millisecondsBeforeSaving = 3000;
    fileOptions.storageFormat = juce::PropertiesFile::storeAsXML;
    // No lock is shared with other processes; within a process the SharedResourcePointer keeps one
    // object.
    fileOptions.processLock = nullptr;
    return fileOptions;
}
