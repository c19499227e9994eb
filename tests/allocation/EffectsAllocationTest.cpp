#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include <juce_audio_basics/juce_audio_basics.h>

#include "AllocationCounter.h"
#include "FieldAccess.h"
#include "MEffectsBlock.h"
#include "MInstrumentSettings.h"

// Ten seconds through every stage while the settings are republished every 100 ms and the
// tempo keeps changing: neither processing nor publishing may allocate. The lowest rate
// keeps the sanitizer run short; nothing that could allocate depends on the rate.
TEST (EffectsAllocation, TheChainAllocatesNothing)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr double rate = 8000.0;
    constexpr int samplesPer100Ms = 800;

    auto block = std::make_unique<MEffectsBlock>();
    block->setSampleRate (rate);

    MInstrumentSettings settings{};
    settings.distortionEnable = 1;
    settings.distortionDrive = 0.8f;
    settings.distortionGain = 0.7f;
    settings.distortionMix = 0.5f;
    settings.cabinetEnable = 1;
    settings.delayEnable = 1;
    settings.delayTime = 0.25f;
    settings.delayFeedback = 0.4f;
    settings.delayMix = 0.5f;
    settings.chorusEnable = 1;
    settings.chorusFrequency = 0.5f;
    settings.chorusMod = 0.5f;
    settings.chorusMix = 0.5f;
    settings.reverbEnable = 1;
    settings.reverbSize = 0.6f;
    settings.reverbDamping = 0.5f;
    settings.reverbWidth = 0.7f;
    settings.reverbMix = 0.3f;
    block->update (settings);

    int64_t n = 0;
    AllocationCounter::arm();
    for (int step = 0; step < 100; ++step)
    {
        const float v = static_cast<float> (step % 10) / 10.0f;
        storeField (settings.distortionDrive, v);
        storeField (settings.distortionGain, 1.0f - v);
        storeField (settings.delayTime, 0.05f + v);
        storeField (settings.delaySyncLeft, step % 14);
        storeField (settings.delayMix, v);
        storeField (settings.chorusFrequency, 0.2f + v);
        storeField (settings.chorusMod, v);
        storeField (settings.reverbSize, v);
        block->update (settings);
        block->setTempo (80.0f + static_cast<float> (step), 3 + step % 3);

        for (int i = 0; i < samplesPer100Ms; ++i, ++n)
        {
            auto l = static_cast<float> (
                0.5 * std::sin (2.0 * std::numbers::pi * 110.0 * static_cast<double> (n) / rate));
            float r = -l;
            block->process (l, r);
        }
    }
    EXPECT_EQ (AllocationCounter::disarm(), 0);
}
