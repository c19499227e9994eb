#pragma once

#include "MOnePoleLowPass.h"
#include "fftconvolver/ImprovConv.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>

// One channel of the amplifier simulation or of the cabinet. A unit is used either through
// processAmp (eight-times oversampled drive, tone stack, tube curve) or through
// processCabinet (convolution with the built-in impulse), never both; every unit is built
// the same way and carries both.
//
// Construction allocates (the convolver); everything else is allocation-free. The setters
// and the process calls belong to one thread at a time: the effects block calls them all on
// the audio thread, and `reset` while processing is stopped.
class MAmpStage
{
public:
    static constexpr int32_t kOversampling = 8;

    MAmpStage();
    ~MAmpStage();

    MAmpStage (const MAmpStage&) = delete;
    MAmpStage& operator= (const MAmpStage&) = delete;

    // One sample through drive, tone stack and tube curve, mixed with the dry input.
    void processAmp (float& sample) noexcept;
    // One sample through the cabinet convolution, with its fixed input and output gains.
    void processCabinet (float& sample) noexcept;

    // numSamples samples in place; the same samples as as many one-sample calls.
    void processAmp (float* samples, int numSamples) noexcept;
    void processCabinet (float* samples, int numSamples) noexcept;
    // Two units (two channels) through processAmp side by side, faster than one after the
    // other; each gives the same samples as on its own. The units are distinct.
    static void processAmp (MAmpStage& leftUnit, MAmpStage& rightUnit, float* left, float* right,
                            int numSamples) noexcept;

    // The tone stack's control (0..1, the settings' drive). The coefficients are designed
    // from `tone` while its change-detecting ramp moves, or when the rate differs from the
    // last design's; otherwise nothing happens. A non-finite tone or a rate that is not a
    // usable sample rate is ignored.
    void setTone (float tone, double rateHz) noexcept;
    // Ramp targets, limited to 0..1; non-finite targets are ignored.
    void setGain (float target) noexcept;
    void setMix (float target) noexcept;

    // After a sample-rate change: the decimation filter is set up again and the tone-stack
    // state cleared. The coefficients wait for the next setTone.
    void reset() noexcept;

    float getGainTarget() const noexcept { return gainRamp.getTargetValue(); }
    float getMixTarget() const noexcept { return mixRamp.getTargetValue(); }
    float getDesignRate() const noexcept { return rate; }

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    struct AmpRun;

    void loadImpulse();
    void designToneStack (float tone) noexcept;
    static float tubeCurve (float v) noexcept;
    static void tubeCurves (const float* v, float* w, int count) noexcept;

    int32_t oversampling = kOversampling;
    float previousInput = 0.0f;
    float d0 = 1.0f, d1 = 0.0f, d2 = 0.0f, c0 = 1.0f, c1 = 0.0f, c2 = 0.0f;
    float u1 = 0.0f, u2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    MOnePoleLowPass decimationFilter;
    std::array<float, kOversampling> subSamples{};
    float outputGain = 6.2215986f; // 1 / the tube curve at +5
    float lastTone = 0.99f;
    Ramp toneRamp, gainRamp, mixRamp;
    float rate = 44100.0f;
    fftconvolver::ImprovConv convolver;

    struct alignas (32) Impulse;
    std::unique_ptr<Impulse> impulse;
};
