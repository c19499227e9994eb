#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include <juce_audio_processors/juce_audio_processors.h>

// The editor opened and closed in a host's window again and again while a render thread plays
// notes, controller 7 and bends and a host thread changes the program: what a musician does
// to a sampler during playback, quicker. Each open moves the plug-in's message handling to
// this thread and each close gives it back to the plug-in's own thread (JUCE's Linux wrapper),
// while loads end and report to the editor. Shared by the end-to-end soak test and the
// orbelline-editor-soak tool. The message thread.
struct EditorSoak
{
    struct Settings
    {
        int cycles = 200;
        std::chrono::milliseconds timeLimit{60'000};
        // Between two program changes of the host thread.
        std::chrono::milliseconds programInterval{250};
        // How long each editor shows, chosen at random in this range (inclusive).
        std::chrono::milliseconds shownMin{20};
        std::chrono::milliseconds shownMax{50};
        uint32_t seed = 11;
    };

    struct Result
    {
        int cycles = 0;
        int blocks = 0;
        int programChanges = 0;
        // Views whose width was none of the panels' (see kViewWidths).
        int oddWidths = 0;
        // Resizes of the host's window from another thread than the message thread.
        int foreignThreadResizes = 0;
    };

    // The views' widths: the built-in panel, the panel while a load shows its overlay, and
    // the demo's panel.
    static constexpr int kViewWidths[] = {593, 600, 720};

    // Runs the soak on a prepared instance of the fixture's bundle (programs "Orbelline Demo",
    // "Sine", "A Silent" and "Slow" in turn). `onOddWidth` hears of each odd view.
    static Result run (juce::AudioPluginInstance& processor, const Settings& settings,
                       const std::function<void (int cycle, int width)>& onOddWidth = {});

    // The index of the program of this name, -1 when there is none.
    static int programIndex (juce::AudioPluginInstance& processor, const juce::String& name);
};
