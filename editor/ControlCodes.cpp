/*
 * Maps a control's code to the settings member it drives, per kind of control: knobs, combo boxes
 * and switch buttons. Knob rows are built once by `entry`, which stores the member pointer in the
 * one KnobField slot its type matches and pairs it with a position conversion each way.
 * `knobField` and `comboField` return pointers into function-local static maps, so a returned
 * pointer stays valid for the rest of the program. `comboItems`, `effectSwitch` and `groupSwitch`
 * answer by switch. A code a kind does not list gives null or an empty list.
 */
#include "ControlCodes.h"

#include <cmath>
#include <map>
#include <type_traits>

namespace
{
using S = MInstrumentSettings;
using G = MGroupSettings;
using Then = ControlCodes::Then;
using KnobField = ControlCodes::KnobField;

// Identity conversion for fields whose value is the 0 .. 1 position itself.
double same (double v)
{
    return v;
}
// Drops the sign of a position, so -0.3 and 0.3 both give 0.3; its way back is `same`.
double absolute (double x)
{
    return std::abs (x);
}
// Volumes: -30 dB at 0, +6 dB at 1.
double volumeFromPosition (double x)
{
    // Example: x = 1 gives 6 dB, x = 0 gives -30 dB, and 0 dB lies at 1 - 6/36 ≈ 0.833.
    return (x - 1.0) * 36.0 + 6.0;
}
double volumeToPosition (double db)
{
    // Inverse of the line above: 0 dB gives (0 - 6) / 36 + 1 ≈ 0.833, the table's zeroDb.
    return (db - 6.0) / 36.0 + 1.0;
}
double panFromPosition (double x)
{
    // Example: 0 gives -1, 0.5 gives 0 (centre) and 1 gives +1.
    return (x - 0.5) * 2.0;
}
double panToPosition (double pan)
{
    return (pan + 1.0) * 0.5;
}
// The envelope scales run 0 .. 2.
double scaleFromPosition (double x)
{
    // Example: x = 0.5 gives 1.0, which is the double-click position of codes 101 .. 104.
    return 2.0 * x;
}
double scaleToPosition (double scale)
{
    return scale * 0.5;
}
double millisecondsFromPosition (double x)
{
    // Example: 0.5 gives 500 ms. A negative position gives the same time as its positive
    // counterpart.
    return std::abs (x * 1000.0);
}
double millisecondsToPosition (double ms)
{
    return ms / 1000.0;
}
// 0.02 Hz at 0 keeps the LFO moving; the way back drops the offset.
double lfoRateFromPosition (double x)
{
    // At x = 1 the rate is 20.02 Hz. A round trip from position to rate and back lands 0.001 above
    // the starting position.
    return std::abs (x + 0.001) * 20.0;
}
double lfoRateToPosition (double hz)
{
    return hz / 20.0;
}
double velocityRangeFromPosition (double x)
{
    // Example: x = 1 gives 0 dB and x = 0 gives -60 dB.
    return (x - 1.0) * 60.0;
}
double velocityRangeToPosition (double db)
{
    return db / 60.0 + 1.0;
}
double velocityOffsetFromPosition (double x)
{
    // Example: x = 1 gives 0 dB, the table's double-click position for code 8, and x = 0 gives -30
    // dB.
    return (x - 1.0) * 30.0;
}
double velocityOffsetToPosition (double db)
{
    return db / 30.0 + 1.0;
}
double fixedVelocityFromPosition (double x)
{
    // Example: x = 1 gives velocity 127; the result is not clamped.
    return x * 127.0;
}
double fixedVelocityToPosition (double velocity)
{
    return velocity / 127.0;
}
double tuneFromPosition (double x)
{
    // Example: 0.5 gives 0 semitones, 0 gives -12 and 1 gives +12.
    return (x - 0.5) * 24.0;
}
double tuneToPosition (double semitones)
{
    return (semitones + 12.0) / 24.0;
}

// A knob code's entry: `field` is a settings or group member; the table's rows stay one line.
template <typename Field>
KnobField entry (Field field, double (*from) (double), double (*to) (double), Then then, double click)
{
    // Only one of the three member slots is filled; the others keep their null defaults, so a
    // reader finds the field's kind by the slot that is not null.
    KnobField f;
    // The branch is picked at compile time. Any other Field type falls through to groupFloat, and
    // a member pointer of a different type there does not compile.
    if constexpr (std::is_same_v<Field, float S::*>)
        f.settingsFloat = field;
    else if constexpr (std::is_same_v<Field, int32_t S::*>)
        f.settingsInt = field;
    else
        f.groupFloat = field;
    f.fromPosition = from;
    f.toPosition = to;
    f.then = then;
    f.doubleClick = click;
    return f;
}

const std::map<int, KnobField>& knobTable()
{
    // The position where volumeFromPosition gives 0 dB: 1 - 6/36 ≈ 0.833.
    constexpr double zeroDb = 1.0 - 6.0 / 36.0;
    // Built once, on the first call. Code 9 has no row, and code 11's double-click of -1 means
    // that knob has no return position.
    static const std::map<int, KnobField> table{
        {1, entry (&S::glideTime, millisecondsFromPosition, millisecondsToPosition, Then::nothing, 0.5)},
        {2, entry (&S::volume, volumeFromPosition, volumeToPosition, Then::apply, zeroDb)},
        {3, entry (&S::pan, panFromPosition, panToPosition, Then::apply, 0.5)},
        {4, entry (&S::lfoRate, lfoRateFromPosition, lfoRateToPosition, Then::apply, 0.0)},
        {5, entry (&S::lfoDepth, absolute, same, Then::nothing, 0.0)},
        {6, entry (&S::reverbSend, absolute, same, Then::apply, 0.0)},
        {7, entry (&S::velocityRange, velocityRangeFromPosition, velocityRangeToPosition, Then::apply, 0.0)},
        {8,
         entry (&S::velocityOffset, velocityOffsetFromPosition, velocityOffsetToPosition, Then::apply, 1.0)},
        {10, entry (&S::filterCutoff, same, same, Then::apply, 1.0)},
        {11,
         entry (&S::fixedVelocity, fixedVelocityFromPosition, fixedVelocityToPosition, Then::nothing, -1.0)},
        {100, entry (&G::volume, volumeFromPosition, volumeToPosition, Then::update, zeroDb)},
        {101, entry (&G::attack, scaleFromPosition, scaleToPosition, Then::update, 0.5)},
        {102, entry (&G::decay, scaleFromPosition, scaleToPosition, Then::update, 0.5)},
        {103, entry (&G::sustain, scaleFromPosition, scaleToPosition, Then::update, 0.5)},
        {104, entry (&G::release, scaleFromPosition, scaleToPosition, Then::update, 0.5)},
        {105, entry (&G::releaseDecay, millisecondsFromPosition, millisecondsToPosition, Then::update, 0.0)},
        {106, entry (&G::pan, panFromPosition, panToPosition, Then::update, 0.5)},
        {107, entry (&G::tune, tuneFromPosition, tuneToPosition, Then::nothing, 0.5)},
        {400, entry (&S::distortionDrive, same, same, Then::apply, 0.5)},
        {401, entry (&S::distortionGain, same, same, Then::apply, 0.5)},
        {402, entry (&S::distortionMix, same, same, Then::apply, 0.5)},
        {405, entry (&S::delayTime, same, same, Then::apply, 0.25)},
        {406, entry (&S::delayFeedback, same, same, Then::apply, 0.3)},
        {407, entry (&S::delayMix, same, same, Then::apply, 0.5)},
        {408, entry (&S::chorusFrequency, same, same, Then::apply, 0.5)},
        {409, entry (&S::chorusMod, same, same, Then::apply, 0.5)},
        {410, entry (&S::chorusMix, same, same, Then::apply, 0.5)},
        {411, entry (&S::reverbSize, same, same, Then::apply, 0.5)},
        {412, entry (&S::reverbDamping, same, same, Then::apply, 0.5)},
        {413, entry (&S::reverbWidth, same, same, Then::apply, 0.5)},
        {414, entry (&S::reverbMix, same, same, Then::apply, 0.5)},
    };
    return table;
}
} // namespace

