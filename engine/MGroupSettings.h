#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The record at the head of every group, 580 bytes; a file format like MInstrumentSettings.
struct MGroupSettings
{
    int32_t selectionMode;    // 0 Always, 1 Channel, 2 Note, 3 Controller, 4 Program, 5 Manual
    int32_t midiChannel;      // 0 .. 15
    int32_t keyswitchNote;
    int32_t controllerNumber;
    int32_t controllerLow;    // inclusive
    int32_t controllerHigh;   // inclusive
    int32_t programNumber;
    int32_t articulation;     // 0 Stack, 1 Round Robin, 2 Random Robin, 3 Total Random
    float attack;             // factor on the zones' attack times
    float decay;              // factor on the zones' decay times
    float sustain;            // adds (sustain - 1) * 30 dB to the zones' sustain levels
    float release;            // factor on the zones' release times
    int32_t keyLow;
    int32_t keyHigh;
    int32_t velocityHigh;
    int32_t velocityLow;
    int32_t releaseTrigger;
    float releaseDecay;       // ms
    float volume;             // dB, added to every zone's volume
    int32_t disabled;
    int32_t outputPair;       // 0 .. 15
    float pan;                // added to every zone's pan
    int32_t active;
    float tune;               // semitones
    uint8_t reservedTail[484];
};

static_assert (sizeof (MGroupSettings) == 580);
static_assert (std::is_standard_layout_v<MGroupSettings>);
static_assert (std::is_trivially_copyable_v<MGroupSettings>);
static_assert (offsetof (MGroupSettings, selectionMode) == 0);
static_assert (offsetof (MGroupSettings, midiChannel) == 4);
static_assert (offsetof (MGroupSettings, keyswitchNote) == 8);
static_assert (offsetof (MGroupSettings, controllerNumber) == 12);
static_assert (offsetof (MGroupSettings, controllerLow) == 16);
static_assert (offsetof (MGroupSettings, controllerHigh) == 20);
static_assert (offsetof (MGroupSettings, programNumber) == 24);
static_assert (offsetof (MGroupSettings, articulation) == 28);
static_assert (offsetof (MGroupSettings, attack) == 32);
static_assert (offsetof (MGroupSettings, decay) == 36);
static_assert (offsetof (MGroupSettings, sustain) == 40);
static_assert (offsetof (MGroupSettings, release) == 44);
static_assert (offsetof (MGroupSettings, keyLow) == 48);
static_assert (offsetof (MGroupSettings, keyHigh) == 52);
static_assert (offsetof (MGroupSettings, velocityHigh) == 56);
static_assert (offsetof (MGroupSettings, velocityLow) == 60);
static_assert (offsetof (MGroupSettings, releaseTrigger) == 64);
static_assert (offsetof (MGroupSettings, releaseDecay) == 68);
static_assert (offsetof (MGroupSettings, volume) == 72);
static_assert (offsetof (MGroupSettings, disabled) == 76);
static_assert (offsetof (MGroupSettings, outputPair) == 80);
static_assert (offsetof (MGroupSettings, pan) == 84);
static_assert (offsetof (MGroupSettings, active) == 88);
static_assert (offsetof (MGroupSettings, tune) == 92);
static_assert (offsetof (MGroupSettings, reservedTail) == 96);
