/*
 * Tests the LayoutAttributes readers: integers that clamp to the int range instead of wrapping,
 * attributes looked up by exact case-sensitive name with a default, texts cut to
 * kMaxTextCharacters characters, numbers read as juce's getDoubleValue with non-finite values
 * replaced by the default, colours read as juce's getHexValue32, and limits for root side,
 * position and size. Where the framework's reading is well behaved, the expected value is computed
 * by juce itself on the same text. Overflow, non-finite and boundary inputs are pinned to fixed
 * values.
 */
#include "LayoutAttributes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <string>

namespace
{
using A = LayoutAttributes;

// Builds the long digit runs, such as a million zeros, used to push readers past any fixed-width
// type.
juce::String repeated (const char* piece, int times)
{
    return juce::String::repeatedString (piece, times);
}

// Returns null when the text is not well-formed XML, so callers assert on the result before using
// it.
std::unique_ptr<juce::XmlElement> element (const char* xml)
{
    return juce::parseXML (juce::String::fromUTF8 (xml));
}
} // namespace

TEST (LayoutAttributesTest, IntegersSaturateInsteadOfWrapping)
{
    struct Case
    {
        juce::String text;
        int value;
    };
    // These cases show that leading blanks are skipped and trailing non-digits end the number
    // ("12px" gives 12). A sign must touch the digits, so "- 5" and "--5" give 0. Any value past
    // either end clamps, from one step over up to a million digits.
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {"12", 12},
        {" \t\n 12px", 12},
        {"-5", -5},
        {"+7", 7},
        {"- 5", 0},
        {"--5", 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"4294967297", INT_MAX}, // the framework's reading wraps to 1
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"-4294967297", INT_MIN},
        {"99999999999999999999999999", INT_MAX},
        {"1" + repeated ("0", 1'000'000), INT_MAX},
        {"-" + repeated ("9", 1'000'000), INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ (A::readInt (c.text), c.value) << c.text.substring (0, 40);

    // Within the int range: the framework's own reading.
    std::mt19937 random (5);
    for (int i = 0; i < 10'000; ++i)
    {
        // The 32-bit draw cast to int covers negative and positive values alike. The blank in
        // front and the "x" behind check that skipping and stopping agree with getIntValue.
        const auto value = int (random());
        const juce::String text = juce::String (" ") + juce::String (value) + "x";
        EXPECT_EQ (A::readInt (text), text.getIntValue()) << text;
    }
}

TEST (LayoutAttributesTest, AttributesByExactNameWithDefaults)
{
    // "x" and "X" are two separate attributes, so lookups must match case exactly.
    const auto e = element ("<knob x=\"-12\" X=\"5\" w=\"\" on=\" yes\" off=\"no\" one=\"1\" t=\"True\" "
                            "s=\"  ab\xc3\xa9\"/>");
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (A::intAttribute (*e, "x", 99), -12);
    EXPECT_EQ (A::intAttribute (*e, "X", 99), 5);
    EXPECT_EQ (A::intAttribute (*e, "w", 99), 0);      // present but empty
    EXPECT_EQ (A::intAttribute (*e, "width", 50), 50); // absent

    // Going by these cases, "yes" with a leading blank, "1" and "True" count as true, while "no",
    // an empty value, a number such as -12 and an absent attribute count as false.
    for (const char* name : {"on", "one", "t"})
        EXPECT_TRUE (A::boolAttribute (*e, name)) << name;
    for (const char* name : {"off", "w", "x", "absent"})
        EXPECT_FALSE (A::boolAttribute (*e, name)) << name;

    // The leading blanks survive, so text values are returned without trimming.
    EXPECT_EQ (A::textAttribute (*e, "s"), juce::String (juce::CharPointer_UTF8 ("  ab\xc3\xa9")));
    EXPECT_EQ (A::textAttribute (*e, "absent", "<Sans-Serif>"), "<Sans-Serif>");
}

TEST (LayoutAttributesTest, TextsAreCutAtTheLimitInCharacters)
{
    // Two-byte characters: the cut counts characters, not bytes.
    const auto character = juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"));
    // The lengths cover empty, below the limit, exactly at it, one over and far over.
    for (const int length : {0, 100, A::kMaxTextCharacters, A::kMaxTextCharacters + 1, 1'000'000})
    {
        juce::XmlElement e ("label");
        e.setAttribute ("8", juce::String::repeatedString (character, length));
        const auto text = A::textAttribute (e, "8");
        // Each stored character takes two bytes, so a byte-based cut would give half the expected
        // length; containsOnly also rules out a character split in half.
        EXPECT_EQ (text.length(), std::min (length, A::kMaxTextCharacters)) << length;
        EXPECT_TRUE (text.containsOnly (character));
    }
}

TEST (LayoutAttributesTest, NumbersAsTheFrameworkReadsThemOrDefault)
{
    // Ordinary texts: the framework's own reading.
    for (const char* text : {"12", " 7.5", "-0.25", "+3", "1e3", "2.5E-2", ".5", "5.", "12px", "1.2.3", "0",
                             "", "abc", "-", "1e", "1e+", "0001.5000", "123456789012345678901234567890"})
        EXPECT_DOUBLE_EQ (A::readNumber (text), juce::String (text).getDoubleValue()) << text;

    std::mt19937 random (7);
    std::uniform_real_distribution<double> exponent (-30.0, 30.0);
    for (int i = 0; i < 2'000; ++i)
    {
        // Magnitudes run from 10^-30 to 10^30 with a random sign; juce::String (value, 12) writes
        // them with 12 decimals, so tiny values become long runs of zeros.
        const double value = std::pow (10.0, exponent (random)) * (random() % 2 == 0 ? 1 : -1);
        const auto text = juce::String (value, 12);
        EXPECT_DOUBLE_EQ (A::readNumber (text), text.getDoubleValue()) << text;
    }

    // Where the framework's reading overflows or goes wrong.
    EXPECT_TRUE (std::isnan (A::readNumber ("nan")));
    EXPECT_EQ (A::readNumber ("-Inf"), -HUGE_VAL);
    EXPECT_EQ (A::readNumber ("1e99999999999999"), HUGE_VAL);
    EXPECT_EQ (A::readNumber ("1e-99999999999999"), 0.0);
    EXPECT_EQ (A::readNumber ("1" + repeated ("0", 5'000)), HUGE_VAL);
    EXPECT_EQ (A::readNumber ("0." + repeated ("0", 5'000) + "1"), 0.0);
    EXPECT_EQ (A::readNumber ("1" + repeated ("0", 5'000) + "e-4990"), 1e10);
    EXPECT_EQ (A::readNumber ("1e400"), HUGE_VAL);

    // Not finite: the default.
    const auto e =
        element ("<label a=\"nan\" b=\"inf\" c=\"1e400\" d=\"-1e999999999999\" f=\"0\" g=\"24.5\"/>");
    // NaN, both infinities and an absent attribute fall back to the default, which here is
    // kDefaultFontHeight and is expected to be 12.
    for (const char* name : {"a", "b", "c", "d", "absent"})
        EXPECT_EQ (A::numberAttribute (*e, name, A::kDefaultFontHeight), 12.0) << name;
    // Zero is finite, so it is kept and not replaced by the default.
    EXPECT_EQ (A::numberAttribute (*e, "f", 12.0), 0.0);
    EXPECT_EQ (A::numberAttribute (*e, "g", 12.0), 24.5);
}

TEST (LayoutAttributesTest, ColoursAsTheFrameworksHexReading)
{
    struct Case
    {
        const char* text;
        uint32_t argb;
    };
    // Non-hex characters such as '#', 'x', blanks and 'g' are skipped, not treated as the end.
    // "ff0000" stays 0x00ff0000 with no alpha filled in. "0x123456789" has nine hex digits, so the
    // first one shifts out of 32 bits, leaving 0x23456789.
    const Case cases[] = {
        {"66dfc4c4", 0x66dfc4c4},
        {"FFFFFFFF", 0xffffffff},
        {"ff0000", 0x00ff0000},
        {"#7fdadadc", 0x7fdadadc},
        {"0x123456789", 0x23456789},
        {"ff ff", 0x0000ffff},
        {"zz", 0},
        {"", 0},
        {"g1h2", 0x12},
    };
    for (const auto& c : cases)
        EXPECT_EQ (A::readColour (c.text), c.argb) << c.text;

    std::mt19937 random (9);
    // The hex digits are mixed with non-hex letters, blanks, '#' and '-', so skipping must match
    // getHexValue32 character by character.
    const char alphabet[] = "0123456789abcdefABCDEFxyz #-";
    for (int i = 0; i < 2'000; ++i)
    {
        std::string text;
        for (size_t n = random() % 20; n > 0; --n)
            text += alphabet[random() % (sizeof (alphabet) - 1)];
        EXPECT_EQ (A::readColour (text), uint32_t (juce::String (text).getHexValue32())) << text;
    }
}

TEST (LayoutAttributesTest, PlacementLimits)
{
    struct Case
    {
        int value, root, position, size;
    };
    // In these cases the root side stays within [1, 4096], the position within [-8192, 8192] and
    // the size within [0, 8192]. For example 4097 becomes 4096 as a root side but stays 4097 as a
    // position or size, and 8193 becomes 8192.
    const Case cases[] = {
        {INT_MIN, 1, -8192, 0},
        {-9000, 1, -8192, 0},
        {-1, 1, -1, 0},
        {0, 1, 0, 0},
        {1, 1, 1, 1},
        {593, 593, 593, 593},
        {4096, 4096, 4096, 4096},
        {4097, 4096, 4097, 4097},
        {8193, 4096, 8192, 8192},
        {INT_MAX, 4096, 8192, 8192},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (A::limitRootSide (c.value), c.root) << c.value;
        EXPECT_EQ (A::limitPosition (c.value), c.position) << c.value;
        EXPECT_EQ (A::limitSize (c.value), c.size) << c.value;
    }
    // A 10^9 root reads as INT_MAX, then 4096.
    EXPECT_EQ (A::limitRootSide (A::readInt ("1000000000000")), 4096);
}