// Unlisted codes give null, including the controller range 200 .. 327, which this map leaves out.
const ControlCodes::KnobField* ControlCodes::knobField (int code)
{
    const auto& table = knobTable();
    const auto found = table.find (code);
    return found == table.end() ? nullptr : &found->second;
}

const ControlCodes::ListField* ControlCodes::comboField (int code)
{
    // Each row fills exactly one of the instrument member and the group member; the other is null.
    static const std::map<int, ListField> table{
        {1, {&S::interpolationQuality, nullptr, Then::nothing}},
        {2, {&S::velocityCurve, nullptr, Then::nothing}},
        {3, {&S::playMode, nullptr, Then::nothing}},
        {4, {&S::lfoShape, nullptr, Then::apply}},
        {5, {&S::lfoDestination, nullptr, Then::nothing}},
        {6, {&S::lfoAmountSource, nullptr, Then::nothing}},
        {7, {&S::filterType, nullptr, Then::apply}},
        {100, {nullptr, &G::selectionMode, Then::nothing}},
        {101, {nullptr, &G::articulation, Then::nothing}},
        {102, {nullptr, &G::outputPair, Then::nothing}},
        {200, {&S::delaySyncLeft, nullptr, Then::apply}},
        {201, {&S::delaySyncRight, nullptr, Then::apply}},
    };
    const auto found = table.find (code);
    return found == table.end() ? nullptr : &found->second;
}

