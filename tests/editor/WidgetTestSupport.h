#pragma once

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
