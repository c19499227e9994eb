#pragma once

#include <vector>

#include <juce_graphics/juce_graphics.h>

struct _XDisplay; // Xlib's Display: callers need not include Xlib, whose macros clash with JUCE

// An X window's pixels as the server shows them, for programs that shoot windows from outside
// the toolkit that draws them (orbelline-xshot, orbelline-host's editor snapshot). A window's
// contents include its child windows of the same depth: a plug-in's own window inside its
// host's.
//
// Any thread that owns `display`. Window ids are Xlib's (XID). While a call runs, the process's X error
// handler records protocol errors (a window that vanished or cannot be read fails softly); the handler that
// was installed comes back afterwards.
class WindowCapture
{
public:
    // The window's pixels; a null image with `error` set when the window does not exist, is
    // not shown, is not true colour of 24 bits or more, or lies partly off the screen.
    static juce::Image capture (_XDisplay* display, unsigned long window, juce::String& error);

    // The root window's children, each followed by its own children, bottom to top: the
    // top-level windows and the frames a window manager or a host puts inside them.
    static std::vector<unsigned long> topLevelsAndTheirChildren (_XDisplay* display);

    // A connection to the default display (DISPLAY), or null; closed by closeDisplay.
    static _XDisplay* openDisplay();
    static void closeDisplay (_XDisplay* display);

    // Keeps a top-level window's pixels, its child windows' included, in a picture of its own
    // off the screen (the Composite extension's automatic redirection) for as long as `display`
    // stays open. The screen shows the same, but the window then reads as itself even where
    // windows of other programs cover it (tests showing windows at once on one X server). Call
    // while the window is not shown yet: contents drawn before are lost. False when the server
    // has no Composite extension or no such window.
    static bool keepOffscreen (_XDisplay* display, unsigned long window);

    // Writes `image` as a PNG file, replacing what is there; false with `error` set when the
    // file cannot be written.
    static bool savePng (const juce::Image& image, const juce::File& file, juce::String& error);
};
