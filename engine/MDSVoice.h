#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "MVoice.h"

// A streaming voice: plays its zone's head, then two stream buffers that the loader
// thread refills from disk.
class MDSVoice : public MVoice
{
public:
    // Allocates two zeroed buffers of frames x 2 channels; throws std::bad_alloc.
    MDSVoice (int32_t framesPerBuffer, bool sixteenBitSamples);

    // Bytes of both stream buffers of one voice.
    static uint64_t bufferBytesFor (int32_t framesPerBuffer, bool sixteenBitSamples) noexcept;

    int32_t getStreamBufferFrames() const noexcept { return streamBufferFrames; }
    bool uses16BitSamples() const noexcept { return use16Bit; }
    const void* getStreamBuffer (int index) const noexcept { return streamBuffers[index].get(); }

private:
    struct FreeDeleter
    {
        void operator() (void* p) const noexcept { std::free (p); }
    };

    int32_t streamBufferFrames;
    bool use16Bit;
    // calloc: large zeroed buffers come as untouched pages, cheap to build.
    std::unique_ptr<void, FreeDeleter> streamBuffers[2];
};
