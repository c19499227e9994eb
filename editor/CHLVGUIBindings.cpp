// CHLVGUI: what the panel's controls do to the engine when the user moves or clicks them.
//
// Codes that write only the settings record take no lock (single fields, then the same
// derivation the host's parameters run). Group codes need the engine's structure lock for
// their group list, and what changes the active groups also needs the processor's callback
// lock; when either is busy the write is owed to timer 3 (the latest value per control).

#include <algorithm>
#include <cmath>
#include <mutex>

#include "CHLV.h"
#include "CHLVGUI.h"
#include "CPlayerGUI.h"
#include "ControlCodes.h"
#include "FieldAccess.h"
#include "RFader.h"
#include "WebAddress.h"

namespace
{
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kController = 0xb0;
constexpr uint8_t kNoteButtonVelocity = 100;

enum ButtonAction
{
    instrumentMenu = 1,
    groupMenu = 2,
    openFile = 3,
    previousInstrument = 4,
    nextInstrument = 5,
    previousGroup = 6,
    nextGroup = 7,
    panic = 9,
    toggleNote = 10,
    website = 11,
    groupActive = 102
};

// Toward zero, and within the field's range: a value no int32 holds has no defined conversion.
int32_t truncatedInt (double value)
{
    return static_cast<int32_t> (juce::jlimit (double (INT32_MIN), double (INT32_MAX), value));
}

bool isGroupKnobCode (int code)
{
    const auto* field = ControlCodes::knobField (code);
    return field != nullptr && field->groupFloat != nullptr;
}

bool isGroupComboCode (int code)
{
    const auto* field = ControlCodes::comboField (code);
    return field != nullptr && field->group != nullptr;
}

bool isGroupButtonCode (int code)
{
    return ControlCodes::groupSwitch (code) != nullptr || code == groupActive;
}
} // namespace

std::optional<int> CHLVGUI::codeOf (const juce::Component& control)
{
    const juce::var& code = control.getProperties()["2"];
    if (!code.isInt() && !code.isInt64())
        return std::nullopt;
    return static_cast<int> (code);
}

juce::String CHLVGUI::groupListOf (const juce::Component& control)
{
    const auto* list = control.getProperties().getVarPointer ("9");
    return list != nullptr ? list->toString() : juce::String();
}

//==================================================================================================
void CHLVGUI::sliderValueChanged (juce::Slider* slider)
{
    controlMoved (*slider, slider->getValue());
}

void CHLVGUI::faderValueChanged (RFader* fader, bool)
{
    controlMoved (*fader, static_cast<double> (fader->getValue()));
}

void CHLVGUI::controlMoved (juce::Component& control, double x)
{
    const auto code = codeOf (control);
    if (!code)
        return;
    if (!isGroupKnobCode (*code))
    {
        applyControlValue ({}, *code, x);
        return;
    }
    const std::unique_lock structure (processor->instrument.structureLock, std::try_to_lock);
    if (!structure.owns_lock())
    {
        oweGroupWrite (control, x);
        return;
    }
    forgetOwedWrite (control);
    applyControlValue (parseGroupList (groupListOf (control)), *code, x);
}

void CHLVGUI::applyControlValue (const std::vector<MGroup*>& groups, const juce::var& codeValue, double x)
{
    if (!(codeValue.isInt() || codeValue.isInt64()) || !std::isfinite (x))
        return;
    const int code = static_cast<int> (codeValue);
    MInstrument& engine = processor->instrument;

    if (code == ControlCodes::kPitchBend)
    {
        // The audio thread sets the bend and its pitch target together, as for an incoming bend.
        engine.requestPitchBend (static_cast<float> ((x - 0.5) * 2.0));
        return;
    }
    if (ControlCodes::isController (code))
    {
        const auto value = static_cast<uint8_t> (juce::jlimit (0L, 127L, std::lround (x * 127.0)));
        engine.queueMidiEvent (kController, 0, static_cast<uint8_t> (code - ControlCodes::kFirstController),
                               value, -1);
        return;
    }

    const auto* field = ControlCodes::knobField (code);
    if (field == nullptr)
        return;
    const double value = field->fromPosition (x);
    if (field->groupFloat != nullptr)
    {
        for (auto* group : groups)
        {
            storeField (group->settings.*(field->groupFloat), static_cast<float> (value));
            if (field->then == ControlCodes::Then::update)
                group->update();
        }
        return;
    }
    if (field->settingsFloat != nullptr)
        storeField (engine.settings.*(field->settingsFloat), static_cast<float> (value));
    else
        storeField (engine.settings.*(field->settingsInt), truncatedInt (value));
    if (field->then == ControlCodes::Then::apply)
        engine.applySettings();
}

