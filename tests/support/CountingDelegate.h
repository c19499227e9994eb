/*
 * Stands in for the engine's delegate in tests. Progress, active-group and settings calls are
 * counted in atomics, and keepLoading chooses what loadProgress returns. Each locate request is
 * recorded, and the requests are answered in order from locateAnswers.
 */
#pragma once

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "HLXDelegate.h"

// A delegate that counts the engine's notifications and answers locate requests from a list.
class CountingDelegate : public HLXDelegate
{
public:
    bool loadProgress (float, const char*, const char*) override
    {
        ++progressCalls;
        // Setting keepLoading to false makes every later progress call answer false.
        return keepLoading;
    }
    bool query() override { return true; }
    void activeGroupsChanged() override { ++activeGroupsChanges; }
    void locateSampleFile (const char* missingPath, char* answer) override
    {
        locateRequests.emplace_back (missingPath);
        // The answers are used first in, first out, one per request. When none are left, the
        // answer buffer is left unchanged.
        if (! locateAnswers.empty())
        {
            std::strncpy (answer, locateAnswers.front().c_str(), 511);
            locateAnswers.erase (locateAnswers.begin());
        }
    }
    void settingsChanged() override { ++settingsChanges; }
    void notify() override {}

    std::atomic<int> progressCalls { 0 };
    std::atomic<int> activeGroupsChanges { 0 };
    std::atomic<int> settingsChanges { 0 };
    bool keepLoading = true;
    std::vector<std::string> locateRequests;
    std::vector<std::string> locateAnswers;
};
