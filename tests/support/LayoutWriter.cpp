/*
 * Renders a LayoutWriter's elements as indented XML text, one tag per line, escaping only
 * attribute values and element text. Tags, names and the declaration are written verbatim.
 */
#include "LayoutWriter.h"

#include <juce_core/juce_core.h>

namespace
{
std::string escape (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    for (const char c : text)
    {
        // Only these four characters are replaced; an apostrophe is left as it is, since values
        // are always written inside double quotes.
        switch (c)
        {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

void write (std::string& out, const LayoutWriter::Element& element, const std::string& indent)
{
    out += indent + "<" + element.tag;
    for (const auto& [name, value] : element.attributes)
        out += " " + name + "=\"" + escape (value) + "\"";
    // An element with neither text nor children closes itself: a tag "Label" with no attributes
    // becomes <Label/>.
    if (element.children.empty() && element.text.empty())
    {
        out += "/>\n";
        return;
    }
    out += ">";
    // The text follows '>' directly, so with children it comes before the newline that starts
    // them.
    out += escape (element.text);
    if (!element.children.empty())
    {
        out += "\n";
        for (const auto& child : element.children)
            write (out, child, indent + "  ");
        // The indent is added only when there are children, which puts the closing tag on its own
        // line.
        out += indent;
    }
    out += "</" + element.tag + ">\n";
}
} // namespace

LayoutWriter::Element LayoutWriter::picture (const std::string& id, const std::vector<uint8_t>& bytes)
{
    return Element{id, {}, {}, base64 (bytes)};
}

LayoutWriter::Element LayoutWriter::images (std::vector<Element> pictures)
{
    return Element{"Images", {}, std::move (pictures), {}};
}

std::string LayoutWriter::base64 (const std::vector<uint8_t>& bytes)
{
    const juce::MemoryBlock block (bytes.data(), bytes.size());
    return block.toBase64Encoding().toStdString();
}

LayoutWriter::Element& LayoutWriter::add (const std::string& tag, Attributes attributes)
{
    elements.push_back (Element{tag, std::move (attributes), {}, {}});
    // The returned reference points into `elements`, so a later add may reallocate the vector and
    // leave it dangling.
    return elements.back();
}

std::string LayoutWriter::text() const
{
    std::string out;
    if (declaration)
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The root is built as a temporary Element holding a copy of every element, so text() leaves
    // the writer unchanged.
    write (out, Element{rootTag, rootAttributes, elements, {}}, "");
    return out;
}
