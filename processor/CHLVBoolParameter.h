#pragma once

#include <atomic>
#include <cstdint>

#include <juce_audio_processors/juce_audio_processors.h>

class CHLV;

// A host switch bound to one 32-bit boolean field of the engine's settings record (an effect
// enable): on writes 1, off 0, and the settings are re-derived.
class CHLVBoolParameter : public juce::AudioParameterBool
{
public:
    // Message or host thread (the processor's constructor). The id is the code in decimal.
    CHLVBoolParameter (CHLV& owner, int32_t code, const juce::String& name, bool defaultValue,
                       int32_t* target);

    // Host or audio thread, or the processor's retry of a pending write.
    void writeToEngine();

    std::atomic<bool> pending{false};

protected:
    void valueChanged (bool newValue) override;

private:
    int32_t* target;
    CHLV* owner;
};
