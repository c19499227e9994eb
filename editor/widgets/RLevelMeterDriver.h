#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class RLevelMeter;

// The one timer that lets every level meter fall by 1 dB per 50 ms tick (20 dB per second).
// It runs exactly while at least one meter is registered; meters register for their whole
// life. Created on first use, deleted at the framework's shutdown. Message thread only; the
// list's own lock guards each single access.
class RLevelMeterDriver : public juce::Timer, public juce::DeletedAtShutdown
{
public:
    static constexpr int tickMs = 50;

    static RLevelMeterDriver* getInstance();
    // Null when none exists (before the first meter, after shutdown).
    static RLevelMeterDriver* getInstanceWithoutCreating() noexcept;

    // Appends a meter; the first one starts the timer.
    void addMeter (RLevelMeter* meter);
    // Removes every entry of the meter; the last one stops the timer.
    void removeMeter (RLevelMeter* meter);
    int getNumMeters() const;

    // One tick: every registered meter decays once. Public so that tests tick by hand.
    void timerCallback() override;

    ~RLevelMeterDriver() override;

private:
    RLevelMeterDriver() = default;

    juce::Array<RLevelMeter*, juce::CriticalSection> meters;

    JUCE_DECLARE_NON_COPYABLE (RLevelMeterDriver)
};
