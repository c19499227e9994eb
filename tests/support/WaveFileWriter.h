#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Builds RIFF/WAVE files byte by byte for tests, well formed or deliberately not. Chunks are
// appended in call order; every size field can be given a value that disagrees with the
// bytes that follow it. Test code only.
class WaveFileWriter
{
public:
    struct Format
    {
        uint16_t formatTag = 1;
        uint16_t channels = 1;
        uint32_t sampleRate = 44'100;
        uint16_t bitsPerSample = 16;
        std::optional<uint16_t> blockAlign; // channels x bits / 8 when not given
        uint32_t chunkBytes = 16;           // cut below 16, zero-filled above
    };

    struct Loop
    {
        int32_t start = 0;
        int32_t end = 0;
    };

    // A complete file with one "fmt " and one "data" chunk.
    static WaveFileWriter pcm (uint16_t channels, uint16_t bitsPerSample, const std::vector<int32_t>& samples,
                               uint32_t sampleRate = 44'100);

    // Stored values, interleaved, little-endian in bits / 8 bytes each; 8-bit values are the
    // unsigned bytes (128 is silence).
    static std::vector<uint8_t> packSamples (uint16_t bitsPerSample, const std::vector<int32_t>& samples);

    WaveFileWriter& format (const Format& format);
    WaveFileWriter& format (uint16_t channels, uint16_t bitsPerSample, uint32_t sampleRate = 44'100);
    WaveFileWriter& data (uint16_t bitsPerSample, const std::vector<int32_t>& samples, bool padByte = true);
    // "smpl" with its 36-byte fixed part and 24 bytes per loop; the declared loop count
    // defaults to the loops given.
    WaveFileWriter& sampler (uint8_t unityNote, const std::vector<Loop>& loops,
                             std::optional<uint32_t> declaredLoops = {});
    // "cue " declaring one count and holding another number of 24-byte points.
    WaveFileWriter& cue (uint32_t declaredPoints, uint32_t writtenPoints);
    // "inst" of size 7, with or without its pad byte.
    WaveFileWriter& instrument (bool padByte = true);
    // Any chunk. An odd body gets a zero pad byte when padByte is set.
    WaveFileWriter& chunk (const std::string& id, const std::vector<uint8_t>& body, bool padByte = true,
                           std::optional<uint32_t> sizeField = {});
    // The RIFF size field; by default 4 plus the bytes of every chunk.
    WaveFileWriter& riffSize (uint32_t sizeField);

    std::vector<uint8_t> bytes() const;
    // Throws std::runtime_error when the file cannot be written.
    void save (const std::string& path) const;

private:
    std::vector<uint8_t> chunks;
    std::optional<uint32_t> riffSizeField;
};
