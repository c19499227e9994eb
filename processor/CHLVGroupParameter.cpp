/*
 * Binds a host float parameter to one field of a group's settings, chosen by the group's position
 * rather than by a fixed group object. The group and the field are looked up afresh on each write,
 * so a newly loaded instrument is picked up. Writes go through the processor's writeParameter with
 * this parameter's pending flag, after which the group re-derives its state through update.
 */
#include "CHLVGroupParameter.h"

#include <cmath>

#include "CHLV.h"
#include "FieldAccess.h"

// The code is read back from the id text after its last blank: group 2 and code 104 give the id "2
// 104", which yields 104.
CHLVGroupParameter::CHLVGroupParameter (CHLV& processor, int32_t parameterCode, const juce::String& name,
                                        const juce::String& label, float minimum, float maximum,
                                        float defaultValue, int32_t group)
    : juce::AudioParameterFloat (
          juce::ParameterID (juce::String (group) + " " + juce::String (parameterCode), 0), name,
          juce::NormalisableRange<float> (minimum, maximum, 0.0f, 1.0f, false), defaultValue,
          juce::AudioParameterFloatAttributes().withLabel (label).withCategory (
              juce::AudioProcessorParameter::genericParameter)),
      owner (&processor), groupIndex (group),
      code (getParameterID().fromLastOccurrenceOf (" ", false, false).getIntValue())
{
}

float* CHLVGroupParameter::fieldFor (MGroupSettings& record, int32_t code) noexcept
{
    switch (code)
    {
        case 100:
            return &record.volume;
        case 101:
            return &record.attack;
        case 102:
            return &record.decay;
        case 103:
            return &record.sustain;
        case 104:
            return &record.release;
        case 106:
            return &record.pan;
        case 107:
            return &record.tune;
        default:
            return nullptr;
    }
}

void CHLVGroupParameter::valueChanged (float)
{
    writeToEngine();
}

void CHLVGroupParameter::writeToEngine()
{
    owner->writeParameter (pending,
                           [this]
                           {
                               const float value = get();
                               MGroup* group = owner->instrument.getGroup (groupIndex);
                               // An instrument with fewer groups than groupIndex, or a code
                               // fieldFor does not know, leaves nothing to write and skips update.
                               float* field = group != nullptr ? fieldFor (group->settings, code) : nullptr;
                               if (field == nullptr || !std::isfinite (value))
                                   return;
                               storeField (*field, value);
                               group->update();
                           });
    owner->refreshEditor();
}
