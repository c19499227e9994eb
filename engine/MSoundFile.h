#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "MConversionScratch.h"

// A sample source: a WAV file on disk or sample data stored inside an instrument file.
// It delivers interleaved frames (one value per channel) as 16-bit integers or as floats.
//
// Threads: a sound file belongs to one zone. The loading thread opens it and preloads from
// it; for a streaming zone the loader thread then refills through it. Never the audio thread:
// opening and reading touch the disk.
//
// Reads do not position themselves: the caller opens the file (or calls ensureOpen), calls
// seekFrame and then reads. A read never delivers frames past getNumFrames(); a short count
// means the sample ended there, and the destination is valid only up to that count.
class MSoundFile
{
public:
    // Bytes of the conversion scratch area, and so the largest piece a converting read
    // takes from the file at once.
    static constexpr size_t kScratchBytes = MConversionScratch::kBytes;

    virtual ~MSoundFile() = default;

    MSoundFile (const MSoundFile&) = delete;
    MSoundFile& operator= (const MSoundFile&) = delete;

    // A WAV file uses the path and ignores stream and offset; embedded data uses the
    // instrument file's stream at that offset and ignores the path. False when the sample
    // cannot be played; nothing stays open then.
    virtual bool open (const std::string& path, std::FILE* stream, int64_t offset) = 0;
    // Reopens a closed WAV file (walking its chunks again); embedded data stays as it is.
    virtual void ensureOpen() = 0;
    virtual void close() = 0;

    // Appends the sample to `destination` as embedded data: the header, then every frame as
    // 16-bit integers (bytesPerSample 2) or floats (4). Opens the file first when it is
    // closed, and closes it again afterwards. False, with nothing written, when the sample
    // cannot be read whole or bytesPerSample is neither 2 nor 4; a failing write of the
    // destination itself also gives false.
    virtual bool writeRaw (std::FILE* destination, int32_t bytesPerSample);

    // Frames counted in the file's own channel count; samples scaled as 1/32768 per 16-bit
    // step and +-1.0 full scale for floats.
    virtual uint64_t readInt16 (int16_t* destination, uint64_t frames) = 0;
    virtual uint64_t readFloat (float* destination, uint64_t frames) = 0;
    // Frames past the end leave nothing to read.
    virtual void seekFrame (uint64_t frame) = 0;

    virtual bool isOpen() const = 0;
    virtual int32_t getSampleRate() const = 0;
    virtual int32_t getNumChannels() const = 0;
    virtual uint64_t getNumFrames() const = 0;
    virtual uint64_t getFileSize() const = 0;
    virtual int32_t getBytesPerSample() const = 0;
    virtual std::string getPath() const = 0;
    // What follows the last '/' or '\' of getPath(); a path without either keeps the name
    // found before (empty at first).
    virtual std::string getFileName();
    virtual bool hasSampleChunk() const = 0;
    virtual bool hasLoop() const = 0;
    virtual uint64_t getLoopStart() const = 0;
    virtual uint64_t getLoopEnd() const = 0;
    virtual uint8_t getRootKey() const = 0;

protected:
    MSoundFile() = default;

    std::string fileName;

private:
    bool writeOpenSample (std::FILE* destination, int32_t bytesPerSample);
};
