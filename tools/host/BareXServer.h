#pragma once

// Hosts that show windows without being JUCE applications (the host tool, the test programs)
// on an X server without a window manager, such as Xvfb.
//
// JUCE looks up atoms like WM_PROTOCOLS and WM_STATE "if they exist"; on a bare server they
// do not, and creating a window then sets a property named 0. Only a JUCE application
// installs an X error handler, so anywhere else Xlib's default handler ends the process.
class BareXServer
{
public:
    // Call before JUCE opens the display: creates those atoms on a connection kept open for
    // the process (the server forgets atoms when their last client leaves) and, as a JUCE
    // application would, installs an X error handler that reports nothing. Does nothing
    // without libX11 or a display.
    static void prepare();
};
