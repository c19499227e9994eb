/*
 * Tests the conversion of outside bytes to text. Well-formed UTF-8 is decoded as it is. Any other
 * byte string is read as Latin-1 as a whole, one character per byte, and the text always stops at
 * the first NUL. Each case is checked against both isStrictUtf8 and the local reference table, and
 * all three textFromOutside overloads must give the same code points. escapedText is tested
 * through its exact output and by a round trip through unescape on malformed forms and random
 * bytes.
 */
#include "TextFromOutside.h"
#include "MalformedText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
// The well-formed byte sequences of the Unicode standard's table, as ranges per position:
// the reference the checked decoding is compared with. A NUL counts as malformed here.
bool isWellFormedReference (const std::string& text)
{
    // One row is one span of lead bytes. lo and hi bound each byte position of the sequence, and
    // length is how many bytes the sequence takes.
    struct Row
    {
        uint8_t lo[4], hi[4];
        int length;
    };
    // The lead-byte spans of the rows do not overlap, so at most one row matches a byte. A lead
    // byte of 0x00, 0x80..0xc1 or 0xf5..0xff matches no row, and the text is rejected.
    static constexpr Row kRows[] = {
        {{0x01}, {0x7f}, 1},
        {{0xc2, 0x80}, {0xdf, 0xbf}, 2},
        {{0xe0, 0xa0, 0x80}, {0xe0, 0xbf, 0xbf}, 3},
        {{0xe1, 0x80, 0x80}, {0xec, 0xbf, 0xbf}, 3},
        {{0xed, 0x80, 0x80}, {0xed, 0x9f, 0xbf}, 3},
        {{0xee, 0x80, 0x80}, {0xef, 0xbf, 0xbf}, 3},
        {{0xf0, 0x90, 0x80, 0x80}, {0xf0, 0xbf, 0xbf, 0xbf}, 4},
        {{0xf1, 0x80, 0x80, 0x80}, {0xf3, 0xbf, 0xbf, 0xbf}, 4},
        {{0xf4, 0x80, 0x80, 0x80}, {0xf4, 0x8f, 0xbf, 0xbf}, 4},
    };
    const auto* p = reinterpret_cast<const uint8_t*> (text.data());
    size_t i = 0;
    while (i < text.size())
    {
        const Row* match = nullptr;
        // This checks the lead byte only. The loop keeps the last row that matches, which is also
        // the only one.
        for (const auto& row : kRows)
            if (p[i] >= row.lo[0] && p[i] <= row.hi[0])
                match = &row;
        // A sequence cut short by the end of the text is malformed. For example, "\xe2\x82"
        // matches a three-byte row, and 0 + 3 > 2.
        if (match == nullptr || i + size_t (match->length) > text.size())
            return false;
        // Every later byte must lie in its row's span for that position. For example,
        // "\xe0\x80\x80" fails because 0x80 is below that row's second-byte low of 0xa0.
        for (int k = 1; k < match->length; ++k)
            if (p[i + size_t (k)] < match->lo[k] || p[i + size_t (k)] > match->hi[k])
                return false;
        i += size_t (match->length);
    }
    return true;
}
} // namespace

TEST (TextFromOutsideTest, WellFormedTextIsDecodedAndAnythingElseReadAsLatin1)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        // When there is no decoded value, the expected reading comes from latin1Reading, so each
        // case needs only one field to say what it expects.
        std::optional<CodePoints> decoded; // none: malformed, so each byte is one character
    };
    const Case cases[] = {
        {"empty", "", CodePoints{}},
        {"ASCII", "Kit 1", CodePoints{'K', 'i', 't', ' ', '1'}},
        {"smallest two-byte", "\xc2\x80", CodePoints{0x80}},
        {"largest two-byte", "\xdf\xbf", CodePoints{0x7ff}},
        {"smallest three-byte", "\xe0\xa0\x80", CodePoints{0x800}},
        {"below the surrogates", "\xed\x9f\xbf", CodePoints{0xd7ff}},
        {"above the surrogates", "\xee\x80\x80", CodePoints{0xe000}},
        {"largest three-byte", "\xef\xbf\xbf", CodePoints{0xffff}},
        {"smallest four-byte", "\xf0\x90\x80\x80", CodePoints{0x10000}},
        {"largest code point", "\xf4\x8f\xbf\xbf", CodePoints{0x10ffff}},
        {"mixed", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9",
         CodePoints{'C', 'a', 'f', 0xe9, ' ', 0x20ac, ' ', 0x1f3b9}},
        // One bad byte makes the whole text Latin-1, never part of it.
        {"good text, then FF", "\xe2\x82\xac\xff", std::nullopt},
        {"overlong two-byte NUL", "\xc0\x80", std::nullopt},
        {"overlong slash from C1", "\xc1\xaf", std::nullopt},
        {"lead byte F5", "\xf5\x80\x80\x80", std::nullopt},
        {"continuation missing inside", "\xe2\x28\xa1", std::nullopt},
    };
    // The shared malformed forms join the local cases, and each of them must also fall back to
    // Latin-1.
    std::vector<Case> all (std::begin (cases), std::end (cases));
    for (const auto& form : malformedForms())
        all.push_back ({form.name, form.bytes, std::nullopt});

    for (const auto& c : all)
    {
        SCOPED_TRACE (c.name);
        const CodePoints expected = c.decoded ? *c.decoded : latin1Reading (c.bytes);
        // The checker under test and the reference table must both agree with the case's own
        // verdict. A disagreement shows which of the two is wrong.
        EXPECT_EQ (isStrictUtf8 (c.bytes.data(), c.bytes.size()), c.decoded.has_value());
        EXPECT_EQ (isWellFormedReference (c.bytes), c.decoded.has_value());
        // The pointer-and-length, std::string and NUL-terminated overloads must all give the same
        // code points.
        EXPECT_EQ (codePointsOf (textFromOutside (c.bytes.data(), c.bytes.size())), expected);
        EXPECT_EQ (codePointsOf (textFromOutside (c.bytes)), expected);
        EXPECT_EQ (codePointsOf (textFromOutside (c.bytes.c_str())), expected);
        // No malformed reading puts a slash where there was none.
        EXPECT_FALSE (textFromOutside (c.bytes).containsChar ('/'));
    }
}

