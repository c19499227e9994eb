#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "HLXDelegate.h"

// A delegate for load tests: records every progress report and locate request, answers
// locate requests through a script (512 bytes of answer buffer, written as the script
// likes) and can stop a load at a chosen progress report.
class ScriptedDelegate : public HLXDelegate
{
public:
    struct Progress
    {
        float fraction;
        std::string groupName;
        std::string samplePath;
    };

    // Writes into the zero-filled 512-byte answer; the request's index counts from 0.
    using LocateScript = std::function<void (int request, const char* missingPath, char* answer)>;

    // Answers the given paths in turn, then nothing; "" answers nothing.
    static LocateScript answers (std::vector<std::string> paths)
    {
        return [paths] (int request, const char*, char* answer)
        {
            if (size_t (request) < paths.size())
                std::strncpy (answer, paths[size_t (request)].c_str(), 511);
        };
    }

    bool loadProgress (float fraction, const char* groupName, const char* samplePath) override
    {
        progress.push_back ({fraction, groupName, samplePath});
        return int (progress.size()) != stopAtReport;
    }
    bool query() override { return true; }
    void activeGroupsChanged() override { ++activeGroupsChanges; }
    void locateSampleFile (const char* missingPath, char* answer) override
    {
        const int request = int (locateRequests.size());
        locateRequests.emplace_back (missingPath);
        if (locate)
            locate (request, missingPath, answer);
    }
    void settingsChanged() override { ++settingsChanges; }
    void notify() override {}

    LocateScript locate;
    int stopAtReport = 0; // the 1-based progress report that returns false; 0 never
    std::vector<Progress> progress;
    std::vector<std::string> locateRequests;
    int activeGroupsChanges = 0;
    int settingsChanges = 0;
};
