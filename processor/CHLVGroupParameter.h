#pragma once

#include <atomic>
#include <cstdint>

#include <juce_audio_processors/juce_audio_processors.h>

#include "MGroupSettings.h"

class CHLV;

// A host parameter bound to one field of a group record, by the group's position (0 .. 9) in
// the engine's group list: after a load it acts on whatever group the new instrument has
// there, and on none when the instrument has fewer groups.
class CHLVGroupParameter : public juce::AudioParameterFloat
{
public:
    // Message or host thread (the processor's constructor). The id is the group index, a
    // blank and the code, in decimal.
    CHLVGroupParameter (CHLV& owner, int32_t code, const juce::String& name, const juce::String& label,
                        float minimum, float maximum, float defaultValue, int32_t groupIndex);

    // Host or audio thread, or the processor's retry of a pending write.
    void writeToEngine();

    // The field a code names: 100 volume, 101 attack, 102 decay, 103 sustain, 104 release,
    // 106 pan, 107 tune; none for any other code.
    static float* fieldFor (MGroupSettings& record, int32_t code) noexcept;

    std::atomic<bool> pending{false};

protected:
    void valueChanged (float newValue) override;

private:
    CHLV* owner;
    int32_t groupIndex;
    int32_t code;
};
