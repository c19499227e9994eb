#pragma once

#include <cstdint>

#include "MInstrumentSettings.h"

// The effects chain of the main pair. For now it keeps its rate and tempo and passes the
// signal through.
class MEffectsBlock
{
public:
    // Any thread that applies the settings.
    void update (MInstrumentSettings& settings);
    // Only while processing is suspended.
    void setSampleRate (double rate);
    void setTempo (float bpm, int32_t beats);
    // Audio thread: one stereo sample through the enabled stages.
    void process (float& left, float& right) noexcept;

    double sampleRate = 48000.0;
    bool ampOn = false, delayOn = false, chorusOn = false, reverbOn = false, cabinetOn = false;
    float tempo = 120.0f;
    int32_t beatsPerBar = 4;
};
