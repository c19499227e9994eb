#pragma once

// Stand-ins for what an editor test cannot drive for real: the user at a file chooser, and a
// load slow enough to watch. Header only, shared by the plain and the threaded editor tests.
// Test code only.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CHLV.h"
#include "CHLVGUI.h"
#include "CPlayerGUI.h"
#include "GuiTestSupport.h"
#include "HLXDelegate.h"
#include "WidgetTestSupport.h"

// The user's double click on the instrument's name label (code 1), which opens "Open Instrument".
inline void doubleClickName (CHLVGUI& editor)
{
    // On a busy machine the panel of the first load may still be on its way.
    ASSERT_TRUE (
        pumpUntil ([&] { return editor.playerPanel->labels.size() == 1; }, std::chrono::seconds (30)));
    auto* label = editor.playerPanel->labels[0];
    editor.mouseDoubleClick (mouseEventOn (*label, {5.0f, 5.0f}, {5.0f, 5.0f}, 2));
}

// The zones of the loaded instrument's first group.
inline size_t zonesLoaded (CHLV& processor)
{
    const std::lock_guard structure (processor.instrument.structureLock);
    return processor.instrument.groups.empty() ? 0 : processor.instrument.groups[0]->zones.size();
}

// The user at the editor's choosers: records every request and answers with `answer` at once
// (a file or folder URL, an empty URL for a cancel), or keeps the request pending while
// `answer` is unset.
class ChooserStub
{
public:
    explicit ChooserStub (CHLVGUI& editor)
    {
        editor.chooserLauncher = [this] (juce::FileChooser&, const CHLVGUI::ChooserRequest& request,
                                         std::function<void (const juce::URL&)> done)
        {
            requests.push_back (request);
            if (answer)
                done (*answer);
            else
                pending = std::move (done);
        };
    }

    // From now on every request is answered at once with `url`. (Not by assigning a URL: the
    // framework's copy assignment of an empty one passes a null pointer to memcpy.)
    void answerWith (const juce::URL& url)
    {
        answer.reset();
        answer.emplace (url);
    }

    // Answers the pending request, as the user would late.
    void answerPending (const juce::URL& url)
    {
        if (auto done = std::exchange (pending, nullptr))
            done (url);
    }

    std::optional<juce::URL> answer;
    std::vector<CHLVGUI::ChooserRequest> requests;
    std::function<void (const juce::URL&)> pending;
};

// Stands between the engine and its processor and passes every call on; a load's progress
// report from a group named `gatedGroup` is passed on and then held until the test steps past
// it (or opens the gate), so the test sees the load at that fraction.
class ProgressGate : public HLXDelegate
{
public:
    ProgressGate (CHLV& processorToWrap, std::string groupToGate)
        : processor (processorToWrap), gatedGroup (std::move (groupToGate))
    {
        processor.instrument.delegate = this;
    }

    ~ProgressGate() override
    {
        open();
        processor.instrument.delegate = &processor;
    }

    bool loadProgress (float fraction, const char* groupName, const char* samplePath) override
    {
        const bool goOn = processor.loadProgress (fraction, groupName, samplePath);
        if (groupName == nullptr || gatedGroup != groupName)
            return goOn;
        std::unique_lock<std::mutex> hold (lock);
        heldFraction = fraction;
        const int ticket = ++reports;
        changed.notify_all();
        changed.wait (hold, [&] { return opened || passed >= ticket; });
        heldFraction.reset();
        return goOn;
    }
    bool query() override { return processor.query(); }
    void activeGroupsChanged() override { processor.activeGroupsChanged(); }
    void locateSampleFile (const char* missingPath, char* answer) override
    {
        processor.locateSampleFile (missingPath, answer);
    }
    void settingsChanged() override { processor.settingsChanged(); }
    void notify() override { processor.notify(); }

    // The fraction of the report held now, if any.
    std::optional<float> held()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return heldFraction;
    }
    // Lets the held report go; the load runs on to the next one.
    void step()
    {
        const std::lock_guard<std::mutex> hold (lock);
        passed = reports;
        changed.notify_all();
    }
    // Lets every report go from now on.
    void open()
    {
        const std::lock_guard<std::mutex> hold (lock);
        opened = true;
        changed.notify_all();
    }

private:
    CHLV& processor;
    const std::string gatedGroup;
    std::mutex lock;
    std::condition_variable changed;
    std::optional<float> heldFraction;
    int reports = 0, passed = 0;
    bool opened = false;
};