//==================================================================================================
void CHLVGUI::comboBoxChanged (juce::ComboBox* comboBox)
{
    const int index = comboBox->getSelectedItemIndex();
    // A refresh may have cleared the selection before the framework delivered the pick.
    if (index < 0)
        return;
    const auto code = codeOf (*comboBox);
    if (!code)
        return;
    if (!isGroupComboCode (*code))
    {
        applyComboIndex ({}, *code, index);
        return;
    }
    const std::unique_lock structure (processor->instrument.structureLock, std::try_to_lock);
    if (!structure.owns_lock())
    {
        oweGroupWrite (*comboBox, index);
        return;
    }
    forgetOwedWrite (*comboBox);
    applyComboIndex (parseGroupList (groupListOf (*comboBox)), *code, index);
}

void CHLVGUI::applyComboIndex (const std::vector<MGroup*>& groups, int code, int index)
{
    const auto* field = ControlCodes::comboField (code);
    if (field == nullptr)
        return;
    MInstrument& engine = processor->instrument;
    if (field->group != nullptr)
    {
        // Sixteen output pairs: a longer list never names a pair that does not exist.
        const int32_t value = field->group == &MGroupSettings::outputPair ? std::min (index, 15) : index;
        for (auto* group : groups)
            storeField (group->settings.*(field->group), value);
        return;
    }
    storeField (engine.settings.*(field->settings), static_cast<int32_t> (index));
    if (field->then == ControlCodes::Then::apply)
        engine.applySettings();
}

//==================================================================================================
void CHLVGUI::buttonClicked (juce::Button* button)
{
    const auto code = codeOf (*button);
    if (!code)
        return;
    // A button that does not toggle reads as off, whatever a refresh showed on it.
    const bool on = button->isToggleable() && button->getToggleState();
    MInstrument& engine = processor->instrument;

    switch (*code)
    {
        case instrumentMenu:
            showInstrumentMenu (button);
            break;
        case groupMenu:
            showGroupMenu (button);
            break;
        case openFile:
            chooseInstrumentFile();
            break;
        case previousInstrument:
            processor->loadInstrument (processor->getCurrentProgramIndex() - 1, {}, {}, false);
            break;
        case nextInstrument:
            processor->loadInstrument (processor->getCurrentProgramIndex() + 1, {}, {}, false);
            break;
        case previousGroup:
            soloStep (-1);
            break;
        case nextGroup:
            soloStep (1);
            break;
        case panic:
            engine.requestReleaseAllVoices (true);
            break;
        case toggleNote:
            if (button->getClickingTogglesState())
                if (const int note = noteOf (*button); note > 0)
                    engine.queueMidiEvent (on ? kNoteOn : kNoteOff, 0, static_cast<uint8_t> (note),
                                           on ? kNoteButtonVelocity : 0, -1);
            break;
        case website:
            openWebAddress (playerPanel->website);
            break;
        default:
            if (isGroupButtonCode (*code))
                applyGroupButton (*button, *code, on);
            break;
    }

    if (const auto effect = ControlCodes::effectSwitch (*code); effect != nullptr && button->isToggleable())
    {
        storeField (engine.settings.*effect, static_cast<int32_t> (on ? 1 : 0));
        engine.applySettings();
    }
}

void CHLVGUI::applyGroupButton (juce::Button& button, int code, bool on)
{
    MInstrument& engine = processor->instrument;
    const std::unique_lock structure (engine.structureLock, std::try_to_lock);
    if (!structure.owns_lock())
    {
        oweGroupWrite (button, on ? 1.0 : 0.0);
        return;
    }
    const auto groups = parseGroupList (groupListOf (button));
    if (const auto field = ControlCodes::groupSwitch (code))
    {
        forgetOwedWrite (button);
        for (auto* group : groups)
            storeField (group->settings.*field, static_cast<int32_t> (on ? 1 : 0));
        return;
    }
    // The audio thread selects among the active groups while it renders.
    const juce::ScopedTryLock block (processor->getCallbackLock());
    if (!block.isLocked())
    {
        oweGroupWrite (button, on ? 1.0 : 0.0);
        return;
    }
    forgetOwedWrite (button);
    for (auto* group : groups)
    {
        if (on)
            engine.activateGroup (group);
        else
            engine.deactivateGroup (group);
    }
}

int CHLVGUI::noteOf (const juce::Component& button)
{
    const juce::var& note = button.getProperties()["10"];
    const int n = note.isInt() || note.isInt64() ? static_cast<int> (note) : 0;
    return n >= 1 && n <= 127 ? n : 0;
}

