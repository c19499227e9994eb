/*
 * Races an MEffectsBlock's settings updates and tempo changes, each from its own thread, against a
 * third thread that keeps processing samples. After every 32 samples, the audio thread checks that
 * both amplifier channels share the same gain and mix targets. Once the writers stop, the block
 * takes one more sample. Its applied parameters are then compared with those of a fresh block
 * given only the final settings and tempo.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <juce_audio_basics/juce_audio_basics.h>

#include "FieldAccess.h"
#include "MEffectsBlock.h"
#include "MInstrumentSettings.h"

namespace
{
MInstrumentSettings everyStageOn()
{
    // Starts from value-initialized settings, so every field not set below is zero.
    MInstrumentSettings s{};
    s.distortionEnable = 1;
    s.distortionDrive = 0.5f;
    s.distortionGain = 0.7f;
    s.distortionMix = 0.5f;
    s.cabinetEnable = 1;
    s.delayEnable = 1;
    s.delayTime = 0.1f;
    s.delaySyncRight = 3;
    s.delayFeedback = 0.3f;
    s.delayMix = 0.5f;
    s.chorusEnable = 1;
    s.chorusFrequency = 0.5f;
    s.chorusMod = 0.5f;
    s.chorusMix = 0.5f;
    s.reverbEnable = 1;
    s.reverbSize = 0.6f;
    s.reverbDamping = 0.5f;
    s.reverbWidth = 0.7f;
    s.reverbMix = 0.3f;
    return s;
}

// One silent sample: the block takes the newest published set.
void adopt (MEffectsBlock& block)
{
    // ScopedNoDenormals flushes denormals only for the duration of this call.
    juce::ScopedNoDenormals noDenormals;
    float l = 0.0f, r = 0.0f;
    block.process (l, r);
}
} // namespace

// The settings thread and the host's tempo publish while the audio thread processes. Every
// set the audio thread takes is whole, and once the writers are done the block runs exactly
// as one that was given the last settings and tempo once.
TEST (EffectsUpdateRace, TheAudioThreadEndsWithTheLastSettings)
{
    auto block = std::make_unique<MEffectsBlock>();
    block->setSampleRate (48000.0);
    auto settings = everyStageOn();
    block->update (settings);

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread audio (
        [&]
        {
            while (!done.load())
            {
                for (int i = 0; i < 32; ++i)
                {
                    float l = 0.1f, r = -0.1f;
                    block->process (l, r);
                }
                // Both amplifier channels are set from the same set.
                if (block->getAmpLeft().getGainTarget() != block->getAmpRight().getGainTarget() ||
                    block->getAmpLeft().getMixTarget() != block->getAmpRight().getMixTarget())
                    ++torn;
            }
        });

    std::thread settingsWriter (
        [&]
        {
            // Each pass changes fields of several stages; the last pass, i = 2,999, leaves v =
            // 0.99, delayTime 0.49 and delaySyncLeft 3.
            for (int i = 0; i < 3000; ++i)
            {
                const float v = static_cast<float> (i % 100) / 100.0f;
                storeField (settings.distortionGain, v);
                storeField (settings.distortionMix, 1.0f - v);
                storeField (settings.delayTime, 0.01f * static_cast<float> (i % 50));
                storeField (settings.delaySyncLeft, i % 14);
                storeField (settings.delayFeedback, v);
                storeField (settings.chorusFrequency, 0.1f + v);
                storeField (settings.chorusMix, v);
                storeField (settings.reverbSize, v);
                storeField (settings.reverbMix, 1.0f - v);
                block->update (settings);
            }
        });
    std::thread tempoWriter (
        [&]
        {
            // The last call sets 60 + 2,999 mod 120 = 179 beats per minute and 3 + 1 = 4 beats per
            // bar.
            for (int i = 0; i < 3000; ++i)
                block->setTempo (60.0f + static_cast<float> (i % 120), 3 + i % 2);
        });

    settingsWriter.join();
    tempoWriter.join();
    // done is set only after both writers are joined, so the audio thread keeps running through
    // every update.
    done = true;
    audio.join();
    EXPECT_EQ (torn.load(), 0);

    // One sample lets the raced block take whatever set was published last before it is compared.
    adopt (*block);
    auto once = std::make_unique<MEffectsBlock>();
    once->setSampleRate (48000.0);
    // The reference block gets the raced block's final tempo first and then the final settings,
    // each only once.
    once->setTempo (block->tempo.load(), block->beatsPerBar.load());
    once->update (settings);
    adopt (*once);

    auto applied = block->getAppliedParameters();
    auto expected = once->getAppliedParameters();
    // Serials are zeroed on both sides, so the comparison covers only the parameter values.
    applied.settingsSerial = expected.settingsSerial = 0;
    EXPECT_EQ (applied, expected);
    EXPECT_EQ (applied.tempo, 60.0f + 2999 % 120);

    // Beyond the applied parameters, each stage's own state must also match the reference.
    EXPECT_EQ (block->getDelay().getLengthLeft(), once->getDelay().getLengthLeft());
    EXPECT_EQ (block->getDelay().getLengthRight(), once->getDelay().getLengthRight());
    EXPECT_EQ (block->getDelay().getFeedback(), once->getDelay().getFeedback());
    EXPECT_EQ (block->getDelay().getMixTarget(), once->getDelay().getMixTarget());
    EXPECT_EQ (block->getChorus().getFrequency(), once->getChorus().getFrequency());
    EXPECT_EQ (block->getChorus().getMixTarget(), once->getChorus().getMixTarget());
    EXPECT_EQ (block->getAmpLeft().getGainTarget(), once->getAmpLeft().getGainTarget());
    EXPECT_EQ (block->getAmpRight().getMixTarget(), once->getAmpRight().getMixTarget());
    const auto& a = block->getReverb().getParameters();
    const auto& b = once->getReverb().getParameters();
    EXPECT_EQ (a.roomSize, b.roomSize);
    EXPECT_EQ (a.wetLevel, b.wetLevel);
    EXPECT_EQ (a.dryLevel, b.dryLevel);
    EXPECT_EQ (a.damping, b.damping);
    EXPECT_EQ (a.width, b.width);
}
