#include "CPlayerKeyboard.h"

namespace
{
bool isBlackKey (int note)
{
    switch (note % 12)
    {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10:
            return true;
        default:
            return false;
    }
}
} // namespace

CPlayerKeyboard::CPlayerKeyboard (juce::MidiKeyboardState& state)
    : juce::MidiKeyboardComponent (state, juce::KeyboardComponentBase::horizontalKeyboard)
{
    setScrollButtonsVisible (false);
}

CPlayerKeyboard::~CPlayerKeyboard()
{
    // The framework keeps the held keys in private lists; clearing the key mappings is the
    // public call that releases them (and the mappings go with the keyboard anyway).
    clearKeyMappings();
}

void CPlayerKeyboard::setShowCLabels (bool shouldShow)
{
    showCLabels = shouldShow;
    repaint();
}

bool CPlayerKeyboard::setKeyRange (int lowestNote, int highestNote)
{
    int low = juce::jlimit (0, 127, lowestNote);
    int high = juce::jlimit (0, 127, highestNote);
    if (low > high)
        std::swap (low, high);
    if (countWhiteKeys (low, high) == 0)
        return false;

    setAvailableRange (low, high);
    return true;
}

int CPlayerKeyboard::countWhiteKeys (int lowestNote, int highestNote)
{
    int count = 0;
    for (int note = juce::jmax (0, lowestNote); note <= juce::jmin (127, highestNote); ++note)
        if (!isBlackKey (note))
            ++count;
    return count;
}

void CPlayerKeyboard::resized()
{
    juce::MidiKeyboardComponent::resized();

    if (getWidth() < 1)
        return;
    // A range of black keys only (set past setKeyRange) has no white key to divide among.
    const int whiteKeys = countWhiteKeys (getRangeStart(), getRangeEnd());
    if (whiteKeys == 0)
        return;

    const auto keyWidth = static_cast<float> (static_cast<double> (getWidth()) / whiteKeys);
    // setKeyWidth lays the keyboard out again; that second pass finds the same width and stops.
    if (keyWidth > 0.0f && !juce::approximatelyEqual (keyWidth, getKeyWidth()))
        setKeyWidth (keyWidth);
}

juce::String CPlayerKeyboard::getWhiteNoteText (int midiNoteNumber)
{
    if (showCLabels && midiNoteNumber % 12 == 0)
        return juce::MidiMessage::getMidiNoteName (midiNoteNumber, true, true, getOctaveForMiddleC());
    return {};
}
