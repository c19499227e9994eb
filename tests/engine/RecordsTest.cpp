/*
 * Pins the byte layout of the engine's settings record and of a group's settings record, by
 * building each expected image from zeros with typed 4-byte writes and comparing it with memcmp. A
 * further check shows setDefaults resets some fields and leaves others as they were.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "MInstrument.h"

namespace
{
// Copies the value's 4 bytes in host byte order, so the image matches the record as it sits in
// memory. An int literal picks this overload and an f-suffixed literal picks the float one.
template <size_t N>
void put (std::array<uint8_t, N>& bytes, size_t offset, int32_t value)
{
    std::memcpy (bytes.data() + offset, &value, 4);
}

template <size_t N>
void put (std::array<uint8_t, N>& bytes, size_t offset, float value)
{
    std::memcpy (bytes.data() + offset, &value, 4);
}
} // namespace

TEST (Records, NewEngineSettingsMatchTheFileFormatByteForByte)
{
    // Every offset not written below must be zero in the record.
    std::array<uint8_t, 592> expected {};
    put (expected, 0, 44100);   // streamBufferFrames
    put (expected, 4, 44100);   // pendingStreamBufferFrames
    put (expected, 8, 1);       // use16BitSamples
    // The values at offsets 12, 20 and 28 carry no label here but must match all the same.
    put (expected, 12, 1);
    put (expected, 16, 1);      // diskStreaming
    put (expected, 20, 1);
    put (expected, 24, 32);     // polyphony
    put (expected, 28, 32);
    put (expected, 32, 2);      // interpolationQuality
    put (expected, 60, 1);      // lfoDestination
    put (expected, 64, 1);      // lfoAmountSource
    put (expected, 68, 3.0f);   // lfoRate
    put (expected, 80, -48);    // velocityRange
    put (expected, 104, 1);     // hardClip
    put (expected, 112, 1.0f);  // distortionDrive
    put (expected, 116, 0.7f);  // distortionGain
    put (expected, 120, 0.5f);  // distortionMix
    put (expected, 140, 0.25f); // delayTime
    put (expected, 148, 0.01f); // delayFeedback
    put (expected, 152, 0.5f);  // delayMix
    put (expected, 160, 0.5f);  // chorusFrequency
    put (expected, 164, 0.5f);  // chorusMod
    put (expected, 168, 0.5f);  // chorusMix
    put (expected, 176, 0.6f);  // reverbSize
    put (expected, 180, 1.0f);  // reverbDamping
    put (expected, 184, 0.7f);  // reverbWidth
    put (expected, 188, 0.5f);  // reverbMix

    MInstrument engine;
    // The sizes must agree first, or memcmp would read past one of the two buffers.
    ASSERT_EQ (sizeof (engine.settings), expected.size());
    EXPECT_EQ (std::memcmp (&engine.settings, expected.data(), expected.size()), 0);
}

TEST (Records, DefaultGroupRecordIsOpenAndActive)
{
    std::array<uint8_t, 580> expected {};
    put (expected, 12, 1);     // controllerNumber
    put (expected, 32, 1.0f);  // attack
    put (expected, 36, 1.0f);  // decay
    put (expected, 40, 1.0f);  // sustain
    put (expected, 44, 1.0f);  // release
    put (expected, 52, 127);   // keyHigh
    put (expected, 56, 127);   // velocityHigh
    put (expected, 88, 1);     // active

    MInstrument engine;
    ASSERT_EQ (engine.getNumGroups(), 1);
    // A new instrument must hold exactly one group, whose record equals this image with active
    // set.
    EXPECT_EQ (std::memcmp (&engine.getGroup (0)->settings, expected.data(), expected.size()), 0);

    // The second group's record differs from the first only at offset 88.
    put (expected, 88, 0); // a group added later is not active
    const MGroup* added = engine.addGroup ("Second");
    EXPECT_EQ (std::memcmp (&added->settings, expected.data(), expected.size()), 0);
}

TEST (Records, SetDefaultsTouchesOnlyTheMarkedFields)
{
    MInstrument engine;
    engine.settings.filterType = 2;
    engine.settings.delayEnable = 1;
    engine.settings.polyphony = 64;
    engine.settings.volume = -12.0f;
    engine.settings.pan = 0.5f;
    engine.settings.lfoShape = 3;
    engine.settings.lfoDepth = 0.7f;
    engine.settings.velocityRange = -10;
    engine.settings.hardClip = 0;
    engine.settings.reverbMix = 0.9f;
    engine.settings.reservedTail[7] = 0x5A;

    // filterType, delayEnable, polyphony and reservedTail must survive this call, while volume,
    // pan, lfoShape, lfoDepth, velocityRange, hardClip and reverbMix go back to their defaults.
    engine.setDefaults();

    EXPECT_EQ (engine.settings.filterType, 2);
    EXPECT_EQ (engine.settings.delayEnable, 1);
    EXPECT_EQ (engine.settings.polyphony, 64);
    EXPECT_EQ (engine.settings.reservedTail[7], 0x5A);
    EXPECT_EQ (engine.settings.volume, 0.0f);
    EXPECT_EQ (engine.settings.pan, 0.0f);
    EXPECT_EQ (engine.settings.lfoShape, 0);
    EXPECT_EQ (engine.settings.lfoDepth, 0.0f);
    EXPECT_EQ (engine.settings.velocityRange, -48);
    EXPECT_EQ (engine.settings.hardClip, 1);
    EXPECT_EQ (engine.settings.reverbMix, 0.5f);
}
