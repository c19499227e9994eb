/*
 * Decodes the bytes to text, lets the pre-scan refuse it, and only then lets the framework's XML
 * reader build the tree. Each way out fills one Result, whose error is empty only when root holds
 * a tree.
 */
#include "LayoutReader.h"

#include <new>

#include "TextFromOutside.h"

LayoutReader::Result LayoutReader::parse (const char* bytes, size_t size)
{
    try
    {
        const juce::String text = textFromOutside (bytes, size);
        Result result;
        result.error = preScan (text, &result.scanned);
        if (result.error.isNotEmpty())
            return result;

        juce::XmlDocument document (text);
        document.setEmptyTextElementsIgnored (true);
        result.root = document.getDocumentElement();
        if (result.root == nullptr)
        {
            result.error = document.getLastParseError();
            // The reader says nothing when the text holds no element at all.
            if (result.error.isEmpty())
                result.error = "no element found";
        }
        return result;
    }
    catch (const std::bad_alloc&)
    {
        // Running out of memory while decoding, scanning or parsing becomes a refusal with empty
        // scan counts.
        return {nullptr, "not enough memory to read the layout", {}};
    }
}

juce::String LayoutReader::preScan (const juce::String& text, XmlShapeScanner::Shape* shape)
{
    return XmlShapeScanner::scan (text, {kMaxDepth, kMaxElements, kMaxAttributes, kMaxNames}, shape);
}
