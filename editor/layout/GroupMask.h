#pragma once

#include <vector>

#include <juce_core/juce_core.h>

// A control's group list: decimal text read as a number of any size, bit i selecting group i.
// Only the bits below the group count matter, so the digits are reduced modulo 2^groups as
// they are read (m = m * 10 + d), in one pass and without a big integer: a million digits
// cost a million small steps. The result equals the framework's juce::BigInteger parsed in
// base 10 (parseString) with the bits at or above `numGroups` dropped, for any text.
//
// Any thread; no GUI.
class GroupMask
{
public:
    // One flag per group index 0 .. numGroups - 1.
    static std::vector<bool> parse (const juce::String& text, int numGroups);
};
