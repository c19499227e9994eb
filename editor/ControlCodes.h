#pragma once

#include <cstdint>

#include <juce_core/juce_core.h>

#include "MGroupSettings.h"
#include "MInstrumentSettings.h"

// What a control's code (its attribute "2") binds to, per kind of control: one table read both
// ways, by the bindings (control to engine) and by the refresh (engine to control).
//
// Knob and fader positions run from 0 to 1; each field has its own mapping.
class ControlCodes
{
public:
    static constexpr int kPitchBend = 9;
    // Controllers 0 .. 127; the engine keeps no value beyond them.
    static constexpr int kFirstController = 200;
    static constexpr int kLastController = 327;
    static constexpr int kNoteButton = 10;

    static bool isController (int code) noexcept
    {
        return code >= kFirstController && code <= kLastController;
    }

    // What runs after a field is written.
    enum class Then
    {
        nothing,
        apply, // MInstrument::applySettings
        update // MGroup::update on each written group
    };

    struct KnobField
    {
        float MInstrumentSettings::*settingsFloat = nullptr;
        int32_t MInstrumentSettings::*settingsInt = nullptr; // written truncated toward zero
        float MGroupSettings::*groupFloat = nullptr;
        double (*fromPosition) (double x) = nullptr;   // the field's value at a position
        double (*toPosition) (double value) = nullptr; // the position that shows a value
        Then then = Then::nothing;
        double doubleClick = -1.0; // a knob's return position, -1 for none
    };
    // Null for codes that bind no field: the bend, controllers, anything else.
    static const KnobField* knobField (int code);

    struct ListField
    {
        int32_t MInstrumentSettings::*settings = nullptr;
        int32_t MGroupSettings::*group = nullptr;
        Then then = Then::nothing;
    };
    // Combo-box codes; null for codes without a list.
    static const ListField* comboField (int code);
    // The combo box's items in order (item ids 1, 2, ...); empty for codes without a list.
    static juce::StringArray comboItems (int code);

    // Button codes: the effect switches 200 .. 204, and the group switches 100 (release
    // trigger) and 101 (disabled). Null for other codes.
    static int32_t MInstrumentSettings::*effectSwitch (int code);
    static int32_t MGroupSettings::*groupSwitch (int code);
};
