#pragma once

#include <cstdint>

// One MIDI message of at most three bytes with its position in the block that handles it.
struct MMidiEvent
{
    uint8_t status;       // kind in the high nibble, channel in the low nibble
    uint8_t data1;
    uint8_t data2;
    int32_t sampleOffset; // from the start of the block; -1 on entry means "no host timing"
};

static_assert (sizeof (MMidiEvent) == 8);
