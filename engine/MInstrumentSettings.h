#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The settings of a whole instrument, 592 bytes. Stored byte for byte in instrument files
// and in the plug-in state, so every offset below is a file format (little-endian,
// 32-bit booleans). Values are taken as stored: readers of each field bound what they use.
struct MInstrumentSettings
{
    // Voice-pool pairs: the active value is what the running pool was built with; only a
    // load copies each pending value over it (then rebuilds the pool).
    int32_t streamBufferFrames;
    int32_t pendingStreamBufferFrames;
    int32_t use16BitSamples;
    int32_t pendingUse16BitSamples;
    int32_t diskStreaming;
    int32_t pendingDiskStreaming;
    int32_t polyphony;
    int32_t pendingPolyphony;

    int32_t interpolationQuality; // 0 linear, 1 cubic, 2 optimal four-point
    int32_t velocityCurve;        // 0 Normal, 1 Weak, 2 Strong
    int32_t playMode;             // 0 Poly, 1 Mono, 2 Legato
    float glideTime;              // ms
    float volume;                 // dB
    float pan;                    // -1 .. +1
    int32_t lfoShape;             // 0 Triangle, 1 Sine, 2 Saw, 3 Square, 4 Exponent
    int32_t lfoDestination;       // 0 None, 1 Pitch, 2 Expression, 3 Pan
    int32_t lfoAmountSource;      // 0 None, 1 Mod Wheel, 2 After Touch, 3 Velocity
    float lfoRate;                // Hz
    float lfoDepth;               // 0 .. 1
    float reverbSend;             // 0 .. 1
    int32_t velocityRange;        // dB
    int32_t velocityOffset;       // dB
    int32_t reserved;
    int32_t filterType;           // 0 None, 1 Low Pass, 2 High Pass, up to 9 further designs
    float filterCutoff;           // 0 .. 1, mapped to 20 + x * 19,980 Hz
    uint32_t colour;              // ARGB
    int32_t hardClip;
    int32_t distortionEnable;
    float distortionDrive;
    float distortionGain;
    float distortionMix;
    int32_t fixedVelocity;        // 1 .. 127 replaces the played velocity; 0 off
    int32_t cabinetEnable;
    int32_t delaySyncRight;       // 0 free, 1 .. 13 a tempo division
    int32_t delayEnable;
    float delayTime;              // s
    int32_t delaySyncLeft;
    float delayFeedback;
    float delayMix;
    int32_t chorusEnable;
    float chorusFrequency;
    float chorusMod;
    float chorusMix;
    int32_t reverbEnable;
    float reverbSize;
    float reverbDamping;
    float reverbWidth;
    float reverbMix;
    uint8_t reservedTail[400];
};

static_assert (sizeof (MInstrumentSettings) == 592);
static_assert (std::is_standard_layout_v<MInstrumentSettings>);
static_assert (std::is_trivially_copyable_v<MInstrumentSettings>);
static_assert (offsetof (MInstrumentSettings, streamBufferFrames) == 0);
static_assert (offsetof (MInstrumentSettings, pendingStreamBufferFrames) == 4);
static_assert (offsetof (MInstrumentSettings, use16BitSamples) == 8);
static_assert (offsetof (MInstrumentSettings, pendingUse16BitSamples) == 12);
static_assert (offsetof (MInstrumentSettings, diskStreaming) == 16);
static_assert (offsetof (MInstrumentSettings, pendingDiskStreaming) == 20);
static_assert (offsetof (MInstrumentSettings, polyphony) == 24);
static_assert (offsetof (MInstrumentSettings, pendingPolyphony) == 28);
static_assert (offsetof (MInstrumentSettings, interpolationQuality) == 32);
static_assert (offsetof (MInstrumentSettings, velocityCurve) == 36);
static_assert (offsetof (MInstrumentSettings, playMode) == 40);
static_assert (offsetof (MInstrumentSettings, glideTime) == 44);
static_assert (offsetof (MInstrumentSettings, volume) == 48);
static_assert (offsetof (MInstrumentSettings, pan) == 52);
static_assert (offsetof (MInstrumentSettings, lfoShape) == 56);
static_assert (offsetof (MInstrumentSettings, lfoDestination) == 60);
static_assert (offsetof (MInstrumentSettings, lfoAmountSource) == 64);
static_assert (offsetof (MInstrumentSettings, lfoRate) == 68);
static_assert (offsetof (MInstrumentSettings, lfoDepth) == 72);
static_assert (offsetof (MInstrumentSettings, reverbSend) == 76);
static_assert (offsetof (MInstrumentSettings, velocityRange) == 80);
static_assert (offsetof (MInstrumentSettings, velocityOffset) == 84);
static_assert (offsetof (MInstrumentSettings, reserved) == 88);
static_assert (offsetof (MInstrumentSettings, filterType) == 92);
static_assert (offsetof (MInstrumentSettings, filterCutoff) == 96);
static_assert (offsetof (MInstrumentSettings, colour) == 100);
static_assert (offsetof (MInstrumentSettings, hardClip) == 104);
static_assert (offsetof (MInstrumentSettings, distortionEnable) == 108);
static_assert (offsetof (MInstrumentSettings, distortionDrive) == 112);
static_assert (offsetof (MInstrumentSettings, distortionGain) == 116);
static_assert (offsetof (MInstrumentSettings, distortionMix) == 120);
static_assert (offsetof (MInstrumentSettings, fixedVelocity) == 124);
static_assert (offsetof (MInstrumentSettings, cabinetEnable) == 128);
static_assert (offsetof (MInstrumentSettings, delaySyncRight) == 132);
static_assert (offsetof (MInstrumentSettings, delayEnable) == 136);
static_assert (offsetof (MInstrumentSettings, delayTime) == 140);
static_assert (offsetof (MInstrumentSettings, delaySyncLeft) == 144);
static_assert (offsetof (MInstrumentSettings, delayFeedback) == 148);
static_assert (offsetof (MInstrumentSettings, delayMix) == 152);
static_assert (offsetof (MInstrumentSettings, chorusEnable) == 156);
static_assert (offsetof (MInstrumentSettings, chorusFrequency) == 160);
static_assert (offsetof (MInstrumentSettings, chorusMod) == 164);
static_assert (offsetof (MInstrumentSettings, chorusMix) == 168);
static_assert (offsetof (MInstrumentSettings, reverbEnable) == 172);
static_assert (offsetof (MInstrumentSettings, reverbSize) == 176);
static_assert (offsetof (MInstrumentSettings, reverbDamping) == 180);
static_assert (offsetof (MInstrumentSettings, reverbWidth) == 184);
static_assert (offsetof (MInstrumentSettings, reverbMix) == 188);
static_assert (offsetof (MInstrumentSettings, reservedTail) == 192);
