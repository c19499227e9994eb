/*
 * Records the processor's alerts and chooser titles under textLock and answers folder requests per
 * `chooser`: cancel passes an empty File, choose passes chosenFolder, and never leaves the
 * callback uncalled.
 */
#include "FakeEditor.h"

void FakeEditor::showAlert (const juce::String& title, const juce::String& message)
{
    const std::lock_guard<std::mutex> hold (textLock);
    alerts.push_back ((title + ": " + message).toStdString());
}

void FakeEditor::chooseSampleFolder (const juce::String& title, const juce::File&,
                                     std::function<void (const juce::File&)> chosen)
{
    ++chooserRequests;
    {
        const std::lock_guard<std::mutex> hold (textLock);
        chooserTitles.push_back (title.toStdString());
    }
    if (chooser == Chooser::cancel)
        chosen (juce::File());
    else if (chooser == Chooser::choose)
        chosen (chosenFolder);
}
