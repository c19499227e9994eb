/*
 * Loads libX11 at run time, installs an X error handler that reports nothing, opens the default
 * display and creates a fixed list of window-manager atoms on that connection. Any step that fails
 * ends the setup quietly. The static flag is set before any of this, so later calls return at once
 * even when the first attempt gave up.
 */
#include "BareXServer.h"

#include <dlfcn.h>
#include <initializer_list>

namespace
{
// libX11 is loaded the way JUCE loads it, so no program needs to link it.
using OpenDisplay = void* (*)(const char*);
using InternAtom = unsigned long (*) (void*, const char*, int);
using ErrorHandler = int (*) (void*, void*);
using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

int ignoreError (void*, void*)
{
    return 0;
}
} // namespace

void BareXServer::prepare()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;

    void* library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr)
        return;
    const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (library, "XOpenDisplay"));
    const auto internAtom = reinterpret_cast<InternAtom> (dlsym (library, "XInternAtom"));
    const auto setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (library, "XSetErrorHandler"));
    if (openDisplay == nullptr || internAtom == nullptr || setErrorHandler == nullptr)
        return;

    // Installed before the display is opened, so errors on this connection and on later ones go to
    // ignoreError.
    setErrorHandler (ignoreError);
    // Static and never closed, so the connection, and with it the atoms created on it, lasts until
    // the process ends.
    static void* const display = openDisplay (nullptr);
    if (display == nullptr)
        return;
    // The last argument 0 means only_if_exists is false, so each missing atom is created rather
    // than looked up.
    for (const char* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
          "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE",
          "_NET_WM_STATE_HIDDEN"})
        internAtom (display, name, 0); // a round trip: made when it returns
}
