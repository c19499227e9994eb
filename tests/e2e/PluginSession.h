#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "HostedPlugin.h"

// One instance of the fixture's bundle, driven as a host drives it: prepared, fed MIDI in
// blocks, asked for programs and state. Test code only; the message thread.
class PluginSession
{
public:
    struct Event
    {
        int64_t frame; // from the start of a render
        juce::MidiMessage message;
    };

    explicit PluginSession (double sampleRate = 48'000.0, int blockSize = 512);
    ~PluginSession();

    bool isValid() const { return hosted != nullptr; }
    HostedPlugin& plugin() { return *hosted; }
    juce::AudioPluginInstance& processor() { return hosted->processor(); }

    // The host's preparation (setupProcessing and activation).
    void prepare();

    // Index of the program of this name, -1 when there is none.
    int programIndex (const juce::String& name);
    // Selects the program and waits until the plug-in's chunk names its file (which happens
    // after its load); false after `timeout`.
    bool selectProgram (const juce::String& name,
                        std::chrono::milliseconds timeout = std::chrono::seconds (20));

    // Renders `frames` frames in blocks of the session's size with the events at their
    // frames; every output channel.
    juce::AudioBuffer<float> render (int64_t frames, const std::vector<Event>& events = {});
    // Waits until a note on `key` sounds (an instrument that plays it has loaded), then
    // releases it and renders until the output is silent again; false after `timeout`.
    bool probe (int key, std::chrono::milliseconds timeout = std::chrono::seconds (20));
    // Renders until a whole block of the main pair stays at or below `threshold` (at most
    // `maxFrames`); true when one did.
    bool renderUntilSilent (int64_t maxFrames, float threshold = 0.0f);

    const double sampleRate;
    const int blockSize;

private:
    std::unique_ptr<HostedPlugin> hosted;
    bool prepared = false;
};

// Largest absolute sample of a channel range.
float peakOf (const juce::AudioBuffer<float>& audio, int channel, int start = 0, int length = -1);
// Root mean square of a channel range.
double rmsOf (const juce::AudioBuffer<float>& audio, int channel, int start = 0, int length = -1);
// The frequency of the strongest sinusoid near `guessHz`, by a fine DFT search over a range.
double dominantFrequency (const juce::AudioBuffer<float>& audio, int channel, int start, int length,
                          double sampleRate, double guessHz);
