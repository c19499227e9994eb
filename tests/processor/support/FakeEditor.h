#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "CEditorCalls.h"

// An editor for tests: records what the processor asks of it and answers folder choices as
// the test says. Test code only.
class FakeEditor : public CEditorCalls
{
public:
    enum class Chooser
    {
        never,  // the user never answers
        cancel, // the user cancels
        choose  // the user chooses `chosenFolder`
    };

    void setLoadingColour (uint32_t argb) override { loadingColour = argb; }
    void showLoadingOverlay (int) override { ++overlays; }
    void setWaitCursor (bool) override {}
    void hideLoadingOverlay() override { ++hiddenOverlays; }
    void instrumentChanged() override { ++instrumentChanges; }
    void showAlert (const juce::String& title, const juce::String& message) override;
    void chooseSampleFolder (const juce::String& title, const juce::File& startFolder,
                             std::function<void (const juce::File&)> chosen) override;

    std::atomic<int> overlays{0}, hiddenOverlays{0}, instrumentChanges{0};
    std::atomic<int> chooserRequests{0};
    std::atomic<uint32_t> loadingColour{0};
    Chooser chooser = Chooser::cancel;
    juce::File chosenFolder;

    std::mutex textLock;
    std::vector<std::string> alerts;
    std::vector<std::string> chooserTitles;
};
