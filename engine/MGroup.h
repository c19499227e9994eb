#pragma once

#include <string>

#include "MGroupSettings.h"

class MInstrument;

// A set of zones that answer notes together under one group record.
class MGroup
{
public:
    explicit MGroup (std::string groupName);

    // The record of a group made by MInstrument::addGroup: all zero but an open key and
    // velocity range, controller 1 and envelope scales of 1.
    static MGroupSettings newSettings();

    // Any thread that changed the record or the sample rate: re-derives the zones' working
    // values. Derivations of one group never overlap (see MInstrument::applySettings).
    void update();

    MGroupSettings settings;
    std::string name;
    int32_t lastPick = 0;
    int32_t stackIndex = 0;
};
