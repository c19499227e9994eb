#pragma once

#include <string>

#include <juce_graphics/juce_graphics.h>

#include "LayoutWriter.h"

// A control's place on a fixture panel: written into its layout element, clicked at its centre.
struct Box
{
    int x, y, width, height;

    juce::Point<int> centre() const { return {x + width / 2, y + height / 2}; }

    // The element's place, then `more`.
    LayoutWriter::Attributes attributes (LayoutWriter::Attributes more = {}) const
    {
        LayoutWriter::Attributes all{{"x", std::to_string (x)},
                                     {"y", std::to_string (y)},
                                     {"width", std::to_string (width)},
                                     {"height", std::to_string (height)}};
        all.insert (all.end(), more.begin(), more.end());
        return all;
    }
};