TEST (TextFromOutsideTest, TextEndsAtTheFirstNul)
{
    // The 5-byte length keeps the bytes after the embedded NUL, which a plain literal would drop.
    const std::string bytes ("ab\0\xff\xfe", 5);
    EXPECT_EQ (textFromOutside (bytes), "ab");
    EXPECT_EQ (textFromOutside (bytes.data(), bytes.size()), "ab");
    // The text is cut to "\xff" before it is checked. That byte alone is malformed, so the result
    // is Latin-1 0xff, and the well-formed é after the NUL is ignored.
    EXPECT_EQ (codePointsOf (textFromOutside (std::string ("\xff\0\xc3\xa9", 4))), (CodePoints{0xff}));
    // latin1Text also stops at the NUL, so 'z' never appears.
    EXPECT_EQ (codePointsOf (latin1Text ("\xc3\xa9\0z", 4)), (CodePoints{0xc3, 0xa9}));
    // A NUL inside counts as malformed for the check itself.
    EXPECT_FALSE (isStrictUtf8 (bytes.data(), 3));
    // The first two bytes are "ab" without the NUL, so they pass. Three bytes include the NUL and
    // fail.
    EXPECT_TRUE (isStrictUtf8 (bytes.data(), 2));
    // A null pointer gives empty text, whatever length is passed with it.
    EXPECT_EQ (textFromOutside (nullptr, 4), "");
    EXPECT_EQ (textFromOutside (static_cast<const char*> (nullptr)), "");
    EXPECT_EQ (latin1Text (nullptr, 4), "");
}

TEST (TextFromOutsideTest, Latin1GivesEveryByteItsOwnCharacter)
{
    std::string all;
    // The loop starts at 1 because a 0 byte would end the text there.
    for (int byte = 1; byte < 256; ++byte)
        all.push_back (char (byte));
    EXPECT_EQ (codePointsOf (latin1Text (all.data(), all.size())), latin1Reading (all));
    EXPECT_EQ (codePointsOf (textFromOutside (all)), latin1Reading (all));
}

