// The layout reader as the player panel uses it, without any GUI. The first byte of an input
// says what the rest is:
//   bits 0-1: 0 or 2 layout text, 1 picture bytes, 3 a picture's base64 text;
//   bits 2-6 and 7: the group count of the group lists (0 .. 31, plus 60 when bit 7 is set).
// Layout text goes through the reader; its tree must not exceed what its pre-scan counted.
// Every attribute of every element goes through every attribute reader and the group list,
// and every picture element through the base64 reader and the decoder, with one budget.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "GroupMask.h"
#include "LayoutAttributes.h"
#include "LayoutReader.h"
#include "PictureDecoder.h"
#include "TextFromOutside.h"

namespace
{
// Small enough that a decode stays quick; the limits themselves are tested at full size.
constexpr int64_t kFuzzBudgetPixels = int64_t (1) << 20;

XmlShapeScanner::Shape shapeOf (const juce::XmlElement& element, int level = 1)
{
    XmlShapeScanner::Shape shape{level, 1, element.getNumAttributes(), 0};
    for (const auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
        {
            ++shape.nodes;
            continue;
        }
        const auto inner = shapeOf (*child, level + 1);
        shape.depth = std::max (shape.depth, inner.depth);
        shape.nodes += inner.nodes;
        shape.attributes += inner.attributes;
    }
    return shape;
}

void decodePicture (const juce::String& text, PictureDecoder::Budget& budget)
{
    juce::MemoryBlock bytes;
    if (!PictureDecoder::decodeBase64 (text, bytes))
        return;
    const auto picture = PictureDecoder::decode (bytes.getData(), bytes.getSize(), budget);
    if (picture.isValid() && picture.argb.size() != size_t (picture.width) * size_t (picture.height))
        __builtin_trap();
}

void readAttributes (const juce::XmlElement& element, int numGroups)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName (i);
        const auto& value = element.getAttributeValue (i);
        // A name may stand twice; the readers by name take its first value.
        const int number = LayoutAttributes::intAttribute (element, name, -1);
        if (number != LayoutAttributes::readInt (element.getStringAttribute (name)))
            __builtin_trap();
        (void)LayoutAttributes::limitRootSide (number);
        (void)LayoutAttributes::limitPosition (number);
        (void)LayoutAttributes::limitSize (number);
        (void)LayoutAttributes::boolAttribute (element, name);
        const double height =
            LayoutAttributes::numberAttribute (element, name, LayoutAttributes::kDefaultFontHeight);
        if (!std::isfinite (height))
            __builtin_trap();
        if (LayoutAttributes::textAttribute (element, name).length() > LayoutAttributes::kMaxTextCharacters)
            __builtin_trap();
        (void)LayoutAttributes::readColour (value);
        if (GroupMask::parse (value, numGroups).size() != size_t (numGroups))
            __builtin_trap();
    }
}

void readLayout (const uint8_t* data, size_t size, int numGroups)
{
    const auto result = LayoutReader::parse (reinterpret_cast<const char*> (data), size);
    if ((result.root == nullptr) == result.error.isEmpty())
        __builtin_trap();
    if (result.root == nullptr)
        return;

    const auto built = shapeOf (*result.root);
    const auto& scanned = result.scanned;
    if (built.depth > scanned.depth || built.nodes > scanned.nodes || built.attributes != scanned.attributes)
        __builtin_trap();

    PictureDecoder::Budget budget (kFuzzBudgetPixels);
    readAttributes (*result.root, numGroups);
    for (const auto* child : result.root->getChildIterator())
    {
        readAttributes (*child, numGroups);
        if (child->getTagName().equalsIgnoreCase ("Images"))
            for (const auto* picture : child->getChildIterator())
                decodePicture (picture->getAllSubText(), budget);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    const int numGroups = ((mode >> 2) & 0x1f) + ((mode & 0x80) != 0 ? 60 : 0);

    switch (mode & 3)
    {
        case 1:
        {
            PictureDecoder::Budget budget (kFuzzBudgetPixels);
            const auto picture = PictureDecoder::decode (data, size, budget);
            if (picture.isValid() &&
                (picture.argb.size() != size_t (picture.width) * size_t (picture.height) ||
                 budget.left() != kFuzzBudgetPixels - int64_t (picture.argb.size())))
                __builtin_trap();
            break;
        }
        case 3:
        {
            PictureDecoder::Budget budget (kFuzzBudgetPixels);
            decodePicture (textFromOutside (reinterpret_cast<const char*> (data), size), budget);
            break;
        }
        default:
            readLayout (data, size, numGroups);
            // The framework pools every tag and attribute name for the process and sweeps
            // the pool only every 30 s; swept now, a run frees what it allocated, and
            // libFuzzer does not run each input with new names again to look for a leak.
            juce::StringPool::getGlobalPool().garbageCollect();
            break;
    }
    return 0;
}
