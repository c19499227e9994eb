/*
 * Turns outside byte strings into juce::String values. textFromOutside decodes the bytes before
 * the first NUL as UTF-8 only when both the strict validator here and the framework's own check
 * accept them. Otherwise it falls back to latin1Text, which re-encodes each byte as the code point
 * of its value. escapedText keeps every byte instead: whole, strictly valid UTF-8 sequences are
 * copied, and each other byte, control byte or backslash is written in escaped form. isStrictUtf8
 * is the shared validator: textFromOutside applies it to the whole text and escapedText to single
 * sequences.
 */
#include "TextFromOutside.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace
{
// Returns the index of the first NUL within size, or size when there is none; for example "ab\0c"
// with size 4 gives 2.
size_t lengthBeforeNul (const char* bytes, size_t size) noexcept
{
    const void* nul = std::memchr (bytes, 0, size);
    return nul == nullptr ? size : size_t (static_cast<const char*> (nul) - bytes);
}
} // namespace

// Works one sequence at a time. The lead byte gives the number of continuation bytes and its own
// bits; each continuation adds six bits. The decoded value is then checked against the overlong
// floor, the U+10FFFF ceiling and the surrogate range. Size 0 gives true.
bool isStrictUtf8 (const char* bytes, size_t size) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    size_t i = 0;
    while (i < size)
    {
        const unsigned char lead = p[i];
        if (lead == 0)
            return false;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The length of the sequence and the smallest value it may carry (shorter forms
        // would be overlong).
        size_t extra = 0;
        uint32_t value = 0, smallest = 0;
        if ((lead & 0xe0) == 0xc0)
            extra = 1, value = lead & 0x1fu, smallest = 0x80;
        else if ((lead & 0xf0) == 0xe0)
            extra = 2, value = lead & 0x0fu, smallest = 0x800;
        else if ((lead & 0xf8) == 0xf0)
            extra = 3, value = lead & 0x07u, smallest = 0x10000;
        else
            return false; // a continuation byte first, or a five- or six-byte form, or FE/FF

        // Written as a subtraction so nothing can overflow, since i < size here. With size 3 and i
        // 1, a three-byte lead needs 2 more bytes but only 1 remains, so the input is rejected.
        if (extra > size - i - 1)
            return false; // cut at the end
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (p[i + k] & 0x3fu);
        }
        // C0 80 decodes to 0, which is below the floor of 0x80, so it is rejected as overlong; ED
        // A0 80 decodes to 0xD800, which is a surrogate.
        if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

juce::String latin1Text (const char* bytes, size_t size)
{
    if (bytes == nullptr)
        return {};
    const size_t length = lengthBeforeNul (bytes, size);
    // Each byte is the code point of its value: one byte of UTF-8 below 0x80, two above.
    size_t high = 0;
    // The first pass counts the bytes with the top bit set, so the output is sized exactly once;
    // "caf\xE9" has one such byte and needs 5 bytes.
    for (size_t i = 0; i < length; ++i)
        high += static_cast<unsigned char> (bytes[i]) >> 7;
    std::string utf8 (length + high, '\0');
    char* out = utf8.data();
    for (size_t i = 0; i < length; ++i)
    {
        const auto byte = static_cast<unsigned char> (bytes[i]);
        // A byte from 0x80 to 0xFF becomes a two-byte sequence whose lead carries its top two
        // bits: 0xE9 gives C3 A9.
        if (byte < 0x80)
        {
            *out++ = char (byte);
            continue;
        }
        *out++ = char (0xc0 | (byte >> 6));
        *out++ = char (0x80 | (byte & 0x3f));
    }
    // The range is bounded by its end pointer and contains no NUL, because length stops before the
    // first one.
    return juce::String (juce::CharPointer_UTF8 (utf8.data()),
                         juce::CharPointer_UTF8 (utf8.data() + utf8.size()));
}

juce::String textFromOutside (const char* bytes, size_t size)
{
    if (bytes == nullptr)
        return {};
    // Bytes after a NUL are dropped on both paths, so the fallback is given length rather than
    // size.
    const size_t length = lengthBeforeNul (bytes, size);
    // The framework's check as well as ours: its decoder must agree that the bytes are whole.
    if (length <= size_t (std::numeric_limits<int>::max()) && isStrictUtf8 (bytes, length) &&
        juce::CharPointer_UTF8::isValidString (bytes, int (length)))
        return juce::String::fromUTF8 (bytes, int (length));
    // Reached when the text is longer than an int can count or either check rejects it; ill-formed
    // input still yields text, one character per byte.
    return latin1Text (bytes, length);
}

// NULs do not end the text here: 0x00 falls under the control-byte branch and is shown as \x00.
juce::String escapedText (const char* bytes, size_t size)
{
    if (bytes == nullptr)
        return {};
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    std::string shown;
    shown.reserve (size);
    // Appends a backslash, an x and two uppercase hex digits: 0x0A gives \x0A.
    const auto escape = [&shown] (unsigned char byte)
    {
        static constexpr char kHex[] = "0123456789ABCDEF";
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0x0f];
    };
    for (size_t i = 0; i < size;)
    {
        const unsigned char lead = p[i];
        if (lead < 0x20 || lead == 0x7f)
        {
            escape (lead);
            ++i;
            continue;
        }
        // Doubling the backslash keeps a name that literally contains "\xC3" distinct from one
        // holding the byte 0xC3.
        if (lead == '\\')
        {
            shown += "\\\\";
            ++i;
            continue;
        }
        if (lead < 0x80)
        {
            shown += char (lead);
            ++i;
            continue;
        }
        // The length the lead byte announces; the sequence is kept only when it is whole.
        const size_t length = (lead & 0xe0) == 0xc0   ? 2
                              : (lead & 0xf0) == 0xe0 ? 3
                              : (lead & 0xf8) == 0xf0 ? 4
                                                      : 0;
        // A sequence is copied only when its full announced length fits and passes on its own.
        // Otherwise only the lead is escaped, and the next byte is examined afresh: E9 41 gives
        // \xE9 then A.
        if (length != 0 && length <= size - i && isStrictUtf8 (bytes + i, length))
        {
            shown.append (bytes + i, length);
            i += length;
            continue;
        }
        escape (lead);
        ++i;
    }
    // shown holds only ASCII, escape text and validated sequences, so it is valid UTF-8; its
    // length is clamped to what an int can count.
    return juce::String::fromUTF8 (shown.data(),
                                   int (std::min (shown.size(), size_t (std::numeric_limits<int>::max()))));
}

juce::String escapedText (const std::string& bytes)
{
    return escapedText (bytes.data(), bytes.size());
}

juce::String textFromOutside (const std::string& bytes)
{
    return textFromOutside (bytes.data(), bytes.size());
}

juce::String textFromOutside (const char* cString)
{
    // A null pointer gives the empty text; strlen guarantees that lengthBeforeNul finds no NUL
    // inside the range.
    return cString == nullptr ? juce::String() : textFromOutside (cString, std::strlen (cString));
}
