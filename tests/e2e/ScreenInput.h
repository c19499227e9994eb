#pragma once

// The X server as a user at the screen works it, for the end-to-end editor tests: the pointer
// (XTest), the shown windows by name, and shots of a window taken from outside the process
// (orbelline-xshot). Header only; Xlib's macros clash with JUCE's headers, so this comes
// after them. Test code only; the message thread (moves pump this process's loop).

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "MessagePump.h"
#include "SpawnedProgram.h"
#include "WindowCapture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// The X server's pointer, moved and pressed as the user's mouse (XTest).
class Pointer
{
public:
    explicit Pointer (Display* d) : display (d) {}

    // Each step goes to the server at once; the plug-in then handles it on the message loop.
    void moveTo (juce::Point<int> screen)
    {
        XTestFakeMotionEvent (display, -1, screen.x, screen.y, CurrentTime);
        settle();
    }
    void press()
    {
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        settle();
    }
    void release()
    {
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        settle();
    }
    void click (juce::Point<int> screen)
    {
        moveTo (screen);
        press();
        release();
    }
    // Two clicks well within the framework's double-click time.
    void doubleClick (juce::Point<int> screen)
    {
        click (screen);
        press();
        release();
    }

private:
    void settle()
    {
        XSync (display, False);
        pumpMessages (std::chrono::milliseconds (30));
    }

    Display* display;
};

// A shown window, top-level or a child of one (a frame), whose name is `name`; its id and
// bounds on the screen.
struct ShownWindow
{
    Window id = 0;
    juce::Rectangle<int> bounds;
};

inline std::optional<ShownWindow> shownWindowNamed (Display* display, const std::string& name)
{
    const auto matches = [&] (Window window) -> std::optional<ShownWindow>
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return std::nullopt;
        // WM_NAME as it stands: the framework writes it as UTF-8 text, which XFetchName refuses.
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool same = XGetWindowProperty (display, window, XA_WM_NAME, 0, 1024, False, AnyPropertyType,
                                              &type, &format, &count, &after, &data) == Success &&
                          data != nullptr && format == 8 &&
                          std::string (reinterpret_cast<const char*> (data), count) == name;
        if (data != nullptr)
            XFree (data);
        if (!same)
            return std::nullopt;
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
        return ShownWindow{window, {x, y, attributes.width, attributes.height}};
    };
    for (const Window window : WindowCapture::topLevelsAndTheirChildren (display))
        if (auto found = matches (window))
            return found;
    return std::nullopt;
}

inline juce::Image shootWithXshot (unsigned long window, const juce::File& file)
{
    file.deleteFile();
    const std::string id = "0x" + juce::String::toHexString (static_cast<juce::int64> (window)).toStdString();
    const SpawnedProgram xshot = SpawnedProgram::run (
        {ORBELLINE_E2E_XSHOT, "--window", id, file.getFullPathName().toStdString()}, std::chrono::seconds (10));
    if (!xshot.finished || xshot.exitCode != 0)
    {
        ADD_FAILURE() << "orbelline-xshot: " << xshot.output;
        return {};
    }
    return juce::PNGImageFormat().loadFrom (file);
}

inline bool near (juce::Colour found, juce::Colour expected)
{
    return std::abs (found.getRed() - expected.getRed()) <= 2 &&
           std::abs (found.getGreen() - expected.getGreen()) <= 2 &&
           std::abs (found.getBlue() - expected.getBlue()) <= 2;
}