//==================================================================================================
void CHLVGUI::buttonStateChanged (juce::Button* button)
{
    const auto code = codeOf (*button);
    const int note = noteOf (*button);
    if (!code || *code != ControlCodes::kNoteButton || note == 0 || button->getClickingTogglesState() ||
        button->getName() == "reflecting")
        return;

    auto& properties = button->getProperties();
    if (button->getState() == juce::Button::buttonDown)
    {
        // Only a pointer holding the button plays it. The framework also shows a click that
        // ended before the button was painted pressed as a short press after the release; that
        // flash is no second note.
        if (!button->isMouseButtonDown() || static_cast<bool> (properties["wasDown"]))
            return;
        sendNoteButtonNote (note, true);
        properties.set ("wasDown", true);
    }
    else if (static_cast<bool> (properties["wasDown"]))
    {
        sendNoteButtonNote (note, false);
        properties.set ("wasDown", false);
    }
}

void CHLVGUI::sendNoteButtonNote (int note, bool on)
{
    processor->instrument.queueMidiEvent (on ? kNoteOn : kNoteOff, 0, static_cast<uint8_t> (note),
                                          on ? kNoteButtonVelocity : 0, -1);
    const auto message = on ? juce::MidiMessage::noteOn (1, note, kNoteButtonVelocity)
                            : juce::MidiMessage::noteOff (1, note, uint8_t (0));
    if (!playerPanel->keyboards.isEmpty())
    {
        // Shown on the keyboards through the state's own locking calls.
        feedKeyboardState (
            [on, note] (juce::MidiKeyboardState& keys)
            {
                if (on)
                    keys.noteOn (1, note, kNoteButtonVelocity / 127.0f);
                else
                    keys.noteOff (1, note, 0.0f);
            });
    }
    postNoteButtonMessage (message);
}

void CHLVGUI::releaseHeldNoteButtons()
{
    if (playerPanel == nullptr)
        return;
    for (auto* button : playerPanel->buttons)
    {
        auto* wasDown = button->getProperties().getVarPointer ("wasDown");
        if (wasDown == nullptr || !static_cast<bool> (*wasDown))
            continue;
        *wasDown = false;
        // The keyboard state outlives the panel: its key is released too.
        if (const int note = noteOf (*button); note > 0)
            sendNoteButtonNote (note, false);
    }
}

//==================================================================================================
void CHLVGUI::oweGroupWrite (juce::Component& control, double value)
{
    for (auto& owed : owedGroupWrites)
    {
        if (owed.control == &control)
        {
            owed.value = value;
            owe();
            return;
        }
    }
    owedGroupWrites.push_back ({&control, value});
    owe();
}

bool CHLVGUI::hasOwedWrite (const juce::Component& control) const
{
    return std::any_of (owedGroupWrites.begin(), owedGroupWrites.end(),
                        [&control] (const OwedGroupWrite& owed) { return owed.control == &control; });
}

// A write that lands now is newer than one the control still owes: that one must not follow it.
void CHLVGUI::forgetOwedWrite (const juce::Component& control)
{
    owedGroupWrites.erase (std::remove_if (owedGroupWrites.begin(), owedGroupWrites.end(),
                                           [&control] (const OwedGroupWrite& owed)
                                           { return owed.control == &control; }),
                           owedGroupWrites.end());
}

void CHLVGUI::runOwedGroupWrites()
{
    auto writes = std::exchange (owedGroupWrites, {});
    for (const auto& owed : writes)
    {
        juce::Component* control = owed.control.getComponent();
        if (control == nullptr)
            continue;
        const auto code = codeOf (*control);
        if (!code)
            continue;
        if (auto* comboBox = dynamic_cast<juce::ComboBox*> (control))
        {
            const std::unique_lock structure (processor->instrument.structureLock, std::try_to_lock);
            if (!structure.owns_lock())
                oweGroupWrite (*comboBox, owed.value);
            else
                applyComboIndex (parseGroupList (groupListOf (*comboBox)), *code,
                                 static_cast<int> (owed.value));
        }
        else if (auto* button = dynamic_cast<juce::Button*> (control))
        {
            applyGroupButton (*button, *code, owed.value != 0.0);
        }
        else
        {
            controlMoved (*control, owed.value);
        }
    }
}

void CHLVGUI::soloStep (int step)
{
    MInstrument& engine = processor->instrument;
    // Steps wait behind a solo still owed, and add up while the structure is busy: two clicks
    // on "next" move two groups, as they would have at once.
    if (owedSolo < 0 && owedSoloStep == 0)
    {
        const std::unique_lock structure (engine.structureLock, std::try_to_lock);
        if (structure.owns_lock())
        {
            // One group at a time, stopping at either end of the list (no wrap).
            const int from = engine.getCurrentGroupIndex();
            const int unit = step > 0 ? 1 : -1;
            int to = from;
            for (int taken = 0; taken != step && engine.getGroup (to + unit) != nullptr; taken += unit)
                to += unit;
            if (to != from)
                soloGroup (to);
            return;
        }
    }
    owedSoloStep += step;
    owe();
}

void CHLVGUI::openWebAddress (const juce::String& address)
{
    if (address.isNotEmpty())
        webLauncher (address);
}
