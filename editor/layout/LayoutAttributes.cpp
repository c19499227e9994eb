/*
 * Reads integers, numbers, text, flags and colours from layout XML attributes and clamps positions
 * and sizes. readInt and readNumber scan the text themselves, so long runs of digits or exponents
 * cannot overflow. The attribute helpers return the default when the attribute is missing;
 * numberAttribute also does so when the value is not finite.
 */
#include "LayoutAttributes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace
{
bool isDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

// The decimal exponent beyond which a double is 0 or infinite whatever its digits; the
// exponent read is held at it so that no count overflows.
constexpr int64_t kExponentBound = 100'000;
} // namespace

// Skips leading blanks and one sign, then reads digits up to the first non-digit; no digits gives
// 0. Example: "-99999999999" is held at 2^31 and returns INT_MIN, while "+3000000000" returns
// INT_MAX.
int LayoutAttributes::readInt (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative || *p == '+')
        ++p;

    // Past 2^31 the value is only held there: a longer run of digits changes nothing.
    constexpr int64_t beyond = int64_t (1) << 31;
    int64_t value = 0;
    for (; isDigit (*p); ++p)
        value = std::min (value * 10 + (*p - '0'), beyond);

    if (negative)
        return int (std::max (-value, int64_t (std::numeric_limits<int>::min())));
    return int (std::min (value, int64_t (std::numeric_limits<int>::max())));
}

int LayoutAttributes::intAttribute (const juce::XmlElement& element, const juce::String& name,
                                    int defaultValue)
{
    return element.hasAttribute (name) ? readInt (element.getStringAttribute (name)) : defaultValue;
}

bool LayoutAttributes::boolAttribute (const juce::XmlElement& element, const juce::String& name)
{
    return element.getBoolAttribute (name, false);
}

double LayoutAttributes::numberAttribute (const juce::XmlElement& element, const juce::String& name,
                                          double defaultValue)
{
    if (!element.hasAttribute (name))
        return defaultValue;
    const double value = readNumber (element.getStringAttribute (name));
    return std::isfinite (value) ? value : defaultValue;
}

// Example: for "0.00123e2", the leading zeros after the point take the exponent from -1 to -3 and
// the digits are "123". The written exponent moves it to -1, so the string "1.23e-1" parses to
// 0.123. For "12.5" the text becomes "1.25e1".
double LayoutAttributes::readNumber (const juce::String& text)
{
    // The framework's grammar (blanks, a sign, "nan", "inf", digits with one point, an
    // exponent), read here because its own reader overflows an int on a long exponent.
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative || *p == '+')
        ++p;

    const auto startsWithWord = [&p] (const char* word)
    {
        auto q = p;
        for (; *word != 0; ++word, ++q)
            if (juce::CharacterFunctions::toLowerCase (*q) != juce::juce_wchar (*word))
                return false;
        return true;
    };
    // The word is matched as a prefix after the sign, so "infinity" also reads as infinite;
    // numberAttribute then falls back to its default.
    if (startsWithWord ("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (startsWithWord ("inf"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    // The significant digits (at most kMaxDigits kept, the rest only move the exponent) as
    // d.ddd, and the power of ten of the first one.
    constexpr size_t kMaxDigits = 40;
    std::string digits;
    int64_t exponent = -1;
    bool anyDigit = false, point = false;
    for (;; ++p)
    {
        const auto c = *p;
        if (c == '.' && !point)
        {
            point = true;
            continue;
        }
        if (!isDigit (c))
            break;
        anyDigit = true;
        if (digits.empty() && c == '0')
        {
            if (point)
                exponent = std::max (exponent - 1, -kExponentBound);
            continue;
        }
        if (!point)
            exponent = std::min (exponent + 1, kExponentBound);
        if (digits.size() < kMaxDigits)
            digits += char (c);
    }
    // No digit at all, or only zeros, gives a zero that keeps the sign.
    if (!anyDigit || digits.empty())
        return negative ? -0.0 : 0.0;

    // An 'e' that is not followed by digits is ignored, leaving the mantissa unscaled.
    if (*p == 'e' || *p == 'E')
    {
        auto q = p + 1;
        const bool negativeExponent = *q == '-';
        if (negativeExponent || *q == '+')
            ++q;
        if (isDigit (*q))
        {
            int64_t written = 0;
            for (; isDigit (*q); ++q)
                written = std::min (written * 10 + (*q - '0'), kExponentBound);
            exponent = std::clamp (exponent + (negativeExponent ? -written : written), -kExponentBound,
                                   kExponentBound);
        }
    }

    std::string normal = negative ? "-" : "";
    normal += digits[0];
    if (digits.size() > 1)
        normal.append (1, '.').append (digits, 1);
    normal.append (1, 'e').append (std::to_string (exponent));
    double value = 0.0;
    const auto [end, error] = std::from_chars (normal.data(), normal.data() + normal.size(), value);
    juce::ignoreUnused (end);
    // from_chars reports overflow and underflow the same way; the exponent's sign decides between
    // infinity and zero.
    if (error == std::errc::result_out_of_range)
    {
        const double huge = std::numeric_limits<double>::infinity();
        return exponent > 0 ? (negative ? -huge : huge) : (negative ? -0.0 : 0.0);
    }
    return value;
}

juce::String LayoutAttributes::textAttribute (const juce::XmlElement& element, const juce::String& name,
                                              const juce::String& defaultValue)
{
    if (!element.hasAttribute (name))
        return defaultValue;
    // Present text is cut to at most kMaxTextCharacters characters.
    return element.getStringAttribute (name).substring (0, kMaxTextCharacters);
}

uint32_t LayoutAttributes::readColour (const juce::String& text)
{
    return uint32_t (text.getHexValue32());
}

int LayoutAttributes::limitRootSide (int value) noexcept
{
    return juce::jlimit (kMinRootSide, kMaxRootSide, value);
}

// Positions are clamped symmetrically to ±kMaxPosition.
int LayoutAttributes::limitPosition (int value) noexcept
{
    return juce::jlimit (-kMaxPosition, kMaxPosition, value);
}

int LayoutAttributes::limitSize (int value) noexcept
{
    // Sizes are clamped to 0 .. kMaxSize, so a negative size becomes 0.
    return juce::jlimit (0, kMaxSize, value);
}
