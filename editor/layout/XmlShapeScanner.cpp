/*
 * Walks a layout text without building anything and counts what the framework's XML reader would
 * make from it: elements and text blocks, attributes, different tag and attribute names, and the
 * deepest nesting. scan refuses a "<!DOCTYPE" or "<!ENTITY" in any case before walking. Otherwise
 * one Walk moves a single pointer over the UTF-8 bytes, its head, attribute and child-step members
 * calling one another. The first refusal stops every loop, and the counts reached so far are
 * handed back either way.
 */
#include "XmlShapeScanner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace
{
using juce::juce_wchar;
using Text = juce::String::CharPointerType;
using Ascii = juce::CharPointer_ASCII;

// The reader's name characters (tag and attribute names).
bool isNameCharacter (juce_wchar c) noexcept
{
    // One bit per character below 160, 32 characters to a word: c >> 5 picks the word and c & 31
    // the bit within it.
    static constexpr uint32_t kBelow160[] = {0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0};
    if (c < 0)
        return false;
    if (c < 160)
        return (kBelow160[c >> 5] & (uint32_t (1) << (c & 31))) != 0;
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

Text endOfName (Text p) noexcept
{
    while (isNameCharacter (*p))
        ++p;
    return p;
}

// Whether the text holds "<!" + `word` (upper case) in any case.
bool containsDeclaration (std::string_view text, std::string_view word) noexcept
{
    // Every "<!" in the text is tried, inside comments and attribute values too. Clearing bit 5
    // turns an ASCII lower-case letter into its capital, so "<!doctype" and "<!DocType" both match
    // DOCTYPE.
    for (size_t at = text.find ("<!"); at != std::string_view::npos; at = text.find ("<!", at + 1))
    {
        const auto candidate = text.substr (at + 2, word.size());
        // Near the end of the text, substr returns fewer bytes than the word, and the size check
        // turns that into no match.
        if (candidate.size() == word.size() &&
            std::equal (word.begin(), word.end(), candidate.begin(),
                        [] (char upper, char c) { return (c & ~0x20) == upper; }))
            return true;
    }
    return false;
}

// The walk, one member per function of the reader it follows (named alike).
class Walk
{
public:
    // The text must outlive the walk: input, end and every stored name point into its bytes.
    Walk (std::string_view text, const XmlShapeScanner::Limits& l)
        : input (text.data()), end (text.data() + text.size()), limits (l)
    {
    }

    juce::String run (XmlShapeScanner::Shape& shape)
    {
        walkDocument();
        // The counts are written even when the walk was refused, as far as it got.
        shape = {deepest, nodes, attributes, int (names.size())};
        return refusal;
    }

private:
    enum class Head
    {
        none,   // no element: the parent's child list ends
        closed, // an element without children (or whose head ended in an error)
        open    // an element whose children follow
    };

    Text input;
    const char* const end; // the terminating NUL
    const XmlShapeScanner::Limits limits;
    // Set at the end of the text and by refuse, so every loop that tests it stops.
    bool outOfData = false;
    // Once a close tag has found no '>' after it, none can follow, so later close tags skip a
    // search that would rescan the rest of the text each time.
    bool noCloseBracketLeft = false;
    int depth = 0, deepest = 0, nodes = 0, attributes = 0;
    // Views into the text, so equal names compare by their bytes and are kept once.
    std::unordered_set<std::string_view> names;
    juce::String refusal;

    bool refuse (const juce::String& why)
    {
        // Only the first reason is kept; returning false lets callers write return refuse (...).
        if (refusal.isEmpty())
            refusal = why;
        outOfData = true;
        return false;
    }

    bool stopped() const noexcept { return refusal.isNotEmpty(); }

    bool countNode()
    {
        // Counted before the check, so a refused walk reports one more than the limit.
        if (++nodes > limits.maxNodes)
            return refuse ("the layout has more than " + juce::String (limits.maxNodes) + " elements");
        return true;
    }

    bool countAttribute()
    {
        if (++attributes > limits.maxAttributes)
            return refuse ("the layout has more than " + juce::String (limits.maxAttributes) + " attributes");
        return true;
    }

    bool countName (Text first, Text last)
    {
        // A name already met leaves the size unchanged, so only new names can reach the limit.
        names.insert (std::string_view (first.getAddress(), size_t (last.getAddress() - first.getAddress())));
        if (int (names.size()) > limits.maxNames)
            return refuse ("the layout uses more than " + juce::String (limits.maxNames) +
                           " different element and attribute names");
        return true;
    }

    // An element made inside the `depth` open ones.
    bool countLevel()
    {
        // The level is recorded even when it is over the limit; the root, made at depth 0, is
        // level 1.
        deepest = std::max (deepest, depth + 1);
        if (depth + 1 > limits.maxDepth)
            return refuse ("the layout nests elements more than " + juce::String (limits.maxDepth) +
                           " levels deep");
        return true;
    }

    // parseDocumentElement: the declaration is a processing instruction, which the first
    // skip passes over; document types are refused before the walk.
    void walkDocument()
    {
        // Empty text: nothing is counted and the refusal stays empty.
        if (input.isEmpty())
            return;
        skipNextWhiteSpace();
        // Only a root with children needs the child loop; a self-closed or missing root ends the
        // walk here.
        if (readNextElement() != Head::open)
            return;
        // The root is the one open element. Each step below changes depth by at most one, and the
        // loop ends when the root's children end.
        depth = 1;
        while (depth > 0 && !stopped())
            readChildElementStep();
    }

    // The first `a`, `b` or the end from `p` on. Bytes serve: the two are ASCII, and the UTF-8
    // bytes of other characters never are.
    Text skipUntil (Text p, char a, char b) const noexcept
    {
        const char* from = p.getAddress();
        // The second search runs only up to the first `a`, so whichever comes first wins. For the
        // text x&y" with a = '"' and b = '&', '"' is at 3, '&' is found at 1 within bytes 0..2,
        // and 1 is returned.
        const auto* firstA = static_cast<const char*> (std::memchr (from, a, size_t (end - from)));
        const char* limit = firstA != nullptr ? firstA : end;
        const auto* firstB = static_cast<const char*> (std::memchr (from, b, size_t (limit - from)));
        return Text (firstB != nullptr ? firstB : limit);
    }

    juce_wchar readNextChar() noexcept
    {
        const auto c = input.getAndAdvance();
        // At the terminating NUL the pointer has moved past it; stepping back keeps input on the
        // NUL, so later reads see the end again.
        if (c == 0)
        {
            outOfData = true;
            --input;
        }
        return c;
    }

    void skipNextWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();
            // Reaching the end while skipping counts as running out of data, not as a refusal.
            if (input.isEmpty())
            {
                outOfData = true;
                return;
            }
            if (*input != '<')
                return;
            // A comment is passed over whole and skipping goes on; without its "-->" the text is
            // refused.
            if (input[1] == '!' && input[2] == '-' && input[3] == '-')
            {
                input += 4;
                const int close = input.indexOf (Ascii ("-->"));
                if (close < 0)
                {
                    refuse ("unterminated comment");
                    return;
                }
                input += close + 3;
                continue;
            }
            // Processing instructions, the XML declaration among them, are passed over the same
            // way.
            if (input[1] == '?')
            {
                input += 2;
                const int close = input.indexOf (Ascii ("?>"));
                if (close < 0)
                {
                    refuse ("unterminated processing instruction");
                    return;
                }
                input += close + 2;
                continue;
            }
            // Any other '<' is left for the caller to read as a tag.
            return;
        }
    }

    // One '&' reference, in text or in an attribute value; false when refused.
    bool readEntity()
    {
        ++input;
        struct Predefined
        {
            const char* name;
            int length;
        };
        static constexpr Predefined kPredefined[] = {
            {"amp;", 4}, {"quot;", 5}, {"apos;", 5}, {"lt;", 3}, {"gt;", 3}};
        for (const auto& entity : kPredefined)
        {
            // Matched ignoring case, so "&AMP;" passes like "&amp;".
            if (input.compareIgnoreCaseUpTo (Ascii (entity.name), entity.length) == 0)
            {
                input += entity.length;
                return true;
            }
        }

        if (*input == '#')
        {
            ++input;
            const bool hex = *input == 'x' || *input == 'X';
            if (hex)
                ++input;
            // The reader takes at most 8 hex or 12 decimal digits.
            const int maxDigits = hex ? 8 : 12;
            // A digit past the limit stops the loop while still on that digit, so the check below
            // finds no ';' and refuses: "&#x123456789;" stops after eight digits at the '9'.
            // Twelve decimal digits keep the value inside int64_t.
            int digits = 0;
            int64_t value = 0;
            for (;; ++input)
            {
                const int digit = hex ? juce::CharacterFunctions::getHexDigitValue (*input)
                                      : (*input >= '0' && *input <= '9' ? int (*input - '0') : -1);
                if (digit < 0 || digits == maxDigits)
                    break;
                value = value * (hex ? 16 : 10) + digit;
                ++digits;
            }
            // Zero, surrogates and values above 0x10FFFF are refused: "&#65;" passes, while
            // "&#xD800;" and "&#0;" do not.
            const bool scalarValue = value > 0 && value <= 0x10ffff && (value < 0xd800 || value > 0xdfff);
            if (digits == 0 || *input != ';' || !scalarValue)
                return refuse ("malformed character reference");
            ++input;
            return true;
        }

        // An undefined entity: the reader writes its name as text.
        const auto end = endOfName (input);
        if (end == input || *end != ';')
            return refuse ("malformed entity reference");
        input = end + 1;
        return true;
    }

    void readQuotedString()
    {
        // The opening quote; only the same character closes the value.
        const auto quote = readNextChar();
        while (!outOfData)
        {
            const auto c = readNextChar();
            if (c == quote)
                break;
            // The character is only looked at: stepping back leaves '&' for readEntity and
            // anything else for the jump to the next quote or '&'.
            --input;
            if (c == '&')
            {
                if (!readEntity())
                    return;
                continue;
            }
            // The jump lands on the quote, on an '&' or on the terminating NUL.
            input = skipUntil (input, char (quote), '&');
            if (*input == quote)
            {
                ++input;
                return;
            }
            if (*input == 0)
                outOfData = true; // "unmatched quotes"
        }
    }

    Head readNextElement()
    {
        skipNextWhiteSpace();
        // The end of the text, or anything but '<', means no element: the parent's child list
        // ends.
        if (outOfData || *input != '<')
            return Head::none;

        ++input;
        auto endOfToken = endOfName (input);
        // After '<' comes either a name, or a gap of white space and comments before it.
        if (endOfToken == input)
        {
            // a gap after the '<' is allowed
            skipNextWhiteSpace();
            if (stopped())
                return Head::none;
            endOfToken = endOfName (input);
            if (endOfToken == input)
                return Head::none; // "tag name missing"
        }
        // The element is counted as a node and a level before its name is; any refusal yields
        // none.
        if (!countNode() || !countLevel() || !countName (input, endOfToken))
            return Head::none;
        input = endOfToken;

        // One turn per attribute, until "/>", ">" or an error in the head.
        for (;;)
        {
            skipNextWhiteSpace();
            if (stopped())
                return Head::none;
            const auto c = *input;
            if (c == '/' && input[1] == '>')
            {
                input += 2;
                return Head::closed;
            }
            if (c == '>')
            {
                ++input;
                return Head::open;
            }
            // An unexpected character ends the head as a childless element, and the next child
            // step starts at that character.
            if (!isNameCharacter (c))
                return Head::closed; // "illegal character"

            const auto nameStart = input;
            input = endOfName (input);
            const auto nameEnd = input;
            skipNextWhiteSpace();
            // readNextChar consumes the '='; anything else ends the head.
            if (stopped() || readNextChar() != '=')
                return Head::closed; // "expected '='"
            skipNextWhiteSpace();
            if (stopped())
                return Head::none;
            const auto quote = *input;
            if (quote != '"' && quote != '\'')
                return Head::closed; // a value without quotes ends the element
            // The attribute and its name are counted only once a quoted value follows.
            if (!countAttribute() || !countName (nameStart, nameEnd))
                return Head::none;
            readQuotedString();
            if (stopped())
                return Head::none;
        }
    }

    // One turn of the reader's loop over an element's children; the element ends (depth
    // falls) where the reader's loop ends.
    void readChildElementStep()
    {
        // Kept so that a text block is read from before its leading white space.
        const auto preWhitespaceInput = input;
        skipNextWhiteSpace();
        if (stopped())
            return;
        // The text ended inside an element: this step closes one level, and the following steps,
        // running out again, close the rest down to the root.
        if (outOfData)
        {
            --depth; // "unmatched tags"
            return;
        }

        if (*input == '<')
        {
            const auto c1 = input[1];
            if (c1 == '/')
            {
                // The close tag ends at the next '>', whatever it names. Without one the
                // reader stays put and every open element ends here.
                if (!noCloseBracketLeft)
                {
                    const int closeTag = input.indexOf (juce_wchar ('>'));
                    if (closeTag >= 0)
                        input += closeTag + 1;
                    else
                        noCloseBracketLeft = true;
                }
                // Each close tag ends one level, whether or not its '>' was found.
                --depth;
                return;
            }

            // A CDATA section, whose "[CDATA[" must be in capitals, is passed over up to "]]>" and
            // counted as one node.
            if (c1 == '!' && juce::CharacterFunctions::compareUpTo (input + 2, Ascii ("[CDATA["), 7) == 0)
            {
                input += 9;
                for (;;)
                {
                    const auto c0 = *input;
                    if (c0 == 0)
                    {
                        // Without "]]>" the text runs out; the following steps then close the open
                        // elements.
                        outOfData = true; // "unterminated CDATA section"
                        return;
                    }
                    if (c0 == ']' && input[1] == ']' && input[2] == '>')
                    {
                        countNode();
                        input += 3;
                        return;
                    }
                    ++input;
                }
            }

            // A childless element leaves depth as it is, an open one adds a level, and none ends
            // the parent.
            switch (readNextElement())
            {
                case Head::none:
                    --depth;
                    return;
                case Head::closed:
                    return;
                case Head::open:
                    ++depth;
                    return;
            }
            return;
        }

        // Not a tag: the text is read again from before the white space and comments that were
        // skipped.
        input = preWhitespaceInput;
        readText();
    }

    // A character block: text, references and comments up to the next other '<'.
    void readText()
    {
        const auto blockStart = input;
        // The whole block, up to the next tag, counts as one node.
        if (!countNode())
            return;
        for (;;)
        {
            const auto c = *input;
            // A '<' that starts no comment ends the block. It can stand at the block's very start
            // only when the step skipped a processing instruction before text, as in
            // "<a><?x?>hi</a>": the block restarts at "<?", which is refused.
            if (c == '<')
            {
                // Comments inside text are passed over, and the block goes on after them.
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    const int close = input.indexOf (Ascii ("-->"));
                    if (close < 0)
                    {
                        refuse ("unterminated comment");
                        return;
                    }
                    input += close + 3;
                    continue;
                }
                // The reader went back before a processing instruction to read text; it
                // would come back here for ever.
                if (input == blockStart)
                    refuse ("a processing instruction is followed by text inside an element");
                return;
            }
            // The text ends inside the element: one level closes here, and the rest close in the
            // following steps.
            if (c == 0)
            {
                outOfData = true; // "unmatched tags": the element ends
                --depth;
                return;
            }
            if (c == '&')
            {
                if (!readEntity())
                    return;
                continue;
            }
            // Plain text is jumped over up to the next '<' or '&', or to the terminating NUL.
            input = skipUntil (input, '<', '&');
        }
    }
};
} // namespace

juce::String XmlShapeScanner::scan (const juce::String& text, const Limits& limits, Shape* shape)
{
    Shape found;
    juce::String refusal;
    // toRawUTF8 gives NUL-terminated bytes owned by `text`, so the views the walk keeps stay valid
    // throughout the scan.
    const std::string_view bytes (text.toRawUTF8());
    // Declarations are checked over the whole text first; a refusal here skips the walk and leaves
    // every count at zero.
    if (containsDeclaration (bytes, "DOCTYPE"))
        refusal = "the layout declares a document type (<!DOCTYPE)";
    else if (containsDeclaration (bytes, "ENTITY"))
        refusal = "the layout declares an entity (<!ENTITY)";
    else
        refusal = Walk (bytes, limits).run (found);

    // The shape is written whether or not the text was refused.
    if (shape != nullptr)
        *shape = found;
    return refusal;
}
