#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

// Byte forms that are not valid UTF-8, for every door through which outside text comes in
// (file headers, file names, zone paths, state chunks, settings, command lines). None holds
// a NUL or a '/' (0x2F), so each also fits inside a file name.
struct MalformedForm
{
    const char* name;
    std::string bytes;
};

inline const std::vector<MalformedForm>& malformedForms()
{
    static const std::vector<MalformedForm> forms = {
        // The framework's buffer overflows on these: its check takes them, its decoder reads
        // them as a four-byte form and a lone continuation byte.
        {"five-byte forms", "\xf8\x88\x80\x80\x80\xf8\x88\x80\x80\x80\xf8\x88\x80\x80\x80"},
        {"six-byte form", "\xfc\x84\x80\x80\x80\x80"},
        // Overlong forms of '/': the framework reads them as a slash.
        {"overlong slash", "\xc0\xaf"},
        {"overlong three-byte slash", "\xe0\x80\xaf"},
        {"overlong four-byte slash", "\xf0\x80\x80\xaf"},
        {"lone continuation bytes", "\x80\xbf"},
        {"FE and FF", "\xfe\xff"},
        {"UTF-16 surrogate", "\xed\xa0\x80"},
        {"UTF-16 surrogate pair", "\xed\xa0\xbd\xed\xb2\xa9"},
        {"above U+10FFFF", "\xf4\x90\x80\x80"},
        {"two-byte form cut at the end", "ab\xc3"},
        {"four-byte form cut at the end", "ab\xf0\x9f\x8e"},
        // A slash that is none, between bytes that never start a form.
        {"FE FF around overlong slashes", "\xfe\xff\xc0\xaf..\xc0\xaf\xfe\xff"},
    };
    return forms;
}

using CodePoints = std::vector<uint32_t>;

// The characters of a text, one code point each.
inline CodePoints codePointsOf (const juce::String& text)
{
    CodePoints out;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        out.push_back (uint32_t (p.getAndAdvance()));
    return out;
}

// Bytes read as Latin-1: each byte the character of its value.
inline CodePoints latin1Reading (const std::string& bytes)
{
    CodePoints out;
    for (const char byte : bytes)
        out.push_back (uint8_t (byte));
    return out;
}
