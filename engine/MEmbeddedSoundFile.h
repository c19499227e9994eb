#pragma once

#include "MEmbeddedSampleHeader.h"
#include "MSoundFile.h"

// Sample data stored inside an instrument file: an MEmbeddedSampleHeader followed by its
// frames, 16-bit integers or floats.
//
// The instrument file's stream is shared by every embedded sample of the instrument and is
// not owned here. Reads go to the stream's file descriptor at absolute positions and never
// move the stream, so the file reader and zones reading on other threads cannot disturb
// each other's positions.
class MEmbeddedSoundFile : public MSoundFile
{
public:
    MEmbeddedSoundFile() = default;

    // Opens only a header with 2 or 4 bytes per sample, 1 or 2 channels, at least one frame
    // and a rate above 0, whose data lies inside the file.
    bool open (const std::string& path, std::FILE* stream, int64_t offset) override;
    void ensureOpen() override {}
    void close() override {}

    // 16-bit data only; float data reads nothing.
    uint64_t readInt16 (int16_t* destination, uint64_t frames) override;
    // Float data as stored (non-finite values as 0); 16-bit data scaled by 1/32768.
    uint64_t readFloat (float* destination, uint64_t frames) override;
    void seekFrame (uint64_t frame) override;

    bool isOpen() const override { return opened; }
    int32_t getSampleRate() const override { return header.sampleRate; }
    int32_t getNumChannels() const override { return header.numChannels; }
    uint64_t getNumFrames() const override { return uint64_t (header.numFrames); }
    // The header and the data, as the instrument file holds them.
    uint64_t getFileSize() const override;
    int32_t getBytesPerSample() const override { return header.bytesPerSample; }
    std::string getPath() const override { return fileName; }
    bool hasSampleChunk() const override { return false; }
    bool hasLoop() const override { return false; }
    uint64_t getLoopStart() const override { return 0; }
    uint64_t getLoopEnd() const override { return 0; }
    uint8_t getRootKey() const override { return 0; }

private:
    uint64_t frameBytes() const { return uint64_t (header.numChannels) * uint64_t (header.bytesPerSample); }
    uint64_t readFrames (void* destination, uint64_t frames);

    std::FILE* stream = nullptr;
    int64_t headerOffset = 0;
    bool opened = false;
    MEmbeddedSampleHeader header{};
    uint64_t nextFrame = 0; // the frame the next read starts at
};
