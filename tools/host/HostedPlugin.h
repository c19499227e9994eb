#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in bundle loaded into this process through JUCE's VST 3 hosting, as a host loads
// it: the render tool and the end-to-end tests drive the built bundle through it.
//
// Message thread only (the thread that made JUCE's MessageManager), apart from the instance's
// audio calls. The plug-in runs its own message thread, so nothing here needs this process's
// message loop to run; but while the plug-in's editor is open in a window of this process, its
// view runs on this process's message loop (JUCE's hosting hands the plug-in its run loop when
// the view is attached), and whoever waits then must pump that loop.
class HostedPlugin
{
public:
    // Loads the bundle and creates one instance at the given rate and block size; null, with
    // `error` set, when the bundle cannot be loaded or holds no plug-in.
    static std::unique_ptr<HostedPlugin> open (const juce::File& bundle, double sampleRate, int blockSize,
                                               juce::String& error);

    ~HostedPlugin();

    HostedPlugin (const HostedPlugin&) = delete;
    HostedPlugin& operator= (const HostedPlugin&) = delete;

    juce::AudioPluginInstance& processor() { return *instance; }
    const juce::PluginDescription& description() const { return pluginDescription; }

    // The plug-in's own state chunk, without the host's wrapping (an XML element holding the
    // component state in base64) and without the data JUCE's wrapper appends after it.
    juce::MemoryBlock getChunk();
    // Gives the plug-in `chunk` as a host restoring a project would.
    void setChunk (const void* data, size_t size);
    void setChunk (const juce::MemoryBlock& chunk) { setChunk (chunk.getData(), chunk.getSize()); }

    // The instrument path at the head of a chunk (empty when it has none).
    static juce::String chunkPath (const juce::MemoryBlock& chunk);
    // The path of the instrument the plug-in has loaded, from its chunk.
    juce::String getInstrumentPath() { return chunkPath (getChunk()); }

    // Parameters the plug-in itself declares: without the wrapper's Bypass and Program
    // parameters and its stand-ins for MIDI controllers.
    juce::Array<juce::AudioProcessorParameter*> getPluginParameters();

    // Polls `condition` until it holds; false once `timeout` has passed.
    static bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                           std::chrono::milliseconds interval = std::chrono::milliseconds (5));

private:
    HostedPlugin (std::unique_ptr<juce::AudioPluginInstance>, const juce::PluginDescription&);

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription pluginDescription;
};
