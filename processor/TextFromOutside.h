#pragma once

#include <cstddef>
#include <string>

#include <juce_core/juce_core.h>

// Text from outside the program (instrument files, file names, layouts, states, command lines)
// becomes a juce::String only through these. Bytes that are valid UTF-8 (strictly: no
// overlong forms, no surrogates, nothing above U+10FFFF) are decoded as UTF-8; anything else
// is read byte by byte as Latin-1. The framework's own decoder sizes its buffer from one
// reading of malformed sequences and writes another, so it never sees bytes unchecked.
//
// The text ends at the first NUL within `size`. Any thread.
juce::String textFromOutside (const char* bytes, size_t size);
juce::String textFromOutside (const std::string& bytes);
// A NUL-terminated text (null gives the empty text).
juce::String textFromOutside (const char* cString);

// Every byte one character (ISO 8859-1), UTF-8 or not; ends at the first NUL within `size`.
juce::String latin1Text (const char* bytes, size_t size);

// A name from outside as the user is shown it, whatever its bytes: strictly valid UTF-8
// sequences as they are, each other byte as \xHH; control characters (a newline in a file
// name) as \xHH too, and a backslash doubled, so that every text shown names one byte string.
// The whole `size` bytes are shown, NULs included. Any thread.
juce::String escapedText (const char* bytes, size_t size);
juce::String escapedText (const std::string& bytes);

// Whether `size` bytes are strictly valid UTF-8 (a NUL among them counts as invalid).
bool isStrictUtf8 (const char* bytes, size_t size) noexcept;
