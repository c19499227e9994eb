/*
 * Tests LayoutReader::parse. It takes raw bytes, reads them as UTF-8 when they are valid and as
 * Latin-1 otherwise, stopping at a NUL. It refuses texts over its depth, element, attribute or
 * name limits, and texts with document types, entity declarations and certain reference or
 * instruction forms. Any other text goes to juce's XmlDocument, whose tree or error it returns.
 * expectScanCovers checks each text that reaches the framework. It runs XmlShapeScanner with the
 * same limits and requires the reader's own scan counts to match. It also runs juce's reader
 * directly: both must succeed or fail together, build equivalent trees, and the built tree must
 * stay within the counts. Fixed hostile texts and 20,000 random edits of a layout drive these
 * checks.
 */
#include "LayoutReader.h"
#include "XmlShapeScanner.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "LayoutWriter.h"
#include "TextFromOutside.h"

namespace
{
LayoutReader::Result parse (const std::string& text)
{
    // Pointer and length are passed together, so bytes after an embedded NUL still reach the
    // reader.
    return LayoutReader::parse (text.data(), text.size());
}

std::string repeat (const std::string& piece, size_t times)
{
    std::string out;
    // Reserving up front avoids repeated regrowth when building texts of tens of mebibytes.
    out.reserve (piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A root and `levels - 1` elements nested inside it.
std::string nested (size_t levels)
{
    // The count includes the root, so nested (33) reaches depth 33; levels must be at least 1.
    return "<Player>" + repeat ("<a>", levels - 1) + repeat ("</a>", levels - 1) + "</Player>";
}

// A root holding `elements - 1` empty elements.
std::string flat (size_t elements)
{
    // flat (65'537) gives the root plus 65,536 empty children, 65,537 elements in all.
    return "<Player>" + repeat ("<a/>", elements - 1) + "</Player>";
}

// A root holding one element with `count` attributes named n0, n1 ... (or all "x").
std::string attributes (size_t count, bool distinctNames)
{
    // With distinct names the names are n0 to n(count-1) plus "Player" and "a", so attributes
    // (8'191, true) yields 8,193 different names. Without them every attribute is a duplicate "x".
    std::string out = "<Player><a";
    for (size_t i = 0; i < count; ++i)
        out += " " + (distinctNames ? "n" + std::to_string (i) : std::string ("x")) + "=\"1\"";
    return out + "/></Player>";
}

std::string defaultLikeLayout()
{
    // The root tag is lower-case "player" and most attributes have numeric names, so these forms
    // must read back unchanged; the children are, in order, images, label, keyboard, knob, button
    // and meter.
    LayoutWriter writer;
    writer.rootTag = "player";
    writer.rootAttributes = {{"width", "593"}, {"height", "242"}};
    writer.add ("images");
    writer.add ("label",
                {{"x", "173"}, {"y", "62"}, {"width", "286"}, {"height", "21"}, {"8", ""}, {"2", "1"}});
    writer.add ("keyboard", {{"x", "9"}, {"y", "180"}, {"width", "574"}, {"height", "60"}, {"4", "36,95"}});
    writer.add ("knob", {{"x", "75"}, {"y", "123"}, {"2", "101"}, {"16782198", "66dfc4c4"}});
    writer.add ("button", {{"x", "471"}, {"y", "82"}, {"2", "9"}, {"1", "0"}});
    writer.add ("meter", {{"x", "479"}, {"y", "67"}, {"width", "2"}, {"height", "14"}, {"2", "1"}});
    return writer.text();
}

// What the framework's reader built: the deepest element, its nodes (elements and text
// elements) and the attributes of its elements.
XmlShapeScanner::Shape shapeOf (const juce::XmlElement& element, int level = 1)
{
    // The shape starts at this element's level, counts the element itself as one node with its own
    // attributes, and leaves the last field at zero.
    XmlShapeScanner::Shape shape{level, 1, element.getNumAttributes(), 0};
    for (const auto* child : element.getChildIterator())
    {
        // Text elements add a node but no depth or attributes, so they are not descended into.
        if (child->isTextElement())
        {
            ++shape.nodes;
            continue;
        }
        const auto inner = shapeOf (*child, level + 1);
        // Depth takes the deepest child, while nodes and attributes add up over all children.
        shape.depth = std::max (shape.depth, inner.depth);
        shape.nodes += inner.nodes;
        shape.attributes += inner.attributes;
    }
    return shape;
}

// For a text the scan lets through: the framework's reader, run directly, builds no more
// than the scan counted, and the layout reader reports exactly its result.
enum class Outcome
{
    // The scan refused the text before any tree was built.
    refused,
    // No root was built, or the two readers disagreed on whether one exists.
    failed,
    // Both readers built a root and the checks compared the trees.
    built
};

Outcome expectScanCovers (const std::string& text)
{
    const juce::String decoded = textFromOutside (text);
    XmlShapeScanner::Shape scanned;
    // These limits are 32 levels, 65,536 nodes, 262,144 attributes and 8,192 names, the same
    // numbers the reader names in its refusals.
    const auto refusal = XmlShapeScanner::scan (decoded, {32, 65'536, 262'144, 8'192}, &scanned);
    if (refusal.isNotEmpty())
        return Outcome::refused;

    juce::XmlDocument document (decoded);
    // This matches the reader, which drops blank text. Without it, whitespace between tags would
    // add text nodes and the trees would not be equivalent.
    document.setEmptyTextElementsIgnored (true);
    const auto root = document.getDocumentElement();
    const auto result = parse (text);
    // The reader hands back what its own scan of the same text met.
    EXPECT_EQ (result.scanned.depth, scanned.depth) << text;
    EXPECT_EQ (result.scanned.nodes, scanned.nodes) << text;
    EXPECT_EQ (result.scanned.attributes, scanned.attributes) << text;
    EXPECT_EQ (result.scanned.names, scanned.names) << text;
    EXPECT_EQ (root != nullptr, result.root != nullptr) << text;
    // A disagreement has already been recorded by the check above; returning here keeps the tree
    // checks from dereferencing a null root.
    if ((root == nullptr) != (result.root == nullptr))
        return Outcome::failed;
    if (root == nullptr)
    {
        // The framework can fail without setting an error text, so the texts are compared only
        // when it set one.
        if (document.getLastParseError().isNotEmpty())
        {
            EXPECT_EQ (result.error, document.getLastParseError()) << text;
        }
        return Outcome::failed;
    }
    // Passing false makes attribute order count, so the trees must match attribute by attribute in
    // order.
    EXPECT_TRUE (root->isEquivalentTo (result.root.get(), false)) << text;
    const auto built = shapeOf (*root);
    // Depth and nodes may only be at or below what the scan counted, since the scan can count more
    // than the framework keeps; attributes must match exactly.
    EXPECT_LE (built.depth, scanned.depth) << text;
    EXPECT_LE (built.nodes, scanned.nodes) << text;
    EXPECT_EQ (built.attributes, scanned.attributes) << text;
    return Outcome::built;
}
} // namespace

TEST (LayoutReaderTest, DefaultLikeLayoutReadsAsWritten)
{
    const auto result = parse (defaultLikeLayout());
    ASSERT_NE (result.root, nullptr) << result.error;
    EXPECT_TRUE (result.error.isEmpty());
    EXPECT_EQ (result.root->getTagName(), "player");
    EXPECT_EQ (result.root->getNumChildElements(), 6);
    // Index 3 is the knob because images, label and keyboard come first.
    const auto* knob = result.root->getChildElement (3);
    EXPECT_EQ (knob->getTagName(), "knob");
    EXPECT_EQ (knob->getStringAttribute ("16782198"), "66dfc4c4");
    // Empty text elements are dropped: "images" holds nothing.
    EXPECT_EQ (result.root->getChildElement (0)->getNumChildElements(), 0);
}

TEST (LayoutReaderTest, BytesAreUtf8WhenValidElseLatin1)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        juce::String value;
    };
    // A single Latin-1 byte must read as the same character as its two-byte UTF-8 form. An
    // overlong sequence is not valid UTF-8, so the whole text falls back to reading each byte
    // alone. The explicit length 17 keeps bytes after the NUL in the input, yet the value is just
    // "a".
    const Case cases[] = {
        {"UTF-8", "<Player 8=\"caf\xc3\xa9\"/>", juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9"))},
        {"Latin-1", "<Player 8=\"caf\xe9\"/>", juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9"))},
        {"overlong UTF-8 read byte by byte", "<Player 8=\"\xc0\xaf\"/>",
         juce::String (juce::CharPointer_UTF8 ("\xc3\x80\xc2\xaf"))},
        {"text ends at NUL", std::string ("<Player 8=\"a\"/>\0<", 17), "a"},
    };
    for (const auto& c : cases)
    {
        const auto result = parse (c.bytes);
        ASSERT_NE (result.root, nullptr) << c.name << ": " << result.error;
        EXPECT_EQ (result.root->getStringAttribute ("8"), c.value) << c.name;
    }
}

// Texts the layout reader refuses itself, with the limit or the construct it names, and
// texts it passes to the framework's reader, whose own error text it reports.
TEST (LayoutReaderTest, HostileTexts)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* refusal; // in the message; null when the text reaches the framework
    };
    const std::string laughs = "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">"
                               "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;\">]><Player 8=\"&lol3;\"/>";
    // The limit cases come in pairs either side of the boundary (33 against 32 levels, 65,537
    // against 65,536 elements). Depth counts where an element sits even if it is empty, and levels
    // already closed do not add up. Text blocks and CDATA sections count as elements: 40,000 times
    // "x<b/>" makes 80,000.
    const Case cases[] = {
        {"internal DTD entities", laughs, "<!DOCTYPE"},
        {"a lower-case document type", "<!doctype x><Player/>", "<!DOCTYPE"},
        {"an entity declaration in a comment", "<Player><!-- <!ENTITY x \"y\"> --></Player>", "<!ENTITY"},
        {"100,000 levels", nested (100'000), "32 levels"},
        {"33 levels", nested (33), "32 levels"},
        {"an empty element at level 33",
         "<Player>" + repeat ("<a>", 31) + "<a/>" + repeat ("</a>", 31) + "</Player>", "32 levels"},
        {"33 levels after closed ones", "<Player>" + repeat ("<a></a>", 40) + nested (33).substr (8),
         "32 levels"},
        {"65,537 elements", flat (65'537), "65536 elements"},
        {"50 MiB of <a/>", flat (50 * 1024 * 1024 / 4), "65536 elements"},
        {"text blocks count as elements", "<Player>" + repeat ("x<b/>", 40'000) + "</Player>",
         "65536 elements"},
        {"CDATA sections count as elements", "<Player>" + repeat ("<![CDATA[]]>", 70'000) + "</Player>",
         "65536 elements"},
        {"262,145 attributes", attributes (262'145, false), "262144 attributes"},
        {"8,193 names", attributes (8'191, true), "8192 different"},
        {"markup as an entity name", "<Player>&<a/>;</Player>", "entity reference"},
        {"an entity name running over quotes", "<Player a=\"&x\" b=\"y;\"><a><a></a></a></Player>",
         "entity reference"},
        {"an entity without ';'", "<Player>" + repeat ("&x", 1000) + "</Player>", "entity reference"},
        {"a character reference at the end", "<Player>&#x", "character reference"},
        {"a character reference of NUL", "<Player>&#0;</Player>", "character reference"},
        {"a surrogate", "<Player>&#xD800;</Player>", "character reference"},
        {"13 decimal digits", "<Player>&#0000000000065;</Player>", "character reference"},
        {"a processing instruction before text", "<Player>x<?p?>y</Player>", "processing instruction"},
        {"an unterminated comment", "<Player a=\"1\" <!-- b=\"2\"/>", "unterminated comment"},
        {"an unterminated instruction", "<Player><? x", "unterminated processing instruction"},
        // Reach the framework, which builds or fails by itself.
        {"empty", "", nullptr},
        {"blanks", " \n\t", nullptr},
        {"no element", "hello", nullptr},
        {"root Panel", "<Panel width=\"10\"/>", nullptr},
        {"unclosed root", "<Player><knob/>", nullptr},
        {"unmatched quotes", "<Player 8=\"x/>", nullptr},
        {"32 levels", nested (32), nullptr},
        {"65,536 elements", flat (65'536), nullptr},
        {"262,144 attributes", attributes (262'144, false), nullptr},
        {"8,192 names", attributes (8'190, true), nullptr},
        {"markup inside comments, CDATA, instructions and values",
         "<Player>" + repeat ("<!--<a>--><![CDATA[<a>]]><?p <a>?><b 6=\"<Sans-Serif>\" 7='<a>'/>", 100) +
             "</Player>",
         nullptr},
        {"references", "<Player 8=\"&amp;&LT;&#65;&#x42;&nbsp;&#x10FFFF;\"/>", nullptr},
        {"a close tag without '>'", "<Player><a><a>text</a", nullptr},
    };
    for (const auto& c : cases)
    {
        const auto result = parse (c.text);
        if (c.refusal != nullptr)
        {
            EXPECT_EQ (result.root, nullptr) << c.name;
            EXPECT_TRUE (result.error.contains (c.refusal)) << c.name << ": " << result.error;
            continue;
        }
        // For every text that must reach the framework, preScan of the decoded text finds nothing
        // to refuse.
        EXPECT_TRUE (LayoutReader::preScan (textFromOutside (c.text)).isEmpty()) << c.name;
        expectScanCovers (c.text);
        if (result.root == nullptr)
        {
            EXPECT_TRUE (result.error.isNotEmpty()) << c.name;
        }
    }

    // The empty text gives the framework's own message, a Panel root is accepted, and the expected
    // value shows upper-case LT read as '<' and the unknown nbsp left as its bare name.
    EXPECT_EQ (parse ("").error, "not enough input");
    EXPECT_EQ (parse ("<Panel width=\"10\"/>").root->getTagName(), "Panel");
    EXPECT_EQ (parse ("<Player 8=\"&amp;&LT;&#65;&#x42;&nbsp;\"/>").root->getStringAttribute ("8"),
               "&<ABnbsp");
}

// Random edits of a layout, with the characters markup is made of: whatever the scan lets
// through, the framework's reader builds no more than it counted (and ends).
TEST (LayoutReaderTest, ScanCoversWhatTheReaderBuildsForEditedLayouts)
{
    // Fragments of markup, including unbalanced openers and closers, a two-byte character and
    // malformed tags, so edits hit every construct the scan must count.
    const std::string pieces[] = {"<",         ">",        "/>",    "</",   "\"",     "'",        "=",  "&",
                                  ";",         "&amp;",    "&#65;", "&x;",  "<!--",   "-->",      "<?", "?>",
                                  "<![CDATA[", "]]>",      "<a>",   "</a>", "<b/>",   " c=\"1\"", "x",  " ",
                                  "\r\n",      "\xc3\xa9", "<!x>",  "< a>", "<a b=1>"};
    std::string base = defaultLikeLayout();
    std::mt19937 random (11);
    std::map<Outcome, int> outcomes;
    for (int round = 0; round < 20'000; ++round)
    {
        std::string text = base;
        const int edits = 1 + int (random() % 6);
        for (int e = 0; e < edits; ++e)
        {
            // The position may equal the size, so an insert can append. std::string clamps the
            // erase length and the substr length at the end, so no count here can go out of range.
            const size_t at = random() % (text.size() + 1);
            switch (random() % 3)
            {
                case 0:
                    text.insert (at, pieces[random() % std::size (pieces)]);
                    break;
                case 1:
                    text.erase (at, random() % 8);
                    break;
                default:
                    text.insert (at, text.substr (random() % (text.size() + 1), random() % 40));
                    break;
            }
        }
        ++outcomes[expectScanCovers (text)];
        // Stopping at the first failing round keeps one bad reader from flooding the output with
        // thousands of similar failures.
        if (HasFailure())
            return;
    }
    // The edits reach every outcome often (about 8, 74 and 18 in a hundred).
    for (const auto outcome : {Outcome::refused, Outcome::failed, Outcome::built})
        EXPECT_GT (outcomes[outcome], 1'000);
}
