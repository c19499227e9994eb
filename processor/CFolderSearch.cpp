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

// Reads one folder. False when it cannot be read. Every entry counts against the budget; the
// listing stops when it runs out.
bool readFolder (const std::string& folder, FolderContents& contents, Budget& budget)
{
    DIR* stream = ::opendir (folder.c_str());
    if (stream == nullptr)
        return false;

    std::vector<std::string> names;
    while (!budget.exhausted())
    {
        const dirent* entry = ::readdir (stream);
        if (entry == nullptr)
            break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        --budget.entries;
        // A name that is not UTF-8 cannot be named through juce::File: its Latin-1 reading
        // would be another file.
        if (isStrictUtf8 (name.data(), name.size()))
            names.push_back (name);
    }
    ::closedir (stream);

    std::sort (names.begin(), names.end());
    const std::string prefix = folder.ends_with ('/') ? folder : folder + "/";
    for (const auto& name : names)
    {
        const std::string path = prefix + name;
        struct stat info
        {
        };
        if (::stat (path.c_str(), &info) != 0)
            continue; // a dangling link or an entry gone meanwhile
        if (S_ISDIR (info.st_mode))
            contents.folders.push_back (path);
        else if (S_ISREG (info.st_mode))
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
