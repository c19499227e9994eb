#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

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
    std::vector<float> left (samplesPer100Ms), right (samplesPer100Ms);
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

        // Every other 100 ms in blocks of 100 samples, the rest one sample per call.
        for (int i = 0; i < samplesPer100Ms; ++i, ++n)
        {
            left[static_cast<size_t> (i)] = static_cast<float> (
                0.5 * std::sin (2.0 * std::numbers::pi * 110.0 * static_cast<double> (n) / rate));
            right[static_cast<size_t> (i)] = -left[static_cast<size_t> (i)];
            if (step % 2 == 0)
                block->process (left[static_cast<size_t> (i)], right[static_cast<size_t> (i)]);
        }
        if (step % 2 == 1)
            for (int start = 0; start < samplesPer100Ms; start += 100)
                block->process (left.data() + start, right.data() + start, 100);
    }
    EXPECT_EQ (AllocationCounter::disarm(), 0);
}
