#pragma once

#include <functional>
#include <vector>

#include <juce_core/juce_core.h>

// Walks of the instrument folders, the searches for missing samples and the listing of one
// folder that the editor's own folder browser shows. Folder lists are ";"-separated paths as
// the settings file and the editor give them. Nothing else in the plug-in reads folders: the
// framework's walks decode the names they meet unchecked.
//
// A walk follows links into folders but enters no folder twice (by device and inode), so a
// link loop ends it; folders it cannot read are skipped; hidden entries count like others.
// Within a folder its files come first, then its subfolders, each in name order, so the
// first match of a search does not depend on the file system's order. Only absolute paths
// are walked: a relative one never resolves against the working directory. Entries whose
// names are not valid UTF-8 are passed over (not listed, not found): no juce::File can name
// them. Folder lists and paths go to the system as they are; the framework's path
// normalisation, slow on long lists of "..", never sees them.
//
// Any thread but the audio thread; the walks read the file system and may take long.
class CFolderSearch
{
public:
    // A search for a missing sample gives up after this many folder entries.
    static constexpr int kMaxSearchEntries = 100'000;
    // The engine takes a located path of at most 511 bytes with its NUL.
    static constexpr int kMaxAnswerBytes = 511;

    // Whether `path` is absolute and names a folder (links followed), asked of the system
    // without any normalisation of the text.
    static bool isFolder (const juce::String& path);
    // Whether `path` is absolute and names anything (links followed), asked the same way.
    static bool exists (const juce::String& path);

    // The folder names of a list: split at ";" outside double quotes, each trimmed, empty ones
    // dropped, and a leading quote (with a trailing one) removed. A list that as a whole names
    // an existing directory is that one folder.
    static juce::StringArray splitFolderList (const juce::String& folderList);

    // The folder and the file name of a missing sample's path. Instrument files may hold
    // Windows paths, so both separators end a folder; a path without a folder before its last
    // separator has an empty folder.
    struct SamplePath
    {
        juce::String folder, fileName;
    };
    static SamplePath splitSamplePath (const juce::String& path);

    // One entry of a folder as a browser shows it.
    struct Entry
    {
        juce::String name; // shown to the user: escapedText of the entry's name
        juce::File file;   // the entry; no file when its name is not valid UTF-8
        bool isFolder = false;

        bool canBeNamed() const { return file != juce::File(); }
    };
    struct Listing
    {
        std::vector<Entry> entries;
        bool readable = false; // false: the folder could not be opened
        bool complete = true;  // false: the folder holds more than the entries read
    };
    // The folders and regular files directly inside `folder` (links followed; dangling links
    // and other kinds of entry left out), in the byte order of their names, names that are not
    // UTF-8 included. At most `maxEntries` entries are read.
    static Listing listFolder (const juce::String& folder, int maxEntries = kMaxSearchEntries);

    // Every regular file whose name ends in ".hlx" (without case) under the folders, in walk
    // order; a file under two listed folders is listed twice.
    static juce::Array<juce::File> findInstrumentFiles (const juce::StringArray& folders);

    // The full path of the first regular file named `fileName` (compared without case,
    // literally: no wildcards, no lists) under the folders in list order, or empty. A path of
    // more than kMaxAnswerBytes bytes is no match; the search gives up after `maxEntries`
    // folder entries in all, or as soon as `stop` says so (it is asked for every entry).
    static juce::String findFile (const juce::StringArray& folders, const juce::String& fileName,
                                  const std::function<bool()>& stop = {}, int maxEntries = kMaxSearchEntries);
};

// The sort order of instrument files: full paths compared in upper case with the framework's
// natural comparison (Kit 2 before Kit 10), ties broken by the case-sensitive path so that a
// scan orders files the same way every time.
bool compareInstrumentFiles (const juce::File& a, const juce::File& b);

// The full path of the first file named `fileName` under the folders of a ";"-separated list.
juce::String findFileInFolders (const juce::String& folderList, const juce::String& fileName,
                                const std::function<bool()>& stop = {});
