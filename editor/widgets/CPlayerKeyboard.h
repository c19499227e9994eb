#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// The on-screen keyboard: a horizontal framework keyboard without scroll buttons whose white
// keys exactly fill the width it is given, optionally naming the C keys. Notes played on it go
// to its juce::MidiKeyboardState, whose listener (the editor) sends them on. Message thread
// only, as is the state's feeding with the host's notes.
class CPlayerKeyboard : public juce::MidiKeyboardComponent
{
public:
    // Horizontal, MIDI channel 1, keys 0 .. 127, scroll buttons hidden, C labels shown.
    explicit CPlayerKeyboard (juce::MidiKeyboardState& state);
    // Releases every key this keyboard holds down (a note-off each to the state), so a key
    // held through a panel rebuild or the editor's close is never left sounding.
    ~CPlayerKeyboard() override;

    void setShowCLabels (bool shouldShow);
    bool getShowCLabels() const noexcept { return showCLabels; }

    // Applies a key range from the layout: each end limited to 0 .. 127, the ends put in
    // order (95, 36 gives 36 .. 95). A range without a white key would leave no width per key,
    // so it is not applied. Returns whether the range was applied.
    bool setKeyRange (int lowestNote, int highestNote);

    // White keys among the notes 0 .. 127 from `lowestNote` to `highestNote` inclusive (0 when
    // the range is empty).
    static int countWhiteKeys (int lowestNote, int highestNote);

    // After the framework's layout, sets the key width to width / white keys of the range.
    void resized() override;
    // With C labels shown: the framework's name with octave for a C, nothing for other keys.
    juce::String getWhiteNoteText (int midiNoteNumber) override;

private:
    bool showCLabels = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPlayerKeyboard)
};
