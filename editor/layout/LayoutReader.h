#pragma once

#include <memory>

#include <juce_core/juce_core.h>

#include "XmlShapeScanner.h"

// Turns an instrument's layout text into an XML tree, or into the alert text that says why
// not. The bytes are decoded by textFromOutside (UTF-8 when valid, else Latin-1), then
// pre-scanned before the framework's XML reader sees them: that reader recurses once per
// level, expands internal-DTD entities without bound and makes a node per tag and attribute,
// so a text with "<!DOCTYPE" or "<!ENTITY", nesting deeper than kMaxDepth, or more than
// kMaxElements elements or kMaxAttributes attributes is refused with a message that names
// the limit. The reader also keeps every tag and attribute name in the framework's global
// string pool, whose insertions cost time quadratic in the number of new names: more than
// kMaxNames different names are refused too. So is markup whose walk the reader would
// repeat without end or misread (see XmlShapeScanner). Empty text elements are dropped, as
// the layout format expects.
//
// Any thread; no GUI. The fuzz target layout runs it.
class LayoutReader
{
public:
    static constexpr int kMaxDepth = 32;
    static constexpr int kMaxElements = 65'536;
    static constexpr int kMaxAttributes = 262'144;
    static constexpr int kMaxNames = 8'192;

    struct Result
    {
        std::unique_ptr<juce::XmlElement> root; // null when refused or not parsed
        juce::String error;                     // the reason, when root is null
        XmlShapeScanner::Shape scanned;         // what the pre-scan met in the text
    };

    static Result parse (const char* bytes, size_t size);

    // Empty when `text` stays within the limits above, else the reason.
    static juce::String preScan (const juce::String& text, XmlShapeScanner::Shape* shape = nullptr);
};
