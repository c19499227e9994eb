/*
 * Shows the level as one frame of a vertical filmstrip, reusing the base meter's level, range and
 * decay with a -20 dB minimum; getFrameIndex picks the frame and paint copies just that strip of
 * the picture.
 */
#include "RVUMeter.h"

RVUMeter::RVUMeter (juce::Image picture) : RLevelMeter (std::move (picture))
{
    minimum = -20.0f;
    const int width = image.getWidth();
    const int height = image.getHeight();
    // A picture wider than high holds no square frame: it is one frame, shown whole.
    numFrames = width > 0 ? juce::jmax (1, height / width) : 1;
    // A 64 x 640 picture gives 10 frames and a 64 x 64 size.
    setSize (width, juce::jmin (width, getFrameHeight()));
}

RVUMeter::~RVUMeter() = default;

void RVUMeter::setNumFrames (int count)
{
    if (count < 2)
        return;
    // Frames of at least one pixel.
    numFrames = juce::jmin (count, juce::jmax (1, image.getHeight()));
    setSize (image.getWidth(), getFrameHeight());
    repaint();
}

int RVUMeter::getFrameHeight() const
{
    return image.getHeight() / numFrames;
}

int RVUMeter::getFrameIndex() const
{
    const int frameHeight = getFrameHeight();
    if (frameHeight < 1)
        return 0;

    // With H 640, h 64 and a range of -20 .. 0 dB, a level of -10 gives g 0.5, travel 288 and
    // frame 4; a level of -20 dB gives frame 0.
    const float shownFraction = limitedFraction (level, minimum - maximum);
    const float travel = static_cast<float> (image.getHeight() - frameHeight) * (1.0f - shownFraction);
    const int frame = static_cast<int> (travel / static_cast<float> (frameHeight));
    return juce::jlimit (0, numFrames - 1, frame);
}

void RVUMeter::paint (juce::Graphics& g)
{
    const int frameHeight = getFrameHeight();
    if (!image.isValid() || frameHeight < 1)
        return;

    g.setOpacity (1.0f);
    const int width = image.getWidth();
    g.drawImage (image, 0, 0, width, frameHeight, 0, getFrameIndex() * frameHeight, width, frameHeight);
}
