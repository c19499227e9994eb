#pragma once

#include "RLevelMeter.h"

// A needle meter: shows one frame of a filmstrip picture, frames stacked top to bottom, the
// first for the minimum level (-20 dB by default), the last for the maximum. Message thread
// only.
//
// Any picture gives at least one frame of at least one pixel: a square picture, or one wider
// than high, is a single frame shown whole, and the frame count never exceeds the height.
class RVUMeter : public RLevelMeter
{
public:
    // Minimum -20 dB; height / width frames (at least 1); the size of one frame (square for a
    // strip of square frames).
    explicit RVUMeter (juce::Image picture);
    ~RVUMeter() override;

    // Splits the picture into `count` frames (limited to the picture's height) and takes the
    // size of one frame. A count below 2 is ignored.
    void setNumFrames (int count);
    int getNumFrames() const noexcept { return numFrames; }
    int getFrameHeight() const;

    // The frame paint draws for the current level: k = trunc ((H - h) * (1 - g) / h) with
    // g = min (1, |level / (minimum - maximum)|), within 0 .. frames - 1.
    int getFrameIndex() const;

    void paint (juce::Graphics& g) override;

private:
    int numFrames = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RVUMeter)
};
