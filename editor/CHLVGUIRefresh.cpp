// CHLVGUI: the panel's controls set from the engine, whoever changed it (the controls
// themselves, host parameters, MIDI controllers, a restored state, a load). Every value is set
// without notification, so a refresh never writes back into the engine.

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "CHLV.h"
#include "CHLVGUI.h"
#include "CPlayerGUI.h"
#include "ControlCodes.h"
#include "FieldAccess.h"
#include "RFader.h"
#include "TextFromOutside.h"

namespace
{
// Copies the engine's state into the panel's knobs, faders, combo boxes, buttons and labels.
// refreshAllControls is the entry point. It gives up and marks a refresh owed when the panel is
// not live or the instrument's structure lock is taken. Otherwise it holds that lock and runs the
// knob-and-fader, combo, button, instrument-label and group-label passes in that order. Each pass
// skips a control that still has a write owed, and group-bound controls read the first group in
// their group list. The active-group list is read at most once per pass, and only while the audio
// callback lock is free.
constexpr int kInstrumentNameLabel = 1;
constexpr int kCurrentGroupLabel = 2;
constexpr int kActiveGroupsLabel = 3;
constexpr int kActiveButton = 102;
// The knobs whose low values matter most (glide time, filter cutoff) get most of the travel.
constexpr double kLowEndSkew = 0.2;

// Within the controls' range; a value that is no number shows as 0.
double limitedPosition (double position)
{
    // The NaN test comes first because jlimit alone would pass a NaN through, since every
    // comparison with it is false. For example, 1.7 becomes 1.0, -0.2 becomes 0.0, and NaN becomes
    // 0.0.
    return std::isnan (position) ? 0.0 : juce::jlimit (0.0, 1.0, position);
}

// The active groups, copied between two blocks (the audio thread's group selection changes the
// list while it renders); none while a block renders.
std::optional<std::vector<MGroup*>> activeGroupsBetweenBlocks (CHLV& processor)
{
    std::vector<MGroup*> copy;
    // Room for every group first: the copy made under the lock allocates nothing.
    copy.reserve (processor.instrument.groups.size());
    // This is a try-lock, so the message thread never waits for a block to finish rendering. A
    // failed try returns nullopt, and the caller owes the refresh.
    const juce::ScopedTryLock block (processor.getCallbackLock());
    if (!block.isLocked())
        return std::nullopt;
    copy = processor.instrument.activeGroups;
    return copy;
}

bool isListed (const std::vector<MGroup*>& groups, const MGroup* group)
{
    return std::find (groups.begin(), groups.end(), group) != groups.end();
}
} // namespace

void CHLVGUI::refreshAllControls()
{
    // With no panel built there is nothing to set, and no refresh is owed.
    if (playerPanel == nullptr)
        return;
    if (!isPanelLive())
    {
        // refreshOwed and owe() together record that another pass must run. Both are set on each
        // path that gives up, here and in the button and group-label passes.
        refreshOwed = true;
        owe();
        return;
    }
    // try_to_lock keeps the message thread from stalling behind a load. The passes below read
    // groups and names that the structure lock keeps from being replaced.
    const std::unique_lock structure (processor->instrument.structureLock, std::try_to_lock);
    if (!structure.owns_lock())
    {
        refreshOwed = true;
        owe();
        return;
    }
    // This is cleared before the passes, so a pass that fails to get the callback lock sets it
    // again.
    refreshOwed = false;
    refreshKnobsAndFaders();
    refreshCombos();
    refreshButtons();
    refreshInstrumentLabels();
    refreshGroupLabels();
}

