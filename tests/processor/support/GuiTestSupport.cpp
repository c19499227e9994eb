#include "GuiTestSupport.h"

#include <thread>

#include <dlfcn.h>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
// In juce_events (the Linux message queue), as JUCE's own plug-in wrapper declares it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
class GuiEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        if (initialised)
            juce::shutdownJuce_GUI();
        initialised = false;
    }

    bool initialised = false;
};

GuiEnvironment* const environment =
    static_cast<GuiEnvironment*> (::testing::AddGlobalTestEnvironment (new GuiEnvironment));
} // namespace

namespace
{
// A bare X server (Xvfb without a window manager) lacks atoms that a window manager would
// have made, such as WM_PROTOCOLS. JUCE looks those up "if they exist" and then, creating a
// window, sets a property named 0: BadAtom, and outside a JUCE application Xlib's default
// handler ends the process. So make them first, on a connection kept open for the process
// (the server forgets its atoms when its last client leaves). libX11 is loaded the way JUCE
// loads it, so the tests need no link to it.
void prepareDisplay()
{
    using OpenDisplay = void* (*)(const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);

    void* library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr)
        return;
    const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (library, "XOpenDisplay"));
    const auto internAtom = reinterpret_cast<InternAtom> (dlsym (library, "XInternAtom"));
    if (openDisplay == nullptr || internAtom == nullptr)
        return;

    static void* const display = openDisplay (nullptr);
    if (display == nullptr)
        return;
    for (const char* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
          "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE",
          "_NET_WM_STATE_HIDDEN"})
        internAtom (display, name, 0); // a round trip: made when it returns
}
} // namespace

void ensureGui()
{
    if (environment->initialised)
        return;
    prepareDisplay();
    juce::initialiseJuce_GUI();
    environment->initialised = true;
}

void pumpMessages (std::chrono::milliseconds duration)
{
    pumpUntil ([] { return false; }, duration);
}

bool pumpUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}
