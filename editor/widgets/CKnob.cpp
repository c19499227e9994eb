#include "CKnob.h"

#include <cmath>

namespace
{
// The placeholder of a knob whose picture is missing.
const juce::Colour placeholderColour{0xffd3d3d3};
} // namespace

CKnob::CKnob() : juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox)
{
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRange (0.0, 1.0, 0.0);
}

CKnob::~CKnob()
{
    filmstrip = {};
}

void CKnob::setImage (const juce::Image& picture)
{
    filmstrip = picture;
    if (!filmstrip.isValid())
        return;

    const int width = filmstrip.getWidth();
    const int height = filmstrip.getHeight();
    if (width > height)
    {
        numFrames = width / height;
        vertical = false;
        frameWidth = frameHeight = height;
    }
    else
    {
        numFrames = height / width;
        vertical = true;
        frameWidth = frameHeight = width;
    }
    setSize (frameWidth, frameHeight);
}

void CKnob::setNumFrames (int count)
{
    if (count < 1)
        return;

    numFrames = count;
    const int width = filmstrip.getWidth(); // 0 for a null picture
    const int height = filmstrip.getHeight();
    frameWidth = vertical ? width : width / count;
    frameHeight = vertical ? height / count : height;
    setSize (frameWidth, frameHeight);
    repaint();
}

int CKnob::getFrameIndex()
{
    if (numFrames < 1)
        return 0;

    double proportion = valueToProportionOfLength (getValue());
    // A value set from the engine can be NaN or outside the range; never cast that.
    proportion = std::isfinite (proportion) ? juce::jlimit (0.0, 1.0, proportion) : 0.0;

    const double maximum = getMaximum();
    if (!(maximum > 0.0) || !std::isfinite (maximum))
        return 0;

    // p * N / maximum rather than p / (maximum / N): at p = 1, 1.0 / (1.0 / N) falls below N
    // in double for N = 93, 99, ... and their last frame would never show.
    const double scaled = proportion * numFrames / maximum;
    int frame = scaled >= static_cast<double> (numFrames) ? numFrames : static_cast<int> (scaled);
    if (frame > 0)
        --frame;
    return juce::jlimit (0, numFrames - 1, frame);
}

void CKnob::paint (juce::Graphics& g)
{
    if (!filmstrip.isValid())
    {
        g.fillAll (placeholderColour);
        return;
    }
    if (frameWidth < 1 || frameHeight < 1)
        return;

    const int frame = getFrameIndex();
    const int sourceX = vertical ? 0 : frame * frameWidth;
    const int sourceY = vertical ? frame * frameHeight : 0;
    g.drawImage (filmstrip, 0, 0, frameWidth, frameHeight, sourceX, sourceY, frameWidth, frameHeight);
}
