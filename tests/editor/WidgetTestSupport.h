#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

// Helpers of the widget tests: synthetic mouse events, snapshots and the PNG screenshots
// written to screenshots/widgets/ of the build tree (for a person to look at). Test code only.

// A mouse event on `component` from the desktop's main mouse source, in its own pixels.
juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<float> position,
                               juce::Point<float> downPosition, int clicks = 1, bool dragged = false);

// The component painted at scale 1 into a fresh ARGB image (transparent where nothing draws).
juce::Image snapshotOf (juce::Component& component);

// A picture of one colour.
juce::Image solidImage (int width, int height, juce::Colour colour);

// Images side by side on a background, `gap` pixels apart (for screenshots).
juce::Image sideBySide (const juce::Array<juce::Image>& images, juce::Colour background, int gap = 8);

// Writes `image` as screenshots/widgets/<name>.png in the build tree holding the test binary;
// returns the file written.
juce::File saveScreenshot (const juce::Image& image, const juce::String& name);

// Pixel probes of the picture tests: what a region of a picture shows, measured against the
// geometry of the widget that drew it.

// True when every channel of `found`, alpha included, is within `tolerance` of `expected`.
bool nearColour (juce::Colour found, juce::Colour expected, int tolerance = 2);

// The pixels of `area` (clipped to the picture) that `match` accepts: how many of how many,
// and the smallest rectangle holding them (empty when none).
struct PixelSurvey
{
    int count = 0;
    int total = 0;
    juce::Rectangle<int> bounds;
};
PixelSurvey surveyPixels (const juce::Image& image, juce::Rectangle<int> area,
                          const std::function<bool (juce::Colour)>& match);

// The mean of each channel over `area` (straight colours, clipped to the picture).
juce::Colour meanColour (const juce::Image& image, juce::Rectangle<int> area);

// How many different colours the pixels of `area` hold.
int countDistinctColours (const juce::Image& image, juce::Rectangle<int> area);

// How many pixels of two pictures of the same size differ by more than `tolerance` in some
// channel; every pixel when the sizes differ.
int countDifferingPixels (const juce::Image& a, const juce::Image& b, int tolerance = 0);
