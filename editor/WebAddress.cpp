/*
 * Accepts only an http or https address of at most 2048 characters with no control, blank,
 * non-ASCII or listed punctuation characters. It then starts xdg-open on that address directly,
 * without a shell.
 */
#include "WebAddress.h"

#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

bool WebAddress::isSafe (const juce::String& address)
{
    if (!(address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://")) ||
        address.length() > 2048)
        return false;
    for (const auto c : address)
        if (c <= ' ' || c >= 127 || juce::String ("\"'`$;&|<>(){}[]\\!*^").containsChar (c))
            return false;
    return true;
}

bool WebAddress::open (const juce::String& address)
{
    if (!isSafe (address))
        return false;
    const std::string program = "xdg-open";
    const std::string argument = address.toStdString();
    char* const argv[] = {const_cast<char*> (program.c_str()), const_cast<char*> (argument.c_str()), nullptr};
    // Launchers that ended are reaped at the next launch: no thread waits for a browser.
    static std::vector<pid_t> launched;
    // waitpid with WNOHANG returns 0 while a child still runs, so only pids that ended, or that
    // waitpid reports as an error, are dropped.
    std::erase_if (launched, [] (pid_t pid) { return ::waitpid (pid, nullptr, WNOHANG) != 0; });

    pid_t child = 0;
    if (::posix_spawnp (&child, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    launched.push_back (child);
    return true;
}
