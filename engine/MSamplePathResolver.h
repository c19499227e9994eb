#pragma once

#include <string>
#include <unordered_map>
#include <vector>

// Turns the sample paths stored in instrument files (often written on Windows) into paths
// on this system, and finds files whose stored name differs from the disk only in case.
//
// Stored paths may use '\' or '/' between folders; results always use '/'. A path with a
// drive letter ("D:\x.wav") is kept as it is and so is never found: the caller goes on to
// ask for the missing sample by name.
//
// Threads: the load job's thread. One object serves one load; it caches the folder listings
// it reads, so files added to a folder during the load may go unseen.
class MSamplePathResolver
{
public:
    // The sample path of an instrument file resolved against the instrument file's path:
    // empty stays empty; a drive-letter path stays unchanged; a leading '/' or '\' makes it
    // absolute; otherwise it is relative to the instrument's folder, every "..\" in it
    // climbing one folder (all of them counted, the path taken after the last one).
    static std::string resolveSamplePath (const std::string& samplePath, const std::string& instrumentPath);

    // A path of the form "X:..." (second byte a colon).
    static bool isDriveLetterPath (const std::string& path);

    // The existing path that equals `path` component by component when ASCII case is
    // ignored; a component that exists as written is taken as written, and among several
    // matches the first in byte order wins. Empty when there is none, for an empty path and
    // for a drive-letter path.
    std::string findIgnoringCase (const std::string& path);

private:
    const std::vector<std::string>& listFolder (const std::string& folder);

    std::unordered_map<std::string, std::vector<std::string>> folderListings;
};
