#include "LayoutReader.h"

#include <new>

#include "TextFromOutside.h"
#include "XmlShapeScanner.h"

LayoutReader::Result LayoutReader::parse (const char* bytes, size_t size)
{
    try
    {
        const juce::String text = textFromOutside (bytes, size);
        if (const auto refusal = preScan (text); refusal.isNotEmpty())
            return {nullptr, refusal};

        juce::XmlDocument document (text);
        document.setEmptyTextElementsIgnored (true);
        Result result;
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
        return {nullptr, "not enough memory to read the layout"};
    }
}

juce::String LayoutReader::preScan (const juce::String& text)
{
    return XmlShapeScanner::scan (text, {kMaxDepth, kMaxElements, kMaxAttributes, kMaxNames});
}
