#pragma once

#include <atomic>
#include <cstdint>

#include <juce_audio_processors/juce_audio_processors.h>

class CHLV;

// A host parameter bound to one float field of the engine's settings record. The binding
// runs one way: a value the host sets is written into the field and the settings are
// re-derived; nothing in the system sets the parameter.
class CHLVParameter : public juce::AudioParameterFloat
{
public:
    // Message or host thread (the processor's constructor). The id is the code in decimal;
    // codes 1 (Glide Time) and 10 (Filter Cutoff Frequency) get a skew of 0.2.
    CHLVParameter (CHLV& owner, int32_t code, const juce::String& name, const juce::String& label,
                   float minimum, float maximum, float defaultValue, float* target);

    // Host or audio thread, or the processor's retry of a pending write.
    void writeToEngine();

    // The write waits for the engine's structure lock (CHLV::writeParameter).
    std::atomic<bool> pending{false};

protected:
    void valueChanged (float newValue) override;

private:
    float* target;
    CHLV* owner;
    int32_t code;
};