// Maps a control code to a 0..1 position. Pitch bend is scaled by bend × 0.5 + 0.5, so -1 gives 0,
// 0 gives 0.5 and 1 gives 1. Other codes go through knobField: a per-group float needs a group
// (none gives 0); otherwise an instrument float or int setting is read. The field's toPosition
// converts the value, and the result is limited. A code with no field gives 0.
double CHLVGUI::getControlProportion (MGroup* group, int code) const
{
    MInstrument& engine = processor->instrument;
    if (code == ControlCodes::kPitchBend)
        return limitedPosition (loadField (engine.pitchBend) * 0.5 + 0.5);

    const auto* field = ControlCodes::knobField (code);
    if (field == nullptr)
        return 0.0;
    double value = 0.0;
    if (field->groupFloat != nullptr)
    {
        if (group == nullptr)
            return 0.0;
        value = loadField (group->settings.*(field->groupFloat));
    }
    else if (field->settingsFloat != nullptr)
    {
        value = loadField (engine.settings.*(field->settingsFloat));
    }
    else
    {
        // Int settings are widened so that toPosition takes one type.
        value = static_cast<double> (loadField (engine.settings.*(field->settingsInt)));
    }
    return limitedPosition (field->toPosition (value));
}

// A result of -1 means the control has no double-click value. Pitch bend returns to its centre
// position of 0.5.
double CHLVGUI::getControlDefault (int code)
{
    const auto* field = ControlCodes::knobField (code);
    if (field != nullptr)
        return field->doubleClick;
    return code == ControlCodes::kPitchBend ? 0.5 : -1.0;
}

void CHLVGUI::refreshKnobsAndFaders()
{
    MInstrument& engine = processor->instrument;
    // Controller values index controllerValues from kFirstController, and a stored 64 gives 64 /
    // 127 ≈ 0.504.
    const auto controllerPosition = [&engine] (int code)
    {
        return loadField (
                   engine.controllerValues[static_cast<size_t> (code - ControlCodes::kFirstController)]) /
               127.0;
    };

    for (auto* knob : playerPanel->knobs)
    {
        const int code = codeOf (*knob).value_or (-1);
        // The skew is set on every refresh, before the owed-write check, so a knob being edited
        // also gets it.
        if (code == 1 || code == 10)
            knob->setSkewFactor (kLowEndSkew, false);
        // A write still owed keeps the value the user gave it until it lands.
        if (hasOwedWrite (*knob))
            continue;
        // Controller knobs keep whatever double-click setting they already have.
        if (ControlCodes::isController (code))
        {
            knob->setValue (controllerPosition (code), juce::dontSendNotification);
            continue;
        }
        knob->setValue (getControlProportion (getFirstListedGroup (groupListOf (*knob)), code),
                        juce::dontSendNotification);
        const double returnValue = getControlDefault (code);
        // A default of -1 disables the double-click return and passes 0. A default of 0.3 enables
        // it with 0.3.
        knob->setDoubleClickReturnValue (returnValue >= 0.0, std::max (returnValue, 0.0));
    }

    for (auto* fader : playerPanel->faders)
    {
        if (hasOwedWrite (*fader))
            continue;
        const int code = codeOf (*fader).value_or (-1);
        // Faders on controllers follow the controller, as knobs do.
        const double position = ControlCodes::isController (code)
                                    ? controllerPosition (code)
                                    : getControlProportion (getFirstListedGroup (groupListOf (*fader)), code);
        const auto p = static_cast<float> (limitedPosition (position));
        // The fader is written only when the position differs from what it shows.
        if (p != fader->getValue())
            fader->setValue (p, false, false);
    }
}

// Selects the item whose index the engine stores. A group field whose control lists no group
// leaves the box unchanged.
void CHLVGUI::refreshCombos()
{
    for (auto* comboBox : playerPanel->comboBoxes)
    {
        const auto code = codeOf (*comboBox);
        const auto* field = code ? ControlCodes::comboField (*code) : nullptr;
        if (field == nullptr || hasOwedWrite (*comboBox))
            continue;
        int32_t index = 0;
        if (field->group != nullptr)
        {
            MGroup* group = getFirstListedGroup (groupListOf (*comboBox));
            if (group == nullptr)
                continue;
            index = loadField (group->settings.*(field->group));
        }
        else
        {
            index = loadField (processor->instrument.settings.*(field->settings));
        }
        // Items are numbered from 0 here. With 3 items, an index of 3 or -1 clears the selection
        // with id 0 instead of leaving a stale item shown.
        if (index >= 0 && index < comboBox->getNumItems())
            comboBox->setSelectedItemIndex (index, juce::dontSendNotification);
        else
            comboBox->setSelectedId (0, juce::dontSendNotification);
    }
}

