#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The 24 bytes in front of sample data stored inside an instrument file. The interleaved
// frames follow it directly: numFrames x numChannels x bytesPerSample bytes.
struct MEmbeddedSampleHeader
{
    int32_t bytesPerSample; // 2: 16-bit signed integers, 4: 32-bit IEEE floats
    int32_t sampleRate;     // Hz
    int32_t numChannels;    // 1 or 2
    int32_t reserved;       // written as 0, never read
    int64_t numFrames;
};

static_assert (sizeof (MEmbeddedSampleHeader) == 24);
static_assert (std::is_standard_layout_v<MEmbeddedSampleHeader>);
static_assert (std::is_trivially_copyable_v<MEmbeddedSampleHeader>);
static_assert (offsetof (MEmbeddedSampleHeader, bytesPerSample) == 0);
static_assert (offsetof (MEmbeddedSampleHeader, sampleRate) == 4);
static_assert (offsetof (MEmbeddedSampleHeader, numChannels) == 8);
static_assert (offsetof (MEmbeddedSampleHeader, reserved) == 12);
static_assert (offsetof (MEmbeddedSampleHeader, numFrames) == 16);
