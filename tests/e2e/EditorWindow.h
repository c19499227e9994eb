#pragma once

#include "MessagePump.h"

#include <chrono>
#include <functional>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

struct _XDisplay; // Xlib's Display

// The plug-in's editor in a window of this process, as a host shows it. While the window is
// open the plug-in's view runs on this process's message loop (JUCE's VST 3 hosting gives the
// plug-in its run loop when the view is attached), so a test that waits meanwhile pumps the
// loop (pumpMessages, pumpUntil of MessagePump.h). Test code only; the message thread.
class EditorWindow
{
public:
    // Opens the instance's editor with the window's top left corner at `topLeft` (screen
    // pixels; no window manager on Xvfb moves it). isOpen() is false when the plug-in made no
    // editor. With `offscreenOn` (an Xlib Display of the caller's, open for the window's life),
    // the window's pixels are kept off the screen (WindowCapture::keepOffscreen) from before it
    // shows: shots of it are of it alone whatever other tests show over it.
    //
    // With `shown` false the window is made but not shown: the plug-in has made its view, and
    // the host has not attached it yet (show() does).
    EditorWindow (juce::AudioPluginInstance& plugin, juce::Point<int> topLeft,
                  _XDisplay* offscreenOn = nullptr, bool shown = true);
    // Closes the window: the editor goes, then the window.
    ~EditorWindow();

    EditorWindow (const EditorWindow&) = delete;
    EditorWindow& operator= (const EditorWindow&) = delete;

    bool isOpen() const { return editor != nullptr; }
    // Shows the window made without showing it: the host attaches the plug-in's view.
    void show();

    // Size changes of the host's side of the editor made on another thread than this
    // process's message thread: a plug-in asking the host to resize its window from the
    // wrong thread (the host's window is then changed by two threads at once). The first
    // one's stack goes to stderr. Any thread.
    static int getForeignThreadResizes();
    // False when the window's pixels could not be kept off the screen (see the constructor).
    bool isOffscreen() const { return offscreen; }
    // The host's side of the editor: its size follows the plug-in's view.
    juce::AudioProcessorEditor& getEditor() { return *editor; }
    // The window's X id (what orbelline-xshot --list prints) and its bounds on the screen.
    unsigned long getWindowId() const;
    juce::Rectangle<int> getScreenBounds() const;

private:
    std::unique_ptr<juce::DocumentWindow> window;
    juce::AudioProcessorEditor* editor = nullptr; // owned by the window
    bool offscreen = false;
};
