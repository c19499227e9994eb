#include "CSettingsFileCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "EnginePlatform.h"
#include "ScopedFile.h"
#include "TextFromOutside.h"

namespace
{
constexpr size_t kEnd = std::string_view::npos;

bool startsWith (std::string_view text, size_t at, std::string_view prefix)
{
    return text.compare (at, prefix.size(), prefix) == 0;
}

bool containsIgnoringCase (std::string_view text, std::string_view upperCaseNeedle)
{
    const auto equal = [] (char a, char b) { return (a >= 'a' && a <= 'z' ? char (a - 'a' + 'A') : a) == b; };
    return std::search (text.begin(), text.end(), upperCaseNeedle.begin(), upperCaseNeedle.end(), equal) !=
           text.end();
}

// The position just past `terminator` at or after `from`, or kEnd.
size_t skipPast (std::string_view text, size_t from, std::string_view terminator)
{
    const size_t found = text.find (terminator, from);
    return found == kEnd ? kEnd : found + terminator.size();
}

bool isNameStart (char c)
{
    const auto byte = static_cast<unsigned char> (c);
    return std::isalpha (byte) || c == '_' || c == ':' || byte >= 0x80;
}

// The position just past an entity reference at `at` ('&'): the five predefined ones and
// character references only; the framework would look any other one up in a DTD, and reads
// one that starts with '<' as markup. kEnd for anything else.
size_t skipEntity (std::string_view text, size_t at)
{
    for (const std::string_view known : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        if (startsWith (text, at, known))
            return at + known.size();

    size_t i = at + 1;
    if (i >= text.size() || text[i] != '#')
        return kEnd;
    ++i;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex)
        ++i;
    const size_t digits = i;
    while (i < text.size() && i - digits < 8 &&
           (hex ? std::isxdigit (static_cast<unsigned char> (text[i]))
                : std::isdigit (static_cast<unsigned char> (text[i]))))
        ++i;
    return i > digits && i < text.size() && text[i] == ';' ? i + 1 : kEnd;
}

// The position just past the '>' of a tag whose name starts at `from`: attribute values
// quoted, no '<' and only known entities. kEnd when the tag is not of that form.
size_t skipTag (std::string_view text, size_t from, bool& selfClosing)
{
    if (from >= text.size() || !isNameStart (text[from]))
        return kEnd;

    char quote = 0;
    size_t i = from;
    while (i < text.size())
    {
        const char c = text[i];
        if (c == '<')
            return kEnd;
        if (c == '&')
        {
            if (quote == 0)
                return kEnd;
            i = skipEntity (text, i);
            if (i == kEnd)
                return kEnd;
            continue;
        }
        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '>')
        {
            selfClosing = text[i - 1] == '/';
            return i + 1;
        }
        ++i;
    }
    return kEnd;
}

// True when an element somewhere below `element` follows text among its siblings (mixed
// content). The framework's single-line writer indents such an element and then writes its
// null line end, reading through a null pointer.
bool hasElementAfterText (const juce::XmlElement& element)
{
    bool afterText = false;
    for (const auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (child->isTextElement())
            afterText = true;
        else if (afterText || hasElementAfterText (*child))
            return true;
    }
    return false;
}

// An element value as one line: the framework's single-line text, or, for mixed content,
// the same with empty line ends (indentation spaces only).
juce::String singleLineText (const juce::XmlElement& element)
{
    auto format = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    if (hasElementAfterText (element))
    {
        format.newLineChars = "";
        format.lineWrapLength = std::numeric_limits<int>::max();
    }
    return element.toString (format);
}
} // namespace

CSettingsFileCheck::Verdict CSettingsFileCheck::checkFile (const juce::File& file)
{
    if (!file.exists() && !file.isSymbolicLink())
        return Verdict::absent;

    // Only regular files open; a FIFO or a device gives nothing at once.
    const ScopedFile stream (openFileUtf8 (file.getFullPathName().toStdString()));
    if (stream == nullptr)
        return Verdict::refused;

    struct stat info
    {
    };
    if (::fstat (::fileno (stream.get()), &info) != 0 || info.st_size > kMaxBytes)
        return Verdict::refused;

    // One byte more than the size found, to notice a file that grew meanwhile.
    std::vector<char> bytes (static_cast<size_t> (info.st_size) + 1);
    const size_t read = std::fread (bytes.data(), 1, bytes.size(), stream.get());
    if (read > static_cast<size_t> (info.st_size))
        return Verdict::refused;

    return isAcceptableText (bytes.data(), read) ? Verdict::acceptable : Verdict::refused;
}

bool CSettingsFileCheck::isAcceptableText (const char* data, size_t size)
{
    if (data == nullptr || size == 0 || size > static_cast<size_t> (kMaxBytes) || data[0] != '<')
        return false;

    const std::string_view text (data, size);
    // The framework's UTF-8 reader steps past the end of text that is not valid UTF-8 and
    // overflows its buffer on five- and six-byte forms, which its own validity check lets
    // through: the strict check, which also refuses a NUL.
    if (!isStrictUtf8 (data, size))
        return false;
    // These two are refused wherever they stand, inside comments too, before the element
    // walk below skips comments and CDATA.
    if (containsIgnoringCase (text, "<!DOCTYPE") || containsIgnoringCase (text, "<!ENTITY"))
        return false;

    // Only the markup the framework writes. Its reader loops forever on a processing
    // instruction that text follows inside an element, so only the XML declaration at the
    // start is one.
    size_t i = startsWith (text, 0, "<?") ? skipPast (text, 2, "?>") : 0;
    int depth = 0;
    while (i != kEnd && i < text.size())
    {
        if (text[i] == '&')
        {
            i = skipEntity (text, i);
        }
        else if (text[i] != '<')
        {
            ++i;
        }
        else if (startsWith (text, i, "<!--"))
        {
            i = skipPast (text, i + 4, "-->");
        }
        else if (startsWith (text, i, "<![CDATA["))
        {
            i = skipPast (text, i + 9, "]]>");
        }
        else if (startsWith (text, i, "</"))
        {
            bool selfClosing = false;
            i = skipTag (text, i + 2, selfClosing);
            depth = std::max (0, depth - 1);
        }
        else
        {
            bool selfClosing = false;
            i = skipTag (text, i + 1, selfClosing);
            if (!selfClosing && ++depth > kMaxDepth)
                return false;
        }
    }
    return i != kEnd;
}

bool CSettingsFileCheck::setAside (const juce::File& file)
{
    const std::string path = file.getFullPathName().toStdString();
    const std::string aside = path + ".bad";
    // The system removes an older one, a folder too: the framework's walk of a folder would
    // decode the names in it unchecked.
    std::error_code error;
    std::filesystem::remove_all (aside, error);
    if (error)
        return false;
    return std::rename (path.c_str(), aside.c_str()) == 0;
}

juce::StringPairArray CSettingsFileCheck::readValues (const juce::String& text)
{
    juce::StringPairArray values (true);
    // Parsed from the text alone: without an input source no external entity can be read.
    juce::XmlDocument document (text);
    const std::unique_ptr<juce::XmlElement> root = document.getDocumentElementIfTagMatches ("PROPERTIES");
    if (root == nullptr)
        return values;

    for (const auto* value : root->getChildWithTagNameIterator ("VALUE"))
    {
        const juce::String name = value->getStringAttribute ("name");
        if (name.isEmpty())
            continue;
        const auto* child = value->getFirstChildElement();
        values.set (name, child != nullptr ? singleLineText (*child) : value->getStringAttribute ("val"));
    }
    return values;
}
