// CHLVGUI: the panel's controls set from the engine, whoever changed it (the controls
// themselves, host parameters, MIDI controllers, a restored state, a load). Every value is set
// without notification, so a refresh never writes back into the engine.

#include <cmath>
#include <mutex>

#include "CHLV.h"
#include "CHLVGUI.h"
#include "CPlayerGUI.h"
#include "ControlCodes.h"
#include "FieldAccess.h"
#include "RFader.h"
#include "TextFromOutside.h"

namespace
{
constexpr int kInstrumentNameLabel = 1;
constexpr int kCurrentGroupLabel = 2;
constexpr int kActiveGroupsLabel = 3;
constexpr int kActiveButton = 102;
// The knobs whose low values matter most (glide time, filter cutoff) get most of the travel.
constexpr double kLowEndSkew = 0.2;

double limitedPosition (double position)
{
    return std::isfinite (position) ? juce::jlimit (0.0, 1.0, position) : 0.0;
}
} // namespace

void CHLVGUI::refreshAllControls()
{
    if (playerPanel == nullptr)
        return;
    const std::unique_lock structure (processor->instrument.structureLock, std::try_to_lock);
    if (!structure.owns_lock())
    {
        refreshOwed = true;
        owe();
        return;
    }
    refreshOwed = false;
    refreshKnobsAndFaders();
    refreshCombos();
    refreshButtons();
    refreshInstrumentLabels();
    refreshGroupLabels();
}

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
        value = static_cast<double> (loadField (engine.settings.*(field->settingsInt)));
    }
    return limitedPosition (field->toPosition (value));
}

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
    const auto controllerPosition = [&engine] (int code)
    {
        return loadField (
                   engine.controllerValues[static_cast<size_t> (code - ControlCodes::kFirstController)]) /
               127.0;
    };

    for (auto* knob : playerPanel->knobs)
    {
        const int code = codeOf (*knob).value_or (-1);
        if (code == 1 || code == 10)
            knob->setSkewFactor (kLowEndSkew, false);
        if (ControlCodes::isController (code))
        {
            knob->setValue (controllerPosition (code), juce::dontSendNotification);
            continue;
        }
        knob->setValue (getControlProportion (getFirstListedGroup (groupListOf (*knob)), code),
                        juce::dontSendNotification);
        const double returnValue = getControlDefault (code);
        knob->setDoubleClickReturnValue (returnValue >= 0.0, std::max (returnValue, 0.0));
    }

    for (auto* fader : playerPanel->faders)
    {
        const int code = codeOf (*fader).value_or (-1);
        // Faders on controllers follow the controller, as knobs do.
        const double position = ControlCodes::isController (code)
                                    ? controllerPosition (code)
                                    : getControlProportion (getFirstListedGroup (groupListOf (*fader)), code);
        const auto p = static_cast<float> (limitedPosition (position));
        if (p != fader->getValue())
            fader->setValue (p, false, false);
    }
}

void CHLVGUI::refreshCombos()
{
    for (auto* comboBox : playerPanel->comboBoxes)
    {
        const auto code = codeOf (*comboBox);
        const auto* field = code ? ControlCodes::comboField (*code) : nullptr;
        if (field == nullptr)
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
        if (index >= 0 && index < comboBox->getNumItems())
            comboBox->setSelectedItemIndex (index, juce::dontSendNotification);
        else
            comboBox->setSelectedId (0, juce::dontSendNotification);
    }
}

void CHLVGUI::refreshButtons()
{
    MInstrument& engine = processor->instrument;
    for (auto* button : playerPanel->buttons)
    {
        const auto code = codeOf (*button);
        if (!code)
            continue;
        if (const auto effect = ControlCodes::effectSwitch (*code))
        {
            button->setToggleState (loadField (engine.settings.*effect) != 0, juce::dontSendNotification);
            continue;
        }
        const auto groupField = ControlCodes::groupSwitch (*code);
        if (groupField == nullptr && *code != kActiveButton)
            continue;
        MGroup* group = getFirstListedGroup (groupListOf (*button));
        if (group == nullptr)
            continue;
        const bool on = groupField != nullptr
                            ? loadField (group->settings.*groupField) != 0
                            : std::find (engine.activeGroups.begin(), engine.activeGroups.end(), group) !=
                                  engine.activeGroups.end();
        button->setToggleState (on, juce::dontSendNotification);
    }
}

void CHLVGUI::refreshInstrumentLabels()
{
    const std::string& name = processor->instrument.name;
    for (auto* label : playerPanel->labels)
        if (codeOf (*label) == kInstrumentNameLabel)
            label->setText (latin1Text (name.data(), name.size()), juce::dontSendNotification);
}

void CHLVGUI::refreshGroupLabels()
{
    MInstrument& engine = processor->instrument;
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
                storeField (engine.currentGroup, engine.groups.front().get());
            }
            if (const MGroup* group = engine.currentGroup)
                label->setText (latin1Text (group->name.data(), group->name.size()),
                                juce::dontSendNotification);
        }
        else if (code == kActiveGroupsLabel)
        {
            juce::String names;
            for (const auto& group : engine.groups)
                if (std::find (engine.activeGroups.begin(), engine.activeGroups.end(), group.get()) !=
                    engine.activeGroups.end())
                    names << textFromOutside (group->name) << " ";
            label->setText (names, juce::dontSendNotification);
        }
    }
}
