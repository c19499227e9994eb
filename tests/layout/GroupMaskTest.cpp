/*
 * Checks that GroupMask::parse reads a text as a base-10 number and returns one flag per group,
 * where flag i is bit i of that number and the group count sets how many low bits are kept. The
 * local reference builds the same vector straight from juce::BigInteger, and `only` builds a
 * vector with just the listed groups set. Fixed cases check both sources. Random texts from a
 * small alphabet and a million-digit text then compare parse against the reference or against
 * known bit patterns.
 */
#include "GroupMask.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
// The framework's reading: the big integer parsed in base 10, its bits below the count.
std::vector<bool> reference (const juce::String& text, int numGroups)
{
    // parseString in base 10 gives the value the framework sees; indexing the BigInteger then
    // reads single bits, with bit 0 the lowest.
    juce::BigInteger number;
    number.parseString (text, 10);
    std::vector<bool> bits;
    // For a count of zero or less the loop never runs and the result is empty, but the tests only
    // call this with positive counts.
    for (int i = 0; i < numGroups; ++i)
        bits.push_back (number[i]);
    return bits;
}

std::vector<bool> only (std::initializer_list<int> groups, int numGroups)
{
    // Every listed group must lie in [0, numGroups), since the index is used without a check.
    std::vector<bool> bits (size_t (numGroups), false);
    for (const int g : groups)
        bits[size_t (g)] = true;
    return bits;
}
} // namespace

TEST (GroupMaskTest, SmallTexts)
{
    struct Case
    {
        juce::String text;
        int numGroups;
        std::vector<bool> selected;
    };
    // Worked bits: "5" is binary 101, so groups 0 and 2; "6" is 110, so only group 1 of two;
    // "18446744073709551617" is 2^64 + 1, so bit 0 plus bit 64, which sits in a second 64-bit
    // word.
    const Case cases[] = {
        {"", 3, only ({}, 3)},
        {"0", 3, only ({}, 3)},
        {"5", 3, only ({0, 2}, 3)},
        {"6", 2, only ({1}, 2)},
        {"4", 2, only ({}, 2)},                                                // bit 2 is beyond two groups
        {"-5", 3, only ({0, 2}, 3)},                                           // the sign marks nothing
        {" 1 0", 4, only ({1, 3}, 4)},                                         // blanks are passed over: 10
        {"a1b2", 4, only ({2, 3}, 4)},                                         // letters too: 12
        {"0x10", 4, only ({1, 3}, 4)},                                         // "010"
        {juce::String (juce::CharPointer_UTF8 ("\xd9\xa3")), 4, only ({}, 4)}, // an Arabic 3 is no digit
        {"34359738368", 40, only ({35}, 40)},                                  // 2^35
        {"1133871366144", 40, only ({35}, 40)},                                // 2^40 + 2^35: bit 40 dropped
        {"18446744073709551617", 65, only ({0, 64}, 65)},                      // 2^64 + 1 across words
        {"7", 0, {}},
        {"7", -3, {}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (GroupMask::parse (c.text, c.numGroups), c.selected) << c.text << " of " << c.numGroups;
        // Zero and negative counts have no BigInteger reading to compare with, so they are checked
        // only against the empty vector.
        if (c.numGroups > 0)
        {
            EXPECT_EQ (GroupMask::parse (c.text, c.numGroups), reference (c.text, c.numGroups)) << c.text;
        }
    }
}

TEST (GroupMaskTest, EqualsTheFrameworksBigIntegerForRandomTexts)
{
    std::mt19937 random (17);
    // The repeated 0s and 9s make digits more likely than the other characters; subtracting one
    // from sizeof keeps the terminating NUL out of the draws.
    const char alphabet[] = "0123456789000999 -+x.\t";
    for (int i = 0; i < 3'000; ++i)
    {
        std::string text;
        for (size_t n = random() % 120; n > 0; --n)
            text += alphabet[random() % (sizeof (alphabet) - 1)];
        // Counts run from 1 to 200, so random texts are checked across several 64-bit words.
        const int numGroups = 1 + int (random() % 200);
        ASSERT_EQ (GroupMask::parse (text, numGroups), reference (text, numGroups))
            << "\"" << text << "\" of " << numGroups;
    }
}

TEST (GroupMaskTest, AMillionDigits)
{
    // 10^999,999 + 2^35: 10^k is a multiple of 2^k, so only 2^35 remains below 2^40, and
    // below 2^200 as well.
    const std::string twoTo35 = "34359738368";
    // The 11 digits of 2^35 replace the last 11 zeros, giving exactly 10^999,999 + 2^35 in a
    // million characters.
    const std::string text = "1" + std::string (999'999 - twoTo35.size(), '0') + twoTo35;
    ASSERT_EQ (text.size(), 1'000'000u);
    EXPECT_EQ (GroupMask::parse (text, 40), only ({35}, 40));
    EXPECT_EQ (GroupMask::parse (text, 200), only ({35}, 200));

    // 10^999,999 - 1 (all nines) = -1 modulo 2^g: every group.
    EXPECT_EQ (GroupMask::parse (std::string (999'999, '9'), 130), std::vector<bool> (130, true));
}
