/*
 * Checks a demo panel's generated XML layout and the pictures embedded in it. SetUp parses the
 * layout text, keeps every child element as a control except the Images element, and decodes each
 * base64 picture into a map keyed by the integer value of its tag name. Decoding uses libpng's
 * simplified API, independent of the code that wrote the bytes, and yields straight ARGB. The
 * tests then check the control kinds and their numbered attributes, picture sizes, placement
 * inside the panel without overlaps, colours at probe boxes, and which way the meters rise.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>
#include <png.h>

#include "DemoPanel.h"

namespace
{
using Box = DemoPanel::Box;

struct Picture
{
    int width = 0, height = 0;
    std::vector<uint32_t> argb; // straight, row by row

    // Row-major lookup, widened to size_t before the multiply.
    uint32_t at (int x, int y) const { return argb[size_t (y) * size_t (width) + size_t (x)]; }
};

// Decoded with libpng's own reader, apart from the writer that made the bytes.
Picture decodePng (const void* data, size_t size)
{
    // The simplified API needs a zeroed png_image with its version set before reading. Any failure
    // returns an empty 0 x 0 Picture.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory (&image, data, size))
        return {};
    // Asking for ARGB gives four bytes per pixel in A, R, G, B order, and PNG_IMAGE_SIZE sizes the
    // buffer to match.
    image.format = PNG_FORMAT_ARGB;
    std::vector<uint8_t> bytes (PNG_IMAGE_SIZE (image));
    // A row stride of 0 lets libpng use its default packed rows, and no background colour or
    // colormap is passed.
    if (!png_image_finish_read (&image, nullptr, bytes.data(), 0, nullptr))
        return {};
    Picture picture{int (image.width), int (image.height), {}};
    picture.argb.resize (size_t (picture.width) * size_t (picture.height));
    // Each group of four bytes is packed with alpha in the top byte, matching the layout of the
    // constants it is compared with.
    for (size_t i = 0; i < picture.argb.size(); ++i)
        picture.argb[i] = uint32_t (bytes[4 * i]) << 24 | uint32_t (bytes[4 * i + 1]) << 16 |
                          uint32_t (bytes[4 * i + 2]) << 8 | uint32_t (bytes[4 * i + 3]);
    return picture;
}

// Every pixel of a box in a picture (offset by a frame's top) has this colour.
void expectFlat (const Picture& picture, const Box& box, uint32_t colour, int top = 0)
{
    // ASSERT_EQ returns from this helper at the first wrong pixel, so a bad box reports once
    // rather than once per pixel.
    for (int y = box.y; y < box.y + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x)
            ASSERT_EQ (picture.at (x, top + y), colour) << "pixel " << x << ", " << top + y;
}

Box boundsOf (const juce::XmlElement& e)
{
    // A missing x or y reads as 0, and a missing width or height reads as 50.
    return {e.getIntAttribute ("x"), e.getIntAttribute ("y"), e.getIntAttribute ("width", 50),
            e.getIntAttribute ("height", 50)};
}

bool overlap (const Box& a, const Box& b)
{
    // The comparisons are strict, so boxes that only share an edge do not overlap: a = {0, 0, 10,
    // 10} and b = {10, 0, 10, 10} give 10 < 10, which is false.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

class DemoPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string text = DemoPanel::layout();
        // `root` owns every element, and `controls` holds pointers into it, so the tree must
        // outlive the tests' use of those pointers.
        root = juce::parseXML (juce::String::fromUTF8 (text.data(), int (text.size())));
        ASSERT_NE (root, nullptr);
        for (auto* element : root->getChildIterator())
        {
            if (!element->hasTagName ("Images"))
            {
                controls.push_back (element);
                continue;
            }
            for (auto* picture : element->getChildIterator())
            {
                juce::MemoryBlock bytes;
                // Each picture element's text is base64 PNG bytes. A later element with the same
                // tag number would overwrite an earlier one in the map.
                ASSERT_TRUE (bytes.fromBase64Encoding (picture->getAllSubText()));
                pictures[picture->getTagName().getIntValue()] = decodePng (bytes.getData(), bytes.getSize());
            }
        }
    }

    // Returns matching controls in document order, so [0] is the first element of that kind.
    std::vector<const juce::XmlElement*> ofKind (const juce::String& tag) const
    {
        std::vector<const juce::XmlElement*> out;
        for (const auto* element : controls)
            if (element->hasTagName (tag))
                out.push_back (element);
        return out;
    }

    std::unique_ptr<juce::XmlElement> root;
    std::vector<const juce::XmlElement*> controls;
    std::map<int, Picture> pictures;
};
} // namespace

TEST_F (DemoPanelTest, LayoutHoldsEveryKindOfControlWithItsBinding)
{
    EXPECT_TRUE (root->hasTagName ("Player"));
    EXPECT_EQ (root->getIntAttribute ("width"), DemoPanel::kWidth);
    EXPECT_EQ (root->getIntAttribute ("height"), DemoPanel::kHeight);

    // Kind, then the codes its elements carry in attribute "2".
    const std::map<juce::String, std::multiset<int>> expected{
        {"knob", {2, 3, 101, 102, 103, 104, 207}},
        {"Combo", {3}},
        {"Button", {4, 5, 9, 10, 203}},
        {"fader", {100}},
        {"meter", {33, 34}},
        {"vu", {33}},
        {"keyboard", {1}},
    };
    // A multiset is used so that two elements of one kind sharing a code are caught, not merged.
    for (const auto& [kind, codes] : expected)
    {
        std::multiset<int> found;
        for (const auto* element : ofKind (kind))
            found.insert (element->getIntAttribute ("2", -1));
        EXPECT_EQ (found, codes) << kind;
    }
    std::set<int> labelRoles;
    // Labels without attribute "2" are ignored, and repeated roles collapse in the set.
    for (const auto* label : ofKind ("Label"))
        if (label->hasAttribute ("2"))
            labelRoles.insert (label->getIntAttribute ("2"));
    EXPECT_EQ (labelRoles, (std::set<int>{1, 2, 3}));

    // The pictures each control names, and the attributes that shape them.
    for (const auto* knob : ofKind ("knob"))
        EXPECT_EQ (knob->getIntAttribute ("1"), DemoPanel::kKnobStripId);
    // The code map above expects exactly one fader and one vu, which is the element [0] reads.
    EXPECT_EQ (ofKind ("fader")[0]->getIntAttribute ("1"), DemoPanel::kFaderHandleId);
    EXPECT_EQ (ofKind ("vu")[0]->getIntAttribute ("1"), DemoPanel::kVuStripId);
    EXPECT_EQ (ofKind ("vu")[0]->getIntAttribute ("11"), DemoPanel::kVuFrames);
    for (const auto* meter : ofKind ("meter"))
        EXPECT_EQ (meter->getIntAttribute ("1"), DemoPanel::kMeterBarId);
    for (const auto* button : ofKind ("Button"))
    {
        const int code = button->getIntAttribute ("2");
        // Only the button with code 9 names a picture; every other button must lack attribute "1".
        EXPECT_EQ (button->getIntAttribute ("1", -1), code == 9 ? DemoPanel::kButtonId : -1) << code;
        // Attribute "10" appears only on code 10 and attribute "3" only on code 203; any other
        // button must lack them.
        EXPECT_EQ (button->getStringAttribute ("10"), code == 10 ? "60" : "") << code;
        EXPECT_EQ (button->getStringAttribute ("3"), code == 203 ? "1" : "") << code;
    }

    // Colour keys: label text, all five of the combo's, and the keyboard's five.
    const std::map<juce::String, std::vector<const char*>> keys{
        {"Label", {"16777957"}},
        {"Combo", {"16779876", "16780388", "16780644", "16780900", "16780132"}},
        {"keyboard", {"16797796", "16797797", "16797799", "16797800", "16797798"}},
        {"Button", {"16777572", "16777573"}},
    };
    for (const auto& [kind, names] : keys)
        for (const char* name : names)
            EXPECT_TRUE (ofKind (kind)[0]->hasAttribute (name)) << kind << " " << name;
}

TEST_F (DemoPanelTest, PicturesHaveTheirSizesAndFrames)
{
    struct Case
    {
        int id, width, height;
    };
    const Case cases[] = {
        {DemoPanel::kKnobStripId, 48, 48 * 64}, {DemoPanel::kFaderHandleId, 36, 22},
        {DemoPanel::kVuStripId, 120, 72 * 60},  {DemoPanel::kMeterBarId, 120, 6},
        {DemoPanel::kButtonId, 56, 28},
    };
    // Asserting the count first also ensures that pictures[c.id] below finds an existing entry
    // instead of inserting an empty one.
    ASSERT_EQ (pictures.size(), std::size (cases));
    for (const auto& c : cases)
    {
        EXPECT_EQ (pictures[c.id].width, c.width) << c.id;
        EXPECT_EQ (pictures[c.id].height, c.height) << c.id;
    }
    // The background is not among the embedded pictures; it comes from its own accessor.
    const auto png = DemoPanel::backgroundPng();
    const Picture background = decodePng (png.data(), png.size());
    EXPECT_EQ (background.width, DemoPanel::kWidth);
    EXPECT_EQ (background.height, DemoPanel::kHeight);
}

// Every control lies inside the panel, no two of them (labels aside) overlap, and none
// covers the solid patch.
TEST_F (DemoPanelTest, ControlsStayApartAndOffTheSolidPatch)
{
    // Holds the non-label boxes placed so far, and each new control is checked against all of
    // them.
    std::vector<std::pair<Box, juce::String>> placed;
    for (const auto* element : controls)
    {
        Box box = boundsOf (*element);
        // Controls sized by their pictures: a knob frame, the image button's half.
        if (element->hasTagName ("knob"))
            box.width = box.height = DemoPanel::kKnobSide;
        if (element->hasTagName ("Button") && element->hasAttribute ("1"))
            box.width = box.height = DemoPanel::kButtonSide;
        // The name is the tag plus code, used only in failure messages.
        const juce::String name = element->getTagName() + " " + element->getStringAttribute ("2");
        EXPECT_TRUE (box.x >= 0 && box.y >= 0 && box.x + box.width <= DemoPanel::kWidth &&
                     box.y + box.height <= DemoPanel::kHeight)
            << name;
        // Labels are held to the panel bounds and kept off the solid patch too; only the overlap
        // check below skips them.
        EXPECT_FALSE (overlap (box, DemoPanel::kSolidPatch)) << name;
        if (element->hasTagName ("Label"))
            continue;
        for (const auto& [other, otherName] : placed)
            EXPECT_FALSE (overlap (box, other)) << name << " and " << otherName;
        placed.emplace_back (box, name);
    }
}

// The points screenshot tests probe hold the colours the panel documents.
TEST_F (DemoPanelTest, ProbesHoldTheirColours)
{
    const auto png = DemoPanel::backgroundPng();
    const Picture background = decodePng (png.data(), png.size());
    expectFlat (background, DemoPanel::kSolidPatch, DemoPanel::kSolidPatchColour);

    const Picture& knob = pictures[DemoPanel::kKnobStripId];
    for (int frame = 0; frame < DemoPanel::kKnobFrames; ++frame)
    {
        // Knob frames are stacked vertically, each one kKnobSide tall.
        const int top = frame * DemoPanel::kKnobSide;
        expectFlat (knob, DemoPanel::kKnobCentre, DemoPanel::kKnobCentreColour, top);
        // The arc's start shows the track colour only in frame 0 and the lit colour in every later
        // frame.
        expectFlat (knob, DemoPanel::kKnobArcStart,
                    frame == 0 ? DemoPanel::kKnobTrackColour : DemoPanel::kKnobLitColour, top);
    }
    expectFlat (pictures[DemoPanel::kFaderHandleId], DemoPanel::kFaderHandleLine,
                DemoPanel::kFaderHandleLineColour);
}

// The lamps light from the left; the top VU frame is the lowest level (needle far left).
TEST_F (DemoPanelTest, MetersRiseFromTheirFirstFrameAndLeftEdge)
{
    const Picture& bar = pictures[DemoPanel::kMeterBarId];
    // Green means G more than twice R, and red means R more than twice G.
    const auto green = [] (uint32_t argb) { return ((argb >> 8) & 0xffu) > 2 * ((argb >> 16) & 0xffu); };
    const auto red = [] (uint32_t argb) { return ((argb >> 16) & 0xffu) > 2 * ((argb >> 8) & 0xffu); };
    // x = 2 and x = 117 lie near the two ends of the 120-wide bar.
    EXPECT_TRUE (green (bar.at (2, 3)));
    EXPECT_TRUE (red (bar.at (117, 3)));

    const Picture& vu = pictures[DemoPanel::kVuStripId];
    const auto brightestColumn = [&] (int frame)
    {
        // The needle is the brightest thing on the dark face, below the scale.
        const int y = frame * DemoPanel::kVuHeight + 56;
        int best = 10;
        for (int x = 10; x < 110; ++x)
            if ((vu.at (x, y) & 0xffu) > (vu.at (best, y) & 0xffu))
                best = x;
        return best;
    };
    int previous = 0;
    for (int frame = 0; frame < DemoPanel::kVuFrames; ++frame)
    {
        // The needle's column may stay put but never move left from one frame to the next.
        EXPECT_GE (brightestColumn (frame), previous) << "frame " << frame;
        previous = brightestColumn (frame);
    }
    // The first frame's needle must lie left of column 45 and the last frame's right of column 75,
    // so the needle really sweeps across.
    EXPECT_LT (brightestColumn (0), 45);
    EXPECT_GT (brightestColumn (DemoPanel::kVuFrames - 1), 75);
}
