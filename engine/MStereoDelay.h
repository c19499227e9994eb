#pragma once

#include "MBiquadFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// Stereo feedback delay with independent left and right lengths. Each side feeds only itself;
// the wet signal is band-limited (12 kHz low-pass, then 150 Hz high-pass) on its way out,
// never inside the feedback path.
//
// The lines are sized once, at construction, for the longest time at the highest rate the
// lengths are limited to, so no setter reallocates. Setters and `process` belong to one
// thread at a time (the effects block applies parameters on the audio thread).
class MStereoDelay
{
public:
    // The longest delay in samples: 8 s at 192 kHz. Longer products are cut to it.
    static constexpr int32_t kLineLength = 1'536'000;
    static constexpr float kMaxTimeSeconds = 8.0f;

    MStereoDelay();

    // One stereo sample; the results are left in getOutLeft() and getOutRight().
    void process (float left, float right) noexcept;

    // Takes a finite time of 0..8 s; anything else is refused and the side keeps its time and
    // length. The length is ⌊seconds × rate⌋ in single precision, cut to the line length.
    void setTimeLeft (float seconds, float rateHz) noexcept;
    void setTimeRight (float seconds, float rateHz) noexcept;
    // Limited to -1..1 (1 repeats for ever); a non-finite gain is ignored.
    void setFeedback (float gain) noexcept;
    // Wet share, limited to 0..1; a non-finite target is ignored.
    void setMix (float target) noexcept;

    // Zeroes both lines and returns both write positions to 0.
    void clear() noexcept;

    // Set-up for a new rate (only while processing is stopped): clears the lines and outputs,
    // redesigns the four filters and gives the mix ramp 10 ms, at rest at its target.
    // Rates outside 8,000..768,000 Hz, or not finite, are ignored whole.
    void setSampleRate (double rateHz) noexcept;

    float getOutLeft() const noexcept { return outLeft; }
    float getOutRight() const noexcept { return outRight; }
    int32_t getLengthLeft() const noexcept { return lengthLeft; }
    int32_t getLengthRight() const noexcept { return lengthRight; }
    float getTimeLeft() const noexcept { return timeLeft; }
    float getTimeRight() const noexcept { return timeRight; }
    float getFeedback() const noexcept { return feedback; }
    float getMixTarget() const noexcept { return mix.getTargetValue(); }

private:
    static bool setTime (float seconds, float rateHz, float& time, int32_t& length) noexcept;

    int32_t writeLeft = 0;
    int32_t writeRight = 0;
    int32_t lengthLeft = 0;
    int32_t lengthRight = 0;
    float outLeft = 0.0f;
    float outRight = 0.0f;
    float timeLeft = 0.0f;
    float timeRight = 0.0f;
    float feedback = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mix;
    std::vector<float> lineLeft;
    std::vector<float> lineRight;
    MBiquadFilter highPassLeft;
    MBiquadFilter highPassRight;
    MBiquadFilter lowPassLeft;
    MBiquadFilter lowPassRight;
};
