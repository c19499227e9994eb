#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Writes player layout texts for fixtures: a root element with attributes, then elements in
// document order, each with attributes in the order given, children and text. Pictures are
// written in the framework's memory-block base64 text form ("<byte count>.<characters>").
// Attribute values and texts are escaped; anything else is written as given, so a test can
// build malformed layouts by hand where it needs them. Test and tool code only.
class LayoutWriter
{
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    struct Element
    {
        std::string tag;
        Attributes attributes;
        std::vector<Element> children;
        std::string text;
    };

    // A picture element: tagged by its id, its text the picture's bytes in base64 form.
    static Element picture (const std::string& id, const std::vector<uint8_t>& bytes);
    // An "Images" element holding these pictures.
    static Element images (std::vector<Element> pictures);
    // The framework's memory-block text form of `bytes`.
    static std::string base64 (const std::vector<uint8_t>& bytes);

    // Appends an element; returns it for further attributes or children.
    Element& add (const std::string& tag, Attributes attributes = {});

    // The whole layout: the XML declaration (when `declaration`), then the root.
    std::string text() const;

    bool declaration = true;
    std::string rootTag = "Player";
    Attributes rootAttributes;
    std::vector<Element> elements;
};
