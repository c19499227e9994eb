#pragma once

// The system file dialog as the plug-in's choosers meet it: the PATH they look for it on, and
// a "zenity" of the test's own that answers as told. Header only. Test code only.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Writes `bytes` as the file `path`, making its folder.
inline void writeBytes (const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories (path.parent_path());
    std::ofstream (path, std::ios::binary) << bytes;
}

// Sets an environment variable (PATH, HOME) for its life and then restores it, and with it
// the working folder (the framework's zenity chooser changes it).
class ScopedEnvironment
{
public:
    ScopedEnvironment (std::string variableName, const std::string& value) : name (std::move (variableName))
    {
        if (const char* current = std::getenv (name.c_str()))
            previous = current;
        workingFolder = std::filesystem::current_path();
        ::setenv (name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv (name.c_str(), previous->c_str(), 1);
        else
            ::unsetenv (name.c_str());
        std::error_code ignored;
        std::filesystem::current_path (workingFolder, ignored);
    }
    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

private:
    const std::string name;
    std::optional<std::string> previous;
    std::filesystem::path workingFolder;
};

// PATH set to `value` for a while.
class SearchPath : public ScopedEnvironment
{
public:
    explicit SearchPath (const std::string& value) : ScopedEnvironment ("PATH", value) {}
};

// A "zenity" in the folder `bin`. Each call counts itself, writes its arguments one a line to
// bin/arguments, prints the answer meant for its turn (else the standing one) and exits with
// that answer's status.
class FakeSystemDialog
{
public:
    explicit FakeSystemDialog (std::filesystem::path folder) : bin (std::move (folder))
    {
        const std::string d = "'" + bin.string() + "'";
        writeBytes (bin / "zenity", "#!/bin/sh\n"
                                    "n=$(( $(cat " +
                                        d +
                                        "/calls) + 1 ))\n"
                                        "printf '%s' \"$n\" > " +
                                        d +
                                        "/calls\n"
                                        "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > " +
                                        d +
                                        "/arguments\n"
                                        "if [ -f " +
                                        d +
                                        "/answer.$n ]; then\n"
                                        "  cat " +
                                        d + "/answer.$n; exit \"$(cat " + d +
                                        "/status.$n)\"\n"
                                        "fi\n"
                                        "cat " +
                                        d + "/answer; exit \"$(cat " + d + "/status)\"\n");
        std::filesystem::permissions (bin / "zenity", std::filesystem::perms::owner_all);
        writeBytes (bin / "calls", "0");
        answer ("", 1);
    }

    // What every call prints from now on, and its exit status (zenity's cancel: nothing, 1).
    void answer (const std::string& bytes, int status = 0)
    {
        writeBytes (bin / "answer", bytes);
        writeBytes (bin / "status", std::to_string (status));
    }
    // What the next calls print, one answer each, before the standing answer again.
    void answerInTurn (const std::vector<std::pair<std::string, int>>& answers)
    {
        int turn = calls();
        for (const auto& [bytes, status] : answers)
        {
            ++turn;
            writeBytes (bin / ("answer." + std::to_string (turn)), bytes);
            writeBytes (bin / ("status." + std::to_string (turn)), std::to_string (status));
        }
    }

    int calls() const
    {
        std::ifstream in (bin / "calls");
        int count = 0;
        in >> count;
        return count;
    }
    // The arguments of the last call, none before one.
    std::vector<std::string> arguments() const
    {
        std::vector<std::string> lines;
        std::ifstream in (bin / "arguments");
        for (std::string line; std::getline (in, line);)
            lines.push_back (line);
        return lines;
    }

    // A PATH with this folder first; `which` and the shell stay reachable.
    std::string searchPath() const { return bin.string() + ":/usr/bin:/bin"; }

    const std::filesystem::path bin;
};
