#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "InstrumentFileWriter.h"
#include "MInstrument.h"
#include "TemporaryFolder.h"

// An engine playing an instrument file that the test describes in `writer`: load() saves
// the file, loads it and prepares the engine as a host would (sample rate, then the
// settings); render() runs blocks and keeps every channel. Test code only.
class EngineFixture
{
public:
    EngineFixture();
    ~EngineFixture();

    // A mono zone of embedded 16-bit data answering every note and velocity; looped over
    // the whole sample unless `looped` is false, attack 0, pitch fixed (every note reads
    // the sample at its own rate), release 1 ms.
    static InstrumentFileWriter::Zone zone (const std::vector<int16_t>& values, bool looped = true,
                                            int32_t sampleRate = 44'100);
    // `frames` frames of one level.
    static InstrumentFileWriter::Zone constantZone (int16_t level, int frames = 4096, bool looped = true);
    // A group record answering every note (Always selection, Stack articulation).
    static MGroupSettings group();

    // One group of one zone.
    void useZone (const InstrumentFileWriter::Zone& zone);
    // One group of the given zones (a Stack when there are several).
    void useZones (const std::vector<InstrumentFileWriter::Zone>& zones);
    void setPolyphony (int32_t voices);
    // Saves and loads the file; false when the load fails.
    bool load (float sampleRate = 44'100.0f);

    // Renders `frames` frames in blocks of `blockSize` into `numChannels` channels,
    // appending to `output`.
    void render (int frames, int blockSize = 512, int numChannels = 2);
    // One block; every channel is first filled with garbage, which the block must overwrite.
    void renderBlock (int frames, int numChannels = 2);

    void noteOn (uint8_t note, uint8_t velocity = 127, int32_t offset = 0, uint8_t channel = 0);
    void noteOff (uint8_t note, int32_t offset = 0, uint8_t channel = 0);
    void controller (uint8_t number, uint8_t value, int32_t offset = 0, uint8_t channel = 0);

    // Waits until every refill the streaming voices asked for is served.
    void waitForRefills() const;

    int playingVoices() const;
    const std::vector<float>& channel (int c) const { return output.at (size_t (c)); }
    // Index of the first frame of channel c whose value is not 0, or -1.
    int firstSounding (int c = 0) const;
    void clearOutput() { output.clear(); }

    InstrumentFileWriter writer;
    TemporaryFolder folder;
    std::unique_ptr<MInstrument> engine;
    std::vector<std::vector<float>> output;
};
