#include "MDSVoice.h"

#include <new>

MDSVoice::MDSVoice (int32_t framesPerBuffer, bool sixteenBitSamples)
    : streamBufferFrames (framesPerBuffer), use16Bit (sixteenBitSamples)
{
    const size_t bytesPerSample = use16Bit ? 2 : 4;
    for (auto& buffer : streamBuffers)
    {
        buffer.reset (std::calloc (static_cast<size_t> (framesPerBuffer) * 2, bytesPerSample));
        if (buffer == nullptr)
            throw std::bad_alloc();
    }
}

uint64_t MDSVoice::bufferBytesFor (int32_t framesPerBuffer, bool sixteenBitSamples) noexcept
{
    return 2ull * static_cast<uint64_t> (framesPerBuffer) * 2ull * (sixteenBitSamples ? 2ull : 4ull);
}
