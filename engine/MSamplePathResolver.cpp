/*
 * Maps stored sample paths onto this system and finds files whose case differs. resolveSamplePath
 * is pure string work on the stored path and the instrument path. findIgnoringCase then walks a
 * path one component at a time: it checks each prefix with stat and falls back to a sorted folder
 * listing that listFolder caches per object. The listing references it returns stay valid because
 * the map never removes an entry.
 */
#include "MSamplePathResolver.h"

#include <algorithm>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>

namespace
{
bool equalsIgnoringAsciiCase (const std::string& a, const std::string& b)
{
    // Only A-Z are folded, so bytes outside ASCII must match exactly.
    auto lower = [] (unsigned char c) { return c >= 'A' && c <= 'Z' ? char (c - 'A' + 'a') : char (c); };
    return a.size() == b.size() &&
           std::equal (a.begin(), a.end(), b.begin(),
                       [&] (char x, char y) { return lower ((unsigned char)x) == lower ((unsigned char)y); });
}

bool exists (const std::string& path)
{
    struct stat info
    {
    };
    return ::stat (path.c_str(), &info) == 0;
}

std::string join (const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    // join ("a/", "b") and join ("a", "b") both give "a/b"; join ("", "b") gives "b".
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}
} // namespace

bool MSamplePathResolver::isDriveLetterPath (const std::string& path)
{
    // Any second byte ':' counts, so a name such as "a:b" is also kept as it is.
    return path.size() >= 2 && path[1] == ':';
}

std::string MSamplePathResolver::resolveSamplePath (const std::string& samplePath,
                                                    const std::string& instrumentPath)
{
    if (samplePath.empty() || isDriveLetterPath (samplePath))
        return samplePath;

    std::string sample = samplePath;
    std::replace (sample.begin(), sample.end(), '\\', '/');

    // An instrument named relative to "." or ".." leaves its sample paths as they are.
    if (sample.front() == '/' || (!instrumentPath.empty() && instrumentPath.front() == '.'))
        return sample;

    // Every "../" counts, wherever it stands; the path goes on after the last one.
    int ups = 0;
    size_t afterLast = 0;
    // "..\..\samples\kick.wav" gives two ups and afterLast 6, leaving "samples/kick.wav"; with
    // instrument "/home/u/lib/set/piano.inst" the folder climbs to "/home/u".
    for (size_t found = sample.find ("../"); found != std::string::npos;
         found = sample.find ("../", found + 3))
    {
        ++ups;
        afterLast = found + 3;
    }
    sample.erase (0, afterLast);

    const size_t lastSlash = instrumentPath.rfind ('/');
    if (lastSlash == std::string::npos)
        return sample; // an instrument in the working folder: so are its samples

    std::string folder = instrumentPath.substr (0, lastSlash);
    for (int i = 0; i < ups; ++i)
    {
        const size_t up = folder.rfind ('/');
        // Climbing stops when no slash is left: "/a" ends at "" so the result starts at "/", and a
        // relative "lib/x" ends at "lib".
        if (up == std::string::npos)
            break;
        folder.erase (up);
    }
    return folder + "/" + sample;
}

std::string MSamplePathResolver::findIgnoringCase (const std::string& path)
{
    if (path.empty() || isDriveLetterPath (path))
        return {};

    // An absolute path starts from "/", and join then adds no second slash.
    std::string found = path.front() == '/' ? "/" : "";
    size_t begin = 0;
    // Using <= lets the last component be read; empty components from "//" or a trailing slash are
    // skipped below.
    while (begin <= path.size())
    {
        size_t end = path.find ('/', begin);
        if (end == std::string::npos)
            end = path.size();
        const std::string component = path.substr (begin, end - begin);
        begin = end + 1;

        if (component.empty())
            continue;

        const std::string exact = join (found, component);
        // "." and ".." are taken as written without a stat call.
        if (component == "." || component == ".." || exists (exact))
        {
            found = exact;
            continue;
        }

        // A relative path that is still empty is searched in the working folder.
        const auto& names = listFolder (found.empty() ? "." : found);
        const auto match = std::find_if (names.begin(), names.end(),
                                         [&] (const std::string& name)
                                         { return equalsIgnoringAsciiCase (name, component); });
        if (match == names.end())
            return {};
        found = join (found, *match);
    }
    return found;
}

const std::vector<std::string>& MSamplePathResolver::listFolder (const std::string& folder)
{
    const auto cached = folderListings.find (folder);
    if (cached != folderListings.end())
        return cached->second;

    // readdir, not std::filesystem: a listing costs one string per entry, not several
    // path objects, and folders met while resolving can be large.
    std::vector<std::string> names;
    // A folder that cannot be opened caches an empty listing, so later lookups in it fail without
    // another opendir.
    if (DIR* stream = ::opendir (folder.c_str()))
    {
        while (const dirent* entry = ::readdir (stream))
        {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                names.emplace_back (name);
        }
        ::closedir (stream);
    }
    // Sorted so that find_if above returns the first match in byte order.
    std::sort (names.begin(), names.end());
    return folderListings.emplace (folder, std::move (names)).first->second;
}
