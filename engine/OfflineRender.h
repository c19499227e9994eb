#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "MInstrument.h"

// Renders a MIDI piece through an engine as fast as it goes, block by block, as a host would
// play it: the developer's render tool and the rendering benchmark share it. Engine only: no
// plug-in, no audio device. One thread; the engine's loader thread still serves streaming.
class OfflineRender
{
public:
    enum class LoadResult
    {
        loaded,
        missing,  // no such file
        unusable, // not an instrument file, damaged, or stopped
    };

    struct Options
    {
        float sampleRate = 48'000.0f;
        int blockSize = 512;
        int pairs = 1;            // output pairs: 1 (main) or 16 (main and every group pair)
        double tailSeconds = 2.0; // rendered after the last voice has ended
        // A piece whose notes never end (held looped notes) stops this long after its last event.
        double maxHangSeconds = 60.0;
    };

    struct Stats
    {
        int64_t frames = 0;
        double audioSeconds = 0.0;
        double wallSeconds = 0.0;
        int64_t blocks = 0;
        // Blocks that waited for a stream buffer they read, and buffers missing when read.
        uint64_t blocksWaited = 0;
        uint64_t underruns = 0;
        double realTimeFactor() const { return wallSeconds > 0.0 ? audioSeconds / wallSeconds : 0.0; }
    };

    // Gets every rendered block: the channels (2 x pairs) and the frame count. Returning false
    // stops the render.
    using BlockSink = std::function<bool (const float* const* channels, int numChannels, int numFrames)>;

    // The engine outlives this object; its sample rate is set by prepare.
    explicit OfflineRender (MInstrument& engine);

    // Loads an instrument file into the engine; `log` gets the progress and every sample that
    // cannot be found.
    LoadResult loadInstrument (const std::string& path, std::ostream& log);

    // Reads a standard MIDI file: false when it cannot be read.
    bool loadMidiFile (const std::string& path);
    // Takes a MIDI file made in memory: tracks merged, times from its tempo map.
    void setMidi (const juce::MidiFile& file);

    // The host's preparation: sample rate, then the settings applied.
    void prepare (float sampleRate);

    // Prepares the engine and renders the whole piece from its start. A block first waits for
    // the stream buffers it may read that are not refilled yet (and for nothing else), so the
    // output does not depend on the disk's speed.
    Stats render (const Options& options, const BlockSink& sink);

    // The piece's length up to its last event, in seconds.
    double getLengthSeconds() const;

private:
    struct TimedMessage
    {
        double seconds;
        juce::MidiMessage message;
    };

    bool anyVoicePlaying() const;

    MInstrument& engine;
    std::vector<TimedMessage> messages;
};
