#pragma once

#include <juce_core/juce_core.h>

// Web addresses from an instrument's layout, opened in the user's browser. Only an http or
// https address without white space, quotes or shell characters is opened, by starting
// xdg-open with the address as its one argument (never through a shell).
//
// Message thread.
class WebAddress
{
public:
    static bool isSafe (const juce::String& address);
    // False when the address is refused or xdg-open cannot be started.
    static bool open (const juce::String& address);
};
