// orbelline-xshot: lists the X server's top-level windows and saves one as a PNG file, so
// tests can shoot a plug-in's window from outside the process that shows it.
//   orbelline-xshot --list                 one line per window: "0x<id> <name>"
//   orbelline-xshot --window ID FILE.png   the window's contents (ID as --list prints it)
// Exit codes: 0 done, 1 failed (no display, no such window, not shown, cannot write), 2 usage.
//
// --list prints the root's children and their children (a window manager puts each client
// window inside a frame of its own). A window's contents include its child windows of the
// same depth: the plug-in's own window inside its host's.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <juce_graphics/juce_graphics.h>

#include "TextFromOutside.h"
#include "WindowCapture.h"

namespace
{
// A window that vanished while it is listed is passed over.
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}

// A property's bytes when it holds 8-bit text of any type (STRING, UTF8_STRING).
std::string textProperty (Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty (display, window, property, 0, 1024, False, AnyPropertyType, &type, &format,
                            &count, &after, &data) == Success &&
        data != nullptr && format == 8)
        text.assign (reinterpret_cast<const char*> (data), count);
    if (data != nullptr)
        XFree (data);
    return text;
}

// The window's name: WM_NAME as Latin-1 text, else the UTF-8 names that toolkits (JUCE among
// them) set. Control characters become spaces, so every window stays on one line.
std::string nameOf (Display* display, Window window)
{
    std::string name;
    char* fetched = nullptr;
    if (XFetchName (display, window, &fetched) != 0 && fetched != nullptr)
        name = fetched;
    if (fetched != nullptr)
        XFree (fetched);
    if (name.empty())
        name = textProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False));
    if (name.empty())
        name = textProperty (display, window, XA_WM_NAME);
    for (char& c : name)
        if (static_cast<unsigned char> (c) < 0x20 || c == 0x7f)
            c = ' ';
    return name;
}

void printWindow (Display* display, Window window)
{
    const std::string name = nameOf (display, window);
    std::printf ("0x%lx%s%s\n", static_cast<unsigned long> (window), name.empty() ? "" : " ", name.c_str());
}

int list (Display* display)
{
    for (const Window window : WindowCapture::topLevelsAndTheirChildren (display))
        printWindow (display, window);
    return 0;
}

int shoot (Display* display, Window window, const juce::File& file)
{
    juce::String error;
    const juce::Image picture = WindowCapture::capture (display, window, error);
    if (!picture.isValid() || !WindowCapture::savePng (picture, file, error))
    {
        std::cerr << "orbelline-xshot: " << error << '\n';
        return 1;
    }
    return 0;
}

// A window id in hexadecimal ("0x...") or decimal; 0 for anything else.
Window parseWindow (const char* text)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul (text, &end, 0);
    return end != text && *end == '\0' && text[0] != '-' ? static_cast<Window> (value) : 0;
}

int usage()
{
    std::cerr << "usage: orbelline-xshot --list\n       orbelline-xshot --window ID FILE.png\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    const bool listing = command == "--list" && argc == 2;
    const bool shooting = command == "--window" && argc == 4;
    if (!listing && !shooting)
        return usage();
    const Window window = shooting ? parseWindow (argv[2]) : 0;
    if (shooting && window == 0)
        return usage();

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::cerr << "orbelline-xshot: cannot open the display (is DISPLAY set?)\n";
        return 1;
    }
    XSetErrorHandler (ignoreError);
    const int result =
        listing ? list (display)
                : shoot (display, window,
                         juce::File::getCurrentWorkingDirectory().getChildFile (textFromOutside (argv[3])));
    XCloseDisplay (display);
    return result;
}
