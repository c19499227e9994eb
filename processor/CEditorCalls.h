#pragma once

#include <cstdint>
#include <functional>

#include <juce_audio_basics/juce_audio_basics.h>

// What the processor asks of an open editor. The editor implements it and attaches itself to
// the processor's CEditorLink; the processor never keeps an editor pointer of its own. Each
// call names the thread it comes on; calls from other threads than the message thread only
// post work to it.
class CEditorCalls
{
public:
    virtual ~CEditorCalls() = default;

    // Pool thread, during a load: the fraction read so far, 0 .. 1.
    virtual void setLoadingProgress (float fraction) = 0;
    // Any thread: the settings or the active groups changed; refresh the controls later.
    virtual void refresh() = 0;

    // Audio thread: whether the editor is on screen (its keyboard and note buttons show MIDI).
    virtual bool isShowing() = 0;
    // Audio thread: one incoming MIDI message of up to three bytes to show (its time stamp is
    // its sample position in the block).
    virtual void showMidi (const juce::MidiMessage& message) = 0;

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
