#pragma once

#include "MAmpStage.h"
#include "MChorus.h"
#include "MInstrumentSettings.h"
#include "MStereoDelay.h"
#include "TripleBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

// The effects chain of the main pair, a stereo sample or a block at a time, in a fixed order:
// amplifier, cabinet, stereo delay, chorus, reverb. Each stage runs only while its flag is
// set; a stage that is off keeps its parameters and its memory.
//
// Threads. update and setTempo run on any thread (settings application, host tempo) and
// never wait: they turn the settings and tempo into a parameter set and hand it over whole
// through a triple buffer. process, on the audio thread, takes the newest set at the start
// of each call and applies it there, so ramps, coefficients and lengths are only ever
// touched by the audio thread. setSampleRate runs only while processing is stopped.
class MEffectsBlock
{
public:
    // Everything the chain takes from the settings and the host's tempo. Stage fields are
    // refreshed only while their stage is enabled; values are kept as given, and the stages
    // bound them (non-finite ones are ignored, mixes limited to 0..1, and so on).
    struct Parameters
    {
        bool ampOn = false, cabinetOn = false, delayOn = false, chorusOn = false, reverbOn = false;
        float drive = 0.0f, ampGain = 0.0f, ampMix = 0.0f;
        float delayTime = 0.0f;
        int32_t delaySyncLeft = 0, delaySyncRight = 0;
        float delayFeedback = 0.0f, delayMix = 0.0f;
        float chorusFrequency = 0.0f, chorusDepth = 0.0f, chorusMix = 0.0f;
        float reverbSize = 0.0f, reverbDamping = 0.0f, reverbWidth = 0.0f, reverbMix = 0.0f;
        float tempo = 120.0f;
        int32_t beatsPerBar = 4;
        uint32_t settingsSerial = 0; // advanced by every update

        bool operator== (const Parameters&) const = default;
    };

    // Message thread (allocates the lines and convolvers). All stages off until the first
    // update; the delay is silent until the first setSampleRate, and the chorus runs at
    // 44.1 kHz until then.
    MEffectsBlock() = default;

    MEffectsBlock (const MEffectsBlock&) = delete;
    MEffectsBlock& operator= (const MEffectsBlock&) = delete;

    // Any thread, never waiting. Reads the effect fields of `settings` (the same record on
    // every call, outliving the block) and publishes them. A call that finds another one
    // publishing leaves its request to it, which reads the record once more before it returns.
    // With reverbEnable 0 and a positive reverbSend the reverb is switched on and the record's
    // reverbMix, reverbDamping, reverbSize and reverbWidth are rewritten for a send.
    void update (MInstrumentSettings& settings);

    // Only while processing is stopped. Finite rates of 8,000..768,000 Hz; any other value
    // is ignored whole. Clears the delay, chorus, reverb and amplifier memories.
    void setSampleRate (double rate);

    // Any thread, never waiting: the host's tempo and time-signature numerator, used by the
    // synced delay times (at once, while the delay is on).
    void setTempo (float bpm, int32_t beats);

    // Audio thread: one sample of the main pair through the enabled stages. A non-finite
    // input sample enters the chain as 0.
    void process (float& left, float& right) noexcept;
    // Audio thread: numSamples samples of the main pair, in place, stage after stage. The
    // same samples as as many one-sample calls, except that a parameter set published
    // meanwhile is taken at the start of the call, not before its next sample.
    void process (float* left, float* right, int numSamples) noexcept;

    // The rate of the last setSampleRate. Written only while processing is stopped.
    double sampleRate = 48000.0;
    // Audio thread (or while processing is stopped): the flags of the applied set.
    bool ampOn = false, delayOn = false, chorusOn = false, reverbOn = false, cabinetOn = false;
    // Any thread: the values of the last setTempo (the audio thread runs with the copy
    // that came with its parameter set).
    std::atomic<float> tempo{120.0f};
    std::atomic<int32_t> beatsPerBar{4};

    // Audio thread (or while processing is stopped): what the stages run with.
    const Parameters& getAppliedParameters() const noexcept { return parameters.current(); }
    const MStereoDelay& getDelay() const noexcept { return delay; }
    const MChorus& getChorus() const noexcept { return chorus; }
    const juce::Reverb& getReverb() const noexcept { return reverb; }
    const MAmpStage& getAmpLeft() const noexcept { return ampLeft; }
    const MAmpStage& getAmpRight() const noexcept { return ampRight; }

private:
    void publish() noexcept;
    void readSettings (MInstrumentSettings& settings) noexcept;
    void apply (const Parameters& p) noexcept;
    void applyDelayTimes (const Parameters& p) noexcept;
    float delaySeconds (float freeTime, int32_t sync) const noexcept;

    // The stages.
    juce::Reverb reverb;
    MStereoDelay delay;
    MAmpStage ampLeft, ampRight;
    MAmpStage cabinetLeft, cabinetRight;
    MChorus chorus;

    // Audio side.
    float appliedTempo = 120.0f;
    int32_t appliedBeatsPerBar = 4;
    uint32_t appliedSerial = 0;

    // From the writers to the audio thread.
    TripleBuffer<Parameters> parameters;

    // Writer side: touched only by the publishing call (pendingWrites hands that role over).
    Parameters latest;
    uint32_t settingsRequestsSeen = 0;
    std::atomic<MInstrumentSettings*> settingsSource{nullptr};
    std::atomic<uint32_t> settingsRequests{0};
    std::atomic<int32_t> pendingWrites{0};
};
