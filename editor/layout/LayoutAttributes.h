#pragma once

#include <cstdint>

#include <juce_core/juce_core.h>

// Readers of a layout element's attributes, hardened: numbers saturate instead of wrapping,
// texts are cut, and every value that places or sizes something is limited to what a screen
// and a repaint image can take. Attribute names are compared exactly (case matters).
//
// Any thread; no GUI.
class LayoutAttributes
{
public:
    static constexpr int kMinRootSide = 1, kMaxRootSide = 4096; // panel "width", "height"
    static constexpr int kMaxPosition = 8192;                   // "x", "y" within ±
    static constexpr int kMaxSize = 8192;                       // control sizes 0 ..
    static constexpr int kMaxTextCharacters = 16'384;           // "6", "8"
    static constexpr int kMaxControls = 4096;                   // later elements are skipped
    static constexpr double kDefaultFontHeight = 12.0;          // "7" absent or not finite

    // The plain text-to-integer reading (leading blanks, optional sign, leading decimal
    // digits; 0 when there are none), saturating at the int range instead of wrapping.
    static int readInt (const juce::String& text);
    // readInt of the attribute, or `defaultValue` when it is absent.
    static int intAttribute (const juce::XmlElement& element, const juce::String& name, int defaultValue);
    // True when the first character after leading blanks is 1, t, T, y or Y; false otherwise
    // or when absent.
    static bool boolAttribute (const juce::XmlElement& element, const juce::String& name);
    // The framework's decimal reading (blanks, sign, "nan", "inf", digits with a point, an
    // exponent; 0 when there are no digits), without its int overflow on long exponents:
    // numbers too large for a double are infinite, too small ones 0.
    static double readNumber (const juce::String& text);
    // readNumber of the attribute; `defaultValue` when absent or not finite.
    static double numberAttribute (const juce::XmlElement& element, const juce::String& name,
                                   double defaultValue);
    // The attribute's text cut at kMaxTextCharacters, or `defaultValue` when absent.
    static juce::String textAttribute (const juce::XmlElement& element, const juce::String& name,
                                       const juce::String& defaultValue = {});
    // The framework's 32-bit hexadecimal reading: characters that are not hex digits are
    // skipped, the last eight digits count.
    static uint32_t readColour (const juce::String& text);

    // Limits of placement and size.
    static int limitRootSide (int value) noexcept; // 1 .. 4096
    static int limitPosition (int value) noexcept; // -8192 .. 8192
    static int limitSize (int value) noexcept;     // 0 .. 8192
};
