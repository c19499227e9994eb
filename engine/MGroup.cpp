#include "MGroup.h"

#include <cstring>

MGroup::MGroup (std::string groupName) : settings (newSettings()), name (std::move (groupName))
{
}

MGroupSettings MGroup::newSettings()
{
    MGroupSettings s;
    std::memset (&s, 0, sizeof (s));
    s.controllerNumber = 1;
    s.attack = 1.0f;
    s.decay = 1.0f;
    s.sustain = 1.0f;
    s.release = 1.0f;
    s.keyHigh = 127;
    s.velocityHigh = 127;
    return s;
}

void MGroup::update()
{
    // The zones' coefficients are derived here once groups hold zones.
}
