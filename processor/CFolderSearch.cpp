#include "CFolderSearch.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "TextFromOutside.h"

namespace
{
struct FolderContents
{
    std::vector<std::string> files;   // full paths of regular files, in name order
    std::vector<std::string> folders; // full paths of folders, in name order
};

// How far a walk may go: a number of folder entries, and a question asked on the way whether
// to stop at once.
struct Budget
{
    int entries;
    const std::function<bool()>& stop;

    bool exhausted() const { return entries <= 0 || (stop && stop()); }
};

// The names in one folder but "." and "..", in byte order. False when the folder cannot be
// read. Every name counts against the budget; the reading stops when it runs out, and
// `ended` tells whether it read the folder to its end.
bool readNames (const std::string& folder, std::vector<std::string>& names, Budget& budget, bool& ended)
{
    DIR* stream = ::opendir (folder.c_str());
    if (stream == nullptr)
        return false;

    ended = false;
    while (true)
    {
        const dirent* entry = ::readdir (stream);
        if (entry == nullptr)
        {
            ended = true;
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (budget.exhausted())
            break;
        --budget.entries;
        names.push_back (std::move (name));
    }
    ::closedir (stream);
    std::sort (names.begin(), names.end());
    return true;
}

enum class Kind
{
    folder,
    file,
    other // a dangling link, an entry gone meanwhile, a device, a pipe...
};

// What a path names, links followed.
Kind kindOf (const std::string& path)
{
    struct stat info
    {
    };
    if (::stat (path.c_str(), &info) != 0)
        return Kind::other;
    return S_ISDIR (info.st_mode) ? Kind::folder : S_ISREG (info.st_mode) ? Kind::file : Kind::other;
}

std::string childPath (const std::string& folder, const std::string& name)
{
    return folder.ends_with ('/') ? folder + name : folder + "/" + name;
}

// Reads one folder. False when it cannot be read.
bool readFolder (const std::string& folder, FolderContents& contents, Budget& budget)
{
    std::vector<std::string> names;
    bool ended = false;
    if (!readNames (folder, names, budget, ended))
        return false;
    for (const auto& name : names)
    {
        // A name that is not UTF-8 cannot be named through juce::File: its Latin-1 reading
        // would be another file.
        if (!isStrictUtf8 (name.data(), name.size()))
            continue;
        const std::string path = childPath (folder, name);
        const Kind kind = kindOf (path);
        if (kind == Kind::folder)
            contents.folders.push_back (path);
        else if (kind == Kind::file)
            contents.files.push_back (path);
    }
    return true;
}

// Walks every folder of `roots` in order, depth first, calling `visit` with each regular
// file's full path until it returns true. True when a visit did.
template <typename Visit>
bool walk (const juce::StringArray& roots, Budget budget, Visit&& visit)
{
    std::set<std::pair<dev_t, ino_t>> entered;
    for (const auto& root : roots)
    {
        if (!root.startsWithChar ('/'))
            continue;

        std::vector<std::string> pending{root.toStdString()};
        while (!pending.empty() && !budget.exhausted())
        {
            const std::string folder = std::move (pending.back());
            pending.pop_back();

            struct stat info
            {
            };
            if (::stat (folder.c_str(), &info) != 0 || !S_ISDIR (info.st_mode) ||
                !entered.insert ({info.st_dev, info.st_ino}).second)
                continue;

            FolderContents contents;
            if (!readFolder (folder, contents, budget))
                continue;
            for (const auto& file : contents.files)
                if (visit (file))
                    return true;
            pending.insert (pending.end(), contents.folders.rbegin(), contents.folders.rend());
        }
        // Each listed folder is walked afresh: a folder reached through two list entries is
        // listed twice, but no walk loops.
        entered.clear();
    }
    return false;
}

std::string fileNameOf (const std::string& path)
{
    return path.substr (path.find_last_of ('/') + 1);
}

// "*.hlx" without case.
bool hasInstrumentExtension (const std::string& name)
{
    if (name.size() < 4)
        return false;
    const std::string extension = name.substr (name.size() - 4);
    return std::equal (extension.begin(), extension.end(), ".hlx",
                       [] (char a, char b) { return std::tolower (static_cast<unsigned char> (a)) == b; });
}
} // namespace

bool CFolderSearch::isFolder (const juce::String& path)
{
    struct stat info
    {
    };
    return path.startsWithChar ('/') && ::stat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
}

bool CFolderSearch::exists (const juce::String& path)
{
    struct stat info
    {
    };
    return path.startsWithChar ('/') && ::stat (path.toRawUTF8(), &info) == 0;
}

juce::StringArray CFolderSearch::splitFolderList (const juce::String& folderList)
{
    if (isFolder (folderList))
        return juce::StringArray (folderList);

    juce::StringArray tokens;
    tokens.addTokens (folderList, ";", "\"");
    juce::StringArray folders;
    for (auto token : tokens)
    {
        token = token.trim();
        if (token.startsWithChar ('"') || token.startsWithChar ('\''))
        {
            token = token.substring (1);
            if (token.endsWithChar ('"') || token.endsWithChar ('\''))
                token = token.dropLastCharacters (1);
        }
        if (token.isNotEmpty())
            folders.add (token);
    }
    return folders;
}

CFolderSearch::SamplePath CFolderSearch::splitSamplePath (const juce::String& path)
{
    const int lastSeparator = std::max (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return {lastSeparator > 0 ? path.substring (0, lastSeparator) : juce::String(),
            path.substring (lastSeparator + 1)};
}

CFolderSearch::Listing CFolderSearch::listFolder (const juce::String& folder, int maxEntries)
{
    Listing listing;
    if (!folder.startsWithChar ('/'))
        return listing;

    const std::string path = folder.toStdString();
    const std::function<bool()> never;
    Budget budget{maxEntries, never};
    std::vector<std::string> names;
    bool ended = false;
    listing.readable = readNames (path, names, budget, ended);
    listing.complete = ended;
    for (const auto& name : names)
    {
        const std::string child = childPath (path, name);
        const Kind kind = kindOf (child);
        if (kind == Kind::other)
            continue;
        Entry entry;
        entry.name = escapedText (name);
        entry.isFolder = kind == Kind::folder;
        if (isStrictUtf8 (name.data(), name.size()))
        {
            // Only a file that names these very bytes again (no normalisation on the way).
            const juce::File file (textFromOutside (child));
            if (file.getFullPathName().toStdString() == child)
                entry.file = file;
        }
        listing.entries.push_back (std::move (entry));
    }
    return listing;
}

juce::Array<juce::File> CFolderSearch::findInstrumentFiles (const juce::StringArray& folders)
{
    juce::Array<juce::File> found;
    const std::function<bool()> never;
    walk (folders, Budget{std::numeric_limits<int>::max(), never},
          [&] (const std::string& path)
          {
              if (hasInstrumentExtension (fileNameOf (path)))
                  found.add (juce::File (textFromOutside (path)));
              return false;
          });
    return found;
}

juce::String CFolderSearch::findFile (const juce::StringArray& folders, const juce::String& fileName,
                                      const std::function<bool()>& stop, int maxEntries)
{
    if (fileName.isEmpty())
        return {};

    juce::String result;
    walk (folders, Budget{maxEntries, stop},
          [&] (const std::string& path)
          {
              if (path.size() > size_t (kMaxAnswerBytes) ||
                  !textFromOutside (fileNameOf (path)).equalsIgnoreCase (fileName))
                  return false;
              result = textFromOutside (path);
              return true;
          });
    return result;
}

bool compareInstrumentFiles (const juce::File& a, const juce::File& b)
{
    const juce::String& pathA = a.getFullPathName();
    const juce::String& pathB = b.getFullPathName();
    const int natural = pathA.toUpperCase().compareNatural (pathB.toUpperCase());
    if (natural != 0)
        return natural < 0;
    return pathA.compare (pathB) < 0;
}

juce::String findFileInFolders (const juce::String& folderList, const juce::String& fileName,
                                const std::function<bool()>& stop)
{
    return CFolderSearch::findFile (CFolderSearch::splitFolderList (folderList), fileName, stop);
}