// Every sequence of up to three bytes, and four-byte ones around every boundary, against the
// standard's table; the conversion keeps well-formed bytes exactly and reads the others as
// Latin-1.
TEST (TextFromOutsideTest, AgreesWithTheStandardsTableOnEveryShortSequence)
{
    int mismatches = 0;
    // Every call compares the strict check with the reference. The reading itself is checked only
    // when convert is set, which limits the cost of the exhaustive loops.
    const auto check = [&] (const std::string& bytes, bool convert)
    {
        const bool strict = isStrictUtf8 (bytes.data(), bytes.size());
        if (strict != isWellFormedReference (bytes))
        {
            // Only the first ten mismatches are reported, so the output stays readable. The final
            // EXPECT_EQ still sees the full count.
            if (++mismatches <= 10)
                ADD_FAILURE() << "check differs on "
                              << juce::String::toHexString (bytes.data(), int (bytes.size()));
            return;
        }
        if (!convert)
            return;
        // The text ends at a NUL; what comes before it is read on its own.
        const std::string before = bytes.substr (0, bytes.find ('\0'));
        const juce::String text = textFromOutside (bytes);
        // Well-formed bytes must come back byte for byte. Anything else must match the Latin-1
        // reading of the part before the NUL.
        const bool same = isWellFormedReference (before) ? text.toStdString() == before
                                                         : codePointsOf (text) == latin1Reading (before);
        if (!same && ++mismatches <= 10)
            ADD_FAILURE() << "reading differs on "
                          << juce::String::toHexString (bytes.data(), int (bytes.size()));
    };

    std::string bytes;
    for (int a = 0; a < 256; ++a)
    {
        check (std::string (1, char (a)), true);
        for (int b = 0; b < 256; ++b)
        {
            check ({char (a), char (b)}, true);
            for (int c = 0; c < 256; ++c)
                check ({char (a), char (b), char (c)}, c % 64 == 0);
        }
    }
    const uint8_t interesting[] = {0x00, 0x2f, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xff};
    // Four-byte sequences are checked only from lead 0xe0 up, with every second byte and the
    // eleven listed values for the third and fourth bytes. That makes 32 × 256 × 11 × 11
    // sequences, and only those ending in 0x80 are converted.
    for (int a = 0xe0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            for (const uint8_t c : interesting)
                for (const uint8_t d : interesting)
                    check ({char (a), char (b), char (c), char (d)}, d == 0x80);
    EXPECT_EQ (mismatches, 0);
}

namespace
{
// Reverses the escapes of a shown name: "\xHH" is the byte HH, "\\" one backslash; every other
// character stands for its own UTF-8 bytes.
std::optional<std::string> unescape (const std::string& shown)
{
    std::string bytes;
    for (size_t i = 0; i < shown.size(); ++i)
    {
        if (shown[i] != '\\')
        {
            bytes += shown[i];
            continue;
        }
        if (i + 1 < shown.size() && shown[i + 1] == '\\')
        {
            bytes += '\\';
            ++i;
            continue;
        }
        // An escape needs a backslash, 'x' and two more characters. Anything shorter, or any other
        // letter, makes the result nullopt.
        if (i + 3 >= shown.size() || shown[i + 1] != 'x')
            return std::nullopt;
        // For example, "\\xE9" takes "E9", parses it as base 16 to 0xe9, and then skips the three
        // characters after the backslash.
        bytes += char (std::stoi (shown.substr (i + 2, 2), nullptr, 16));
        i += 3;
    }
    return bytes;
}
} // namespace

TEST (TextFromOutsideTest, EscapedTextShowsEveryByteStringDistinctly)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string shown; // UTF-8
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"ASCII", "Kit 1.hlx", "Kit 1.hlx"},
        {"well-formed text kept", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9",
         "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9"},
        {"Latin-1 byte", "Caf\xe9", "Caf\\xE9"},
        {"newline and tab", "a\nb\tc", "a\\x0Ab\\x09c"},
        {"DEL", "\x7f", "\\x7F"},
        {"backslash", "a\\x41", "a\\\\x41"},
        {"NUL inside", std::string ("a\0b", 3), "a\\x00b"},
        {"five-byte forms", "\xf8\x88\x80\x80\x80", "\\xF8\\x88\\x80\\x80\\x80"},
        {"overlong slash", "\xc0\xaf", "\\xC0\\xAF"},
        {"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"cut at the end", "ab\xf0\x9f\x8e", "ab\\xF0\\x9F\\x8E"},
        {"good after bad", "\xff\xc3\xa9", "\\xFF\xc3\xa9"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::String shown = escapedText (c.bytes);
        EXPECT_EQ (shown.toStdString(), c.shown);
        // The pointer overload must give the same text as the std::string one, including for the
        // embedded NUL case.
        EXPECT_EQ (escapedText (c.bytes.data(), c.bytes.size()), shown);
    }
    // A null pointer gives empty text even with a non-zero length.
    EXPECT_EQ (escapedText (nullptr, 3), "");

    // Every malformed form, and random byte strings, show as valid UTF-8 without control
    // characters, and the shown text gives the bytes back.
    std::vector<std::string> all;
    for (const auto& form : malformedForms())
        all.push_back (form.bytes);
    // The fixed seed makes every run draw the same 2000 strings, each 0 to 11 bytes long.
    std::mt19937 random (20);
    for (int i = 0; i < 2000; ++i)
    {
        std::string bytes (size_t (random() % 12), '\0');
        for (auto& byte : bytes)
            byte = char (random() % 256);
        all.push_back (bytes);
    }
    for (const auto& bytes : all)
    {
        const std::string shown = escapedText (bytes).toStdString();
        EXPECT_TRUE (isWellFormedReference (shown))
            << juce::String::toHexString (bytes.data(), int (bytes.size()));
        // Raw control characters below 0x20, and DEL, must not appear in the output. Such bytes
        // can only appear as \xHH escapes.
        EXPECT_EQ (std::count_if (shown.begin(), shown.end(),
                                  [] (char c) { return uint8_t (c) < 0x20 || c == 0x7f; }),
                   0);
        // The round trip shows that no two byte strings give the same output.
        EXPECT_EQ (unescape (shown), bytes) << shown;
    }
}
