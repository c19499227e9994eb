#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A rotary knob drawn from a filmstrip picture: one frame per position, frame 0 (the top or
// leftmost) the lowest. Dragging, value, listeners, skew and double-click return are the
// framework slider's; this class only picks and draws the frame. Message thread only.
class CKnob : public juce::Slider
{
public:
    // Rotary vertical drag, no text box, range 0 .. 1 without step, no filmstrip.
    CKnob();
    ~CKnob() override;

    // Takes the strip and derives square frames along its longer side: a picture wider than
    // high holds width / height frames laid left to right, any other height / width frames
    // stacked top to bottom. The knob takes the size of one frame; its position stays. A null
    // picture leaves no filmstrip (the knob paints a light grey placeholder) and derives
    // nothing.
    void setImage (const juce::Image& picture);
    // Splits the strip into `count` frames along its direction (frames need not be square
    // then); the knob takes the size of one frame. A count below 1 is ignored.
    void setNumFrames (int count);

    const juce::Image& getImage() const noexcept { return filmstrip; }
    int getNumFrames() const noexcept { return numFrames; }
    int getFrameWidth() const noexcept { return frameWidth; }
    int getFrameHeight() const noexcept { return frameHeight; }
    bool isVertical() const noexcept { return vertical; }

    // The frame that paint draws for the current value: k = trunc(p * N / maximum), less one
    // when above 0, within 0 .. N - 1, with p the value's proportion of the slider's length
    // (skew applied) limited to 0 .. 1 (a non-finite proportion counts as 0). So frame 0
    // covers the proportions below 2 / N and the last frame only the proportion 1.
    int getFrameIndex();

    void paint (juce::Graphics& g) override;

private:
    juce::Image filmstrip;
    int numFrames = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    bool vertical = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CKnob)
};