// Effect switches read the instrument's settings, and group switches read the first listed group.
// The active button shows whether that group is in the active list.
void CHLVGUI::refreshButtons()
{
    MInstrument& engine = processor->instrument;
    std::optional<std::vector<MGroup*>> active;
    bool activeRead = false;
    for (auto* button : playerPanel->buttons)
    {
        const auto code = codeOf (*button);
        if (!code || hasOwedWrite (*button))
            continue;
        if (const auto effect = ControlCodes::effectSwitch (*code))
        {
            button->setToggleState (loadField (engine.settings.*effect) != 0, juce::dontSendNotification);
            continue;
        }
        const auto groupField = ControlCodes::groupSwitch (*code);
        // Other codes belong to no switch this pass sets.
        if (groupField == nullptr && *code != kActiveButton)
            continue;
        MGroup* group = getFirstListedGroup (groupListOf (*button));
        if (group == nullptr)
            continue;
        if (groupField != nullptr)
        {
            button->setToggleState (loadField (group->settings.*groupField) != 0, juce::dontSendNotification);
            continue;
        }
        // std::exchange returns the old flag and sets it, so the copy is tried once per pass. If
        // that try failed, each later active button also owes the refresh.
        if (!std::exchange (activeRead, true))
            active = activeGroupsBetweenBlocks (*processor);
        if (!active)
        {
            refreshOwed = true;
            owe();
            continue;
        }
        button->setToggleState (isListed (*active, group), juce::dontSendNotification);
    }
}

void CHLVGUI::refreshInstrumentLabels()
{
    const std::string& name = processor->instrument.name;
    for (auto* label : playerPanel->labels)
        if (codeOf (*label) == kInstrumentNameLabel)
            label->setText (latin1Text (name.data(), name.size()), juce::dontSendNotification);
}

// The current-group label shows the engine's current group; with no current group but at least one
// group, the first group is made current. The active-groups label lists the active groups' names.
void CHLVGUI::refreshGroupLabels()
{
    MInstrument& engine = processor->instrument;
    std::optional<std::vector<MGroup*>> active;
    bool activeRead = false;
    for (auto* label : playerPanel->labels)
    {
        const auto code = codeOf (*label);
        if (code == kCurrentGroupLabel)
        {
            if (engine.currentGroup == nullptr && engine.getNumGroups() > 0)
            {
                // The one engine write of a refresh; the audio thread reads the current group.
                const juce::ScopedTryLock block (processor->getCallbackLock());
                if (!block.isLocked())
                {
                    refreshOwed = true;
                    owe();
                    continue;
                }
                // The callback lock is held here, so the audio thread never reads the pointer
                // mid-change.
                storeField (engine.currentGroup, engine.groups.front().get());
            }
            // With no groups at all, the label keeps its old text.
            if (const MGroup* group = engine.currentGroup)
                label->setText (latin1Text (group->name.data(), group->name.size()),
                                juce::dontSendNotification);
        }
        else if (code == kActiveGroupsLabel)
        {
            if (!std::exchange (activeRead, true))
                active = activeGroupsBetweenBlocks (*processor);
            if (!active)
            {
                refreshOwed = true;
                owe();
                continue;
            }
            juce::String names;
            // Names follow the engine's group order, not the active list's order, and each is
            // followed by a space. Active groups "A" and "B" show "A B ".
            for (const auto& group : engine.groups)
                if (isListed (*active, group.get()))
                    names << textFromOutside (group->name) << " ";
            label->setText (names, juce::dontSendNotification);
        }
    }
}
