#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

// Material for streamed renders that must come out as in-memory ones.

// A chirp that never repeats within its frames, so a frame read from the wrong buffer shows.
inline std::vector<int16_t> chirpSamples (int frames)
{
    std::vector<int16_t> values (size_t (std::max (frames, 0)), 0);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = int16_t (
            std::lround (14'000.0 * std::sin (0.011 * double (i) + 2.0e-7 * double (i) * double (i))));
    return values;
}

// Forty overlapping notes 1.2 .. 1.5 times the sample's rate (so a pool of six steals and hands
// over inside blocks) with pitch-bend sweeps, and mod-wheel ramps when asked; 960 ticks a second.
inline juce::MidiMessageSequence busyTrack (bool modWheel)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500'000), 0);
    for (int k = 0; k < 40; ++k)
    {
        const double at = 37.0 + k * 61.0;
        const int note = 63 + (k * 3) % 5;
        track.addEvent (juce::MidiMessage::noteOn (1, note, uint8_t (60 + k)), at);
        track.addEvent (juce::MidiMessage::noteOff (1, note), at + 300.0 + 17.0 * (k % 7));
        track.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + int (8'000.0 * std::sin (k * 0.7))),
                        at + 20.0);
        if (modWheel)
            track.addEvent (juce::MidiMessage::controllerEvent (1, 1, (k * 13) % 128), at + 40.0);
    }
    track.sort();
    track.updateMatchedPairs();
    return track;
}
