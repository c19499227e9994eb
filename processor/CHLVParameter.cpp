/*
 * Writes host values of a float parameter into one engine settings field through the processor's
 * writeParameter and this parameter's pending flag, then re-derives the settings and refreshes the
 * editor. Glide Time and Filter Cutoff get a skewed range, and Glide Time is converted from
 * seconds to milliseconds on the way in.
 */
#include "CHLVParameter.h"

#include <cmath>

#include "CHLV.h"
#include "FieldAccess.h"

namespace
{
constexpr int32_t kGlideTimeCode = 1;
constexpr int32_t kFilterCutoffCode = 10;
// The host shows Glide Time in seconds; the engine keeps milliseconds.
constexpr float kGlideMillisecondsPerSecond = 1000.0f;
} // namespace

CHLVParameter::CHLVParameter (CHLV& processor, int32_t parameterCode, const juce::String& name,
                              const juce::String& label, float minimum, float maximum, float defaultValue,
                              float* field)
    : juce::AudioParameterFloat (juce::ParameterID (juce::String (parameterCode), 0), name,
                                 juce::NormalisableRange<float> (minimum, maximum, 0.0f, 1.0f, false),
                                 defaultValue,
                                 juce::AudioParameterFloatAttributes().withLabel (label).withCategory (
                                     juce::AudioProcessorParameter::genericParameter)),
      target (field), owner (&processor), code (parameterCode)
{
    // A skew below 1 gives the low end of the range more of the host control's travel.
    if (code == kGlideTimeCode || code == kFilterCutoffCode)
        range.skew = 0.2f;
}

void CHLVParameter::valueChanged (float)
{
    writeToEngine();
}

void CHLVParameter::writeToEngine()
{
    owner->writeParameter (pending,
                           [this]
                           {
                               float value = get();
                               // The framework's clamp lets NaN through.
                               if (!std::isfinite (value))
                                   return;
                               if (code == kGlideTimeCode)
                                   value *= kGlideMillisecondsPerSecond;
                               storeField (*target, value);
                               owner->instrument.applySettings();
                           });
    owner->refreshEditor();
}
