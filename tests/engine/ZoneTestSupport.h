/*
 * ZoneFixture gives each test an MInstrument and a temporary folder and makes zones from samples
 * it writes itself. A test calls configure first, since a zone copies the engine's settings when
 * it is made. It then gets a zone from wav with zoneFromWav, or from zoneFromEmbedded, which
 * writes a header and 16-bit data into a temporary stream the fixture keeps open until it is
 * destroyed. rampValue and rampSamples provide both the sample data and the values the tests
 * expect back.
 */
#pragma once

#include "MInstrument.h"
#include "MZone.h"
#include "TemporaryFolder.h"
#include "WaveFileWriter.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Zones over samples made by the test itself: 16-bit WAV files or 16-bit embedded data in a
// temporary stream. Frames are interleaved stored values.
class ZoneFixture
{
public:
    // A 4 GiB limit keeps tests apart from the machine-dependent default, except where a test sets
    // its own.
    ZoneFixture() { engine.sampleMemory.setLimit (uint64_t (1) << 32); }
    ~ZoneFixture()
    {
        // Clears the engine before closing the streams that embedded zones were made over.
        engine.clear();
        for (std::FILE* stream : streams)
            std::fclose (stream);
    }

    // The active settings a zone copies when it is made.
    void configure (bool streaming, bool sixteenBit, int32_t bufferFrames = 1024)
    {
        engine.settings.diskStreaming = streaming ? 1 : 0;
        engine.settings.use16BitSamples = sixteenBit ? 1 : 0;
        engine.settings.streamBufferFrames = bufferFrames;
    }

    std::string wav (int channels, const std::vector<int32_t>& samples,
                     std::optional<WaveFileWriter::Loop> loop = {}, uint8_t unityNote = 60)
    {
        // Always writes 16-bit PCM; a sampler chunk with the single loop and unity note is added
        // only when a loop is given.
        auto writer = WaveFileWriter::pcm (uint16_t (channels), 16, samples);
        if (loop)
            writer.sampler (unityNote, {*loop});
        // Files are named sample0.wav, sample1.wav and so on, in call order, which lets a test
        // reopen the first one by name.
        const std::string path = folder.file ("sample" + std::to_string (fileCount++) + ".wav");
        writer.save (path);
        return path;
    }

    std::unique_ptr<MZone> zoneFromWav (const std::string& path)
    {
        return std::make_unique<MZone> (engine, path, nullptr, 0);
    }

    std::unique_ptr<MZone> zoneFromEmbedded (int channels, const std::vector<int32_t>& samples)
    {
        std::FILE* stream = std::tmpfile();
        streams.push_back (stream);
        // Writes four int32 header fields, then the int64 frame count, then the int16 samples. For
        // example, 20 stereo values give 10 frames.
        const int32_t header[4]{2, 44'100, channels, 0};
        const int64_t frames = int64_t (samples.size()) / channels;
        std::fwrite (header, sizeof (header), 1, stream);
        std::fwrite (&frames, sizeof (frames), 1, stream);
        for (int32_t sample : samples)
        {
            // Samples are narrowed to 16 bits; ramp values lie in -10,000..9,999, so they fit
            // unchanged.
            const auto value = int16_t (sample);
            std::fwrite (&value, sizeof (value), 1, stream);
        }
        // Flushes so that the zone reading the stream sees every written byte; it is given an
        // empty path and offset 0.
        std::fflush (stream);
        return std::make_unique<MZone> (engine, std::string(), stream, 0);
    }

    MInstrument engine;
    TemporaryFolder folder;

private:
    std::vector<std::FILE*> streams;
    int fileCount = 0;
};

// A ramp that wraps every 20,000 frames; the right channel mirrors the left.
inline int32_t rampValue (uint64_t frame, int channel)
{
    // The left channel runs from -10,000 to 9,999 and repeats every 20,000 frames. The right is
    // -left - 1, so frame 0 gives -10,000 and 9,999.
    const auto left = int32_t (frame % 20'000) - 10'000;
    return channel == 0 ? left : -left - 1;
}

inline std::vector<int32_t> rampSamples (uint64_t frames, int channels)
{
    std::vector<int32_t> samples;
    for (uint64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples.push_back (rampValue (f, c));
    return samples;
}
