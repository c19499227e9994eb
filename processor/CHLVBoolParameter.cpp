/*
 * Turns a host switch into a write of 1 (on) or 0 (off) into one 32-bit engine settings field. The
 * write goes through the processor's writeParameter together with this parameter's pending flag;
 * the settings are then re-derived and the editor refreshed.
 */
#include "CHLVBoolParameter.h"

#include "CHLV.h"
#include "FieldAccess.h"

CHLVBoolParameter::CHLVBoolParameter (CHLV& processor, int32_t code, const juce::String& name,
                                      bool defaultValue, int32_t* field)
    : juce::AudioParameterBool (juce::ParameterID (juce::String (code), 0), name, defaultValue),
      target (field), owner (&processor)
{
}

void CHLVBoolParameter::valueChanged (bool)
{
    writeToEngine();
}

void CHLVBoolParameter::writeToEngine()
{
    owner->writeParameter (pending,
                           [this]
                           {
                               storeField (*target, get() ? int32_t (1) : int32_t (0));
                               owner->instrument.applySettings();
                           });
    owner->refreshEditor();
}
