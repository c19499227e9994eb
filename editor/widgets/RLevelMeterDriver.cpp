/*
 * Keeps the single driver and the list of meters it decays, starting its timer with the first
 * registered meter and stopping it with the last.
 */
#include "RLevelMeterDriver.h"

#include "RLevelMeter.h"

namespace
{
RLevelMeterDriver* instance = nullptr;
} // namespace

RLevelMeterDriver* RLevelMeterDriver::getInstance()
{
    if (instance == nullptr)
        instance = new RLevelMeterDriver();
    return instance;
}

RLevelMeterDriver* RLevelMeterDriver::getInstanceWithoutCreating() noexcept
{
    return instance;
}

RLevelMeterDriver::~RLevelMeterDriver()
{
    stopTimer();
    meters.clear();
    // Clearing the pointer makes getInstanceWithoutCreating return null once the framework has
    // deleted the driver.
    if (instance == this)
        instance = nullptr;
}

void RLevelMeterDriver::addMeter (RLevelMeter* meter)
{
    // The list is checked before adding, so only the first meter starts the timer.
    if (meters.isEmpty())
        startTimer (tickMs);
    meters.add (meter);
}

void RLevelMeterDriver::removeMeter (RLevelMeter* meter)
{
    meters.removeAllInstancesOf (meter);
    if (meters.isEmpty())
        stopTimer();
}

int RLevelMeterDriver::getNumMeters() const
{
    return meters.size();
}

void RLevelMeterDriver::timerCallback()
{
    // The count is read before every step (each access holds the list's lock on its own).
    for (int i = 0; i < meters.size(); ++i)
        if (auto* meter = meters[i])
            meter->decay();
}
