#pragma once

#include "MSoundFile.h"

// A RIFF/WAVE sample file: integer PCM, 1 or 2 channels, 8, 16, 24 or 32 bits. It opens only
// with a "fmt " and at least one frame of "data", in either order; "smpl" gives the root key
// and the first loop. Reads never run past the "data" chunk.
//
// The file is read through its own buffered stream, which this object owns. A streaming
// zone closes it between refills and reopens it through ensureOpen.
class MWaveFile : public MSoundFile
{
public:
    MWaveFile() = default;
    ~MWaveFile() override;

    bool open (const std::string& path, std::FILE* stream, int64_t offset) override;
    void ensureOpen() override;
    void close() override;

    uint64_t readInt16 (int16_t* destination, uint64_t frames) override;
    uint64_t readFloat (float* destination, uint64_t frames) override;
    void seekFrame (uint64_t frame) override;

    bool isOpen() const override { return opened; }
    int32_t getSampleRate() const override { return sampleRate; }
    int32_t getNumChannels() const override { return numChannels; }
    uint64_t getNumFrames() const override { return numFrames; }
    uint64_t getFileSize() const override { return riffSize; }
    int32_t getBytesPerSample() const override { return bytesPerSample; }
    std::string getPath() const override { return path; }
    bool hasSampleChunk() const override { return sampleChunkSeen; }
    bool hasLoop() const override { return loopSeen; }
    uint64_t getLoopStart() const override { return uint64_t (loopStart); }
    uint64_t getLoopEnd() const override { return uint64_t (loopEnd); }
    uint8_t getRootKey() const override { return rootKey; }

private:
    void resetFormat();
    bool walkChunks();
    void readSampleChunk (uint64_t position, uint32_t size);
    bool readAt (uint64_t position, void* destination, size_t bytes);

    template <typename Sample, typename Convert>
    uint64_t readConverted (Sample* destination, uint64_t frames, Convert convert);

    std::FILE* stream = nullptr;
    uint64_t dataOffset = 0; // file position of the first frame of "data"
    int32_t sampleRate = 44'100;
    int32_t numChannels = 2;
    bool opened = false;
    bool sampleChunkSeen = false;
    bool loopSeen = false; // a first loop was read and lies inside the frames
    int32_t bytesPerSample = 0;
    int64_t loopStart = 0;
    int64_t loopEnd = 0; // exclusive
    uint64_t blockAlign = 0;
    uint64_t riffSize = 0;
    uint64_t numFrames = 0;
    uint8_t rootKey = 0;
    std::string path;
    uint64_t nextFrame = 0; // the frame the next read starts at
};
