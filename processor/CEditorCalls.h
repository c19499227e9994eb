#pragma once

#include <cstdint>
#include <functional>

#include <juce_audio_basics/juce_audio_basics.h>

// What the processor asks of an open editor. The editor implements it and attaches itself to
// the processor's CEditorLink; the processor never keeps an editor pointer of its own. Each
// call names the thread it comes on; calls from other threads than the message thread only
// post work to it. The audio thread never calls: what it has for the editor (MIDI to show,
// refresh requests) goes through the processor's CEditorFeed, as does the load's progress.
class CEditorCalls
{
public:
    virtual ~CEditorCalls() = default;

    // Any thread, when a load is requested: the new instrument's panel colour, and the
    // loading overlay, shown only if the load still runs after `delayMs`.
    virtual void setLoadingColour (uint32_t argb) = 0;
    virtual void showLoadingOverlay (int delayMs) = 0;
    // Pool thread: the wait cursor around the file read.
    virtual void setWaitCursor (bool waiting) = 0;

    // Message thread, when a load ended.
    virtual void hideLoadingOverlay() = 0;
    virtual void instrumentChanged() = 0;
    // Message thread: an alert without icon.
    virtual void showAlert (const juce::String& title, const juce::String& message) = 0;

    // Message thread: asks the user for the folder that holds a missing sample. `chosen` gets
    // the folder, or a default juce::File when the user cancels; it may be called later, or
    // never when the editor goes first.
    virtual void chooseSampleFolder (const juce::String& title, const juce::File& startFolder,
                                     std::function<void (const juce::File&)> chosen) = 0;
};
