#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The record at the head of every zone, 608 bytes; a file format like MInstrumentSettings.
// The 64-bit points sit at naturally aligned offsets, so no packing is needed.
struct MZoneSettings
{
    int32_t rootKey;
    int32_t keyLow;
    int32_t keyHigh;
    int32_t velocityHigh;
    int32_t velocityLow;
    int32_t loopMode;       // 0 no loop, 1 one-shot, 2 loop
    uint64_t start;         // frames
    uint64_t end;
    uint64_t loopStart;
    uint64_t loopEnd;
    float volume;           // dB
    float pan;              // -1 .. +1
    float attack;           // ms
    float decay;            // ms
    float sustain;          // dB
    float release;          // ms
    float fineTune;         // cents
    int32_t fixedPitch;
    int32_t ignoreVelocity;
    int32_t zoneId;         // choke id; 0 none
    int32_t loopCrossfade;  // 0 none, 1 4,800, 2 9,600, 3 48,000 frames
    uint8_t reservedTail[508];
};

static_assert (sizeof (MZoneSettings) == 608);
static_assert (std::is_standard_layout_v<MZoneSettings>);
static_assert (std::is_trivially_copyable_v<MZoneSettings>);
static_assert (offsetof (MZoneSettings, rootKey) == 0);
static_assert (offsetof (MZoneSettings, keyLow) == 4);
static_assert (offsetof (MZoneSettings, keyHigh) == 8);
static_assert (offsetof (MZoneSettings, velocityHigh) == 12);
static_assert (offsetof (MZoneSettings, velocityLow) == 16);
static_assert (offsetof (MZoneSettings, loopMode) == 20);
static_assert (offsetof (MZoneSettings, start) == 24);
static_assert (offsetof (MZoneSettings, end) == 32);
static_assert (offsetof (MZoneSettings, loopStart) == 40);
static_assert (offsetof (MZoneSettings, loopEnd) == 48);
static_assert (offsetof (MZoneSettings, volume) == 56);
static_assert (offsetof (MZoneSettings, pan) == 60);
static_assert (offsetof (MZoneSettings, attack) == 64);
static_assert (offsetof (MZoneSettings, decay) == 68);
static_assert (offsetof (MZoneSettings, sustain) == 72);
static_assert (offsetof (MZoneSettings, release) == 76);
static_assert (offsetof (MZoneSettings, fineTune) == 80);
static_assert (offsetof (MZoneSettings, fixedPitch) == 84);
static_assert (offsetof (MZoneSettings, ignoreVelocity) == 88);
static_assert (offsetof (MZoneSettings, zoneId) == 92);
static_assert (offsetof (MZoneSettings, loopCrossfade) == 96);
static_assert (offsetof (MZoneSettings, reservedTail) == 100);
