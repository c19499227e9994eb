#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

// One MIDI message on its way to the editor's message listener: an incoming note, controller
// or pitch bend posted from the audio thread, or a note button's own note. Carries its own
// copy, so the sender's buffer may go at once.
class CNoteButtonMessage : public juce::Message
{
public:
    explicit CNoteButtonMessage (const juce::MidiMessage& midi) : message (midi) {}

    const juce::MidiMessage message;
};
