#pragma once

#include <juce_graphics/juce_graphics.h>

// The pictures compiled into the module: what a control shows when its layout names no
// picture, and the panel's background when the instrument has none. Each is decoded once per
// process and then shared (read-only) by every control that falls back to it.
//
// Message thread.
class BuiltInPictures
{
public:
    enum class Kind
    {
        button,      // 34 x 17: normal state left, pressed right
        faderHandle, // 31 x 34
        meter,       // 2 x 14: a vertical bar
        vuStrip,     // 100 x 6000: 60 frames of 100 x 100, the lowest level on top
        background   // 593 x 242: the default layout's panel
    };

    static juce::Image get (Kind kind);
};
