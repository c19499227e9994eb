#pragma once

#include <juce_core/juce_core.h>

// Walks a text the way the framework's XML reader (juce::XmlDocument) walks it, step for
// step, but only counts: the depth it would recurse to, the nodes it would make (elements,
// text blocks, CDATA sections) and the attributes. The reader carries on after most of its
// errors and builds what it can meanwhile, so its control flow is followed exactly, errors
// included, and nothing it would build escapes the count. The walk stops at the first limit
// passed, allocates nothing per node (only per distinct name) and takes time linear in the
// text. Names count because the reader keeps every tag and attribute name in the framework's
// process-wide string pool, a sorted array: each new name is an insertion, so the time for
// n new names grows with n squared (262,144 of them take half a minute).
//
// Where the reader's own walk cannot be followed safely, the text is refused:
// - an entity reference other than the five predefined ones, a character reference of a
//   Unicode scalar value, or an undefined name made of name characters: the reader takes an
//   undefined name up to the next ';' whatever lies between (quotes, tags), parses a name
//   that starts with '<' as markup, and rescans the rest of the text for every '&' that no
//   ';' follows;
// - a comment or processing instruction that never ends (each one rescans the text);
// - a processing instruction followed by text inside an element (the reader loops forever);
// - "<!DOCTYPE" and "<!ENTITY" anywhere (entity expansion without bound).
//
// Any thread; no GUI.
class XmlShapeScanner
{
public:
    struct Limits
    {
        int maxDepth = 0, maxNodes = 0, maxAttributes = 0, maxNames = 0;
    };

    // What the walk met before it ended or stopped.
    struct Shape
    {
        int depth = 0, nodes = 0, attributes = 0, names = 0;
    };

    // Empty when the reader may be given `text`, else the reason it may not.
    static juce::String scan (const juce::String& text, const Limits& limits, Shape* shape = nullptr);
};