juce::StringArray ControlCodes::comboItems (int code)
{
    // The division list is shared by codes 200 and 201; item 0, "Use time", is id 1.
    static const juce::StringArray divisions{
        "Use time",
        "1/1",
        "1/2",
        "1/4",
        "1/8",
        "1/16",
        "1/32",
        "1/64",
        "1/2 Triplet (1/3)",
        "1/4 Triplet (1/6)",
        "1/8 Triplet (1/12)",
        "1/16 Triplet (1/24)",
        "1/32 Triplet (1/48)",
        "1/64 Triplet (1/96)",
    };
    switch (code)
    {
        case 1:
            return {"Low", "Mid", "High"};
        case 2:
            return {"Normal", "Weak", "Strong"};
        case 3:
            return {"Poly", "Mono", "Legato"};
        case 4:
            return {"Triangle", "Sin", "Saw", "Square", "Exponent"};
        case 5:
            return {"None", "Pitch", "Expression", "Pan"};
        case 6:
            return {"None", "Mod Wheel", "After Touch", "Velocity"};
        case 7:
            return {"None", "Low Pass", "High Pass"};
        case 100:
            return {"Always", "Channel", "Note", "Controller", "Program", "Manual"};
        case 101:
            return {"Stack", "Round Robin", "Random Robin", "Total Random"};
        case 102:
        {
            // Sixteen items, "1" to "16", with item ids 1 to 16.
            juce::StringArray pairs;
            for (int pair = 1; pair <= 16; ++pair)
                pairs.add (juce::String (pair));
            return pairs;
        }
        case 200:
        case 201:
            return divisions;
        default:
            // An empty list marks a code without a list, matching comboField's null.
            return {};
    }
}

int32_t MInstrumentSettings::*ControlCodes::effectSwitch (int code)
{
    // Button codes are read apart from combo codes, so 200 and 201 mean different fields here than
    // in comboField.
    switch (code)
    {
        case 200:
            return &S::distortionEnable;
        case 201:
            return &S::delayEnable;
        case 202:
            return &S::chorusEnable;
        case 203:
            return &S::reverbEnable;
        case 204:
            return &S::cabinetEnable;
        default:
            return nullptr;
    }
}

int32_t MGroupSettings::*ControlCodes::groupSwitch (int code)
{
    switch (code)
    {
        case 100:
            return &G::releaseTrigger;
        case 101:
            return &G::disabled;
        default:
            return nullptr;
    }
}
