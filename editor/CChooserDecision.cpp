#include "CChooserDecision.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// What the shell running `which` (dash) searches when PATH is not set.
constexpr const char* kShellDefaultPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

bool isRunnableFile (const std::string& path)
{
    struct stat info
    {
    };
    return ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (path.c_str(), X_OK) == 0;
}
} // namespace

bool CChooserDecision::isOnSearchPath (const std::string& program, const std::string& searchPath)
{
    if (program.empty())
        return false;
    if (program.find ('/') != std::string::npos)
        return isRunnableFile (program);
    if (searchPath.empty())
        return false;

    // Every entry counts, the empty ones (the working folder) and a trailing one included.
    size_t start = 0;
    while (true)
    {
        const size_t end = searchPath.find (':', start);
        const std::string folder =
            searchPath.substr (start, end == std::string::npos ? std::string::npos : end - start);
        if (isRunnableFile ((folder.empty() ? std::string (".") : folder) + "/" + program))
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

bool CChooserDecision::systemDialogOnPath()
{
    const char* path = std::getenv ("PATH");
    const std::string searchPath = path != nullptr ? std::string (path) : std::string (kShellDefaultPath);
    return isOnSearchPath ("zenity", searchPath) || isOnSearchPath ("kdialog", searchPath);
}

bool CChooserDecision::useSystemDialog()
{
    // Ours first: without those programs the framework is never asked (its question starts
    // processes), and with them its kept answer must agree, since a chooser it makes with
    // that answer false is its own browser.
    return systemDialogOnPath() && juce::FileChooser::isPlatformDialogAvailable();
}
