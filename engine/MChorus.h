#pragma once

#include "MDelayLine.h"
#include "MSineOscillator.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Two-voice chorus: each side reads its 100 ms line at a delay swept by its own sine, and
// each line is fed with its side's input plus the other side's wet signal.
//
//   left delay  = 100 + (sweepL + 1.01) · depth · 100 + 0.002 samples
//   right delay = 110 + (sweepR + 1.01) · depth · 100 + 0.0015 samples
//
// setSampleRate allocates (only while processing is stopped); the other operations are
// allocation-free and belong to one thread at a time (the audio thread, in the effects block).
class MChorus
{
public:
    MChorus();

    // One stereo sample, in place.
    void process (float& left, float& right) noexcept;

    // Rebuilds both lines for 100 ms at the new rate and returns the sweeps to 0.7 Hz and
    // 0.9 Hz, keeping their phases. Rates outside 8,000..768,000 Hz are ignored whole.
    void setSampleRate (float rateHz);

    // The left sweep runs at hz and the right at 1.2 × hz; phases are kept.
    void setFrequency (float hz) noexcept;
    // Ramp targets; non-finite ones are ignored. The mix is limited to 0..1; any depth is
    // safe, since reads are limited to the line.
    void setDepth (float target) noexcept;
    void setMix (float target) noexcept;

    float getDelayLeft() const noexcept { return delayLeft; }
    float getDelayRight() const noexcept { return delayRight; }
    float getFrequency() const noexcept { return oscillatorLeft.getFrequency(); }
    float getDepthTarget() const noexcept { return depth.getTargetValue(); }
    float getMixTarget() const noexcept { return mix.getTargetValue(); }

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    Ramp depth;
    Ramp mix;
    float base = 0.5f;
    float feedback = 0.45f;
    float delayLeft = 0.0f;
    float delayRight = 0.0f;
    MSineOscillator oscillatorLeft;
    MSineOscillator oscillatorRight;
    MDelayLine lineLeft;
    MDelayLine lineRight;
};
