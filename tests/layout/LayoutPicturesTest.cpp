#include "LayoutReader.h"
#include "PictureDecoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "LayoutWriter.h"
#include "PictureWriter.h"

// A layout's pictures as a panel build reads them: the text parsed, each picture element's
// text taken from base64 and decoded, all within one budget.
namespace
{
using Bytes = std::vector<uint8_t>;

struct ReadLayout
{
    juce::String error;
    juce::String rootTag;
    std::vector<std::pair<juce::String, PictureDecoder::Picture>> pictures; // by tag, in order
};

ReadLayout readLayout (const std::string& text)
{
    ReadLayout read;
    auto result = LayoutReader::parse (text.data(), text.size());
    read.error = result.error;
    if (result.root == nullptr)
        return read;
    read.rootTag = result.root->getTagName();

    PictureDecoder::Budget budget;
    for (const auto* images : result.root->getChildIterator())
    {
        if (!images->hasTagName ("Images") && !images->getTagName().equalsIgnoreCase ("Images"))
            continue;
        for (const auto* element : images->getChildIterator())
        {
            juce::MemoryBlock bytes;
            if (!PictureDecoder::decodeBase64 (element->getAllSubText(), bytes))
                continue;
            auto picture = PictureDecoder::decode (bytes.getData(), bytes.getSize(), budget);
            if (picture.isValid())
                read.pictures.emplace_back (element->getTagName(), std::move (picture));
        }
    }
    return read;
}

std::vector<uint32_t> checkerboard (int width, int height)
{
    std::vector<uint32_t> argb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            argb.push_back ((x / 4 + y / 4) % 2 == 0 ? 0xff204060 : 0x80ffffff);
    return argb;
}

std::vector<uint32_t> premultiplied (std::vector<uint32_t> argb)
{
    for (auto& pixel : argb)
        if (pixel == 0x80ffffff)
            pixel = 0x807f7f7f;
    return argb;
}

long peakResidentKiB()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

TEST (LayoutPicturesTest, EachPictureDecodesOrIsDropped)
{
    const auto png = PictureWriter::png (24, 16, checkerboard (24, 16));
    const auto jpeg = PictureWriter::jpeg (16, 16, std::vector<uint32_t> (16 * 16, 0xff808080), 100);
    auto badCrc = png;
    badCrc[29] ^= 0xff; // the IHDR CRC
    const auto withoutTables = PictureWriter::withoutJpegSegments (jpeg, 0xdb);
    const Bytes gif{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0,    0, 0, ',', 0,
                    0,   0,   0,   1,   0,   1,   0, 0, 2, 2, 0x44, 1, 0, ';'};
    const auto hugePng = PictureWriter::pngDeclaring (100'000, 100'000); // 10^10 pixels in 65 bytes

    const auto base64 = LayoutWriter::base64 (png);
    const auto characters = base64.substr (base64.find ('.'));
    LayoutWriter writer;
    writer.add ("Images").children = {
        LayoutWriter::picture ("1", png),
        LayoutWriter::picture ("2", jpeg),
        LayoutWriter::picture ("3", gif),
        {"4", {}, {}, std::to_string (png.size() + 200) + characters}, // lying size
        {"5", {}, {}, characters},                                     // no size
        {"6", {}, {}, characters.substr (1)},                          // no point
        {"7", {}, {}, "4000000000" + characters},                      // a size no text holds
        LayoutWriter::picture ("8", badCrc),
        LayoutWriter::picture ("9", withoutTables),
        LayoutWriter::picture ("10", hugePng),
        {"11", {}, {}, ""},
        {"12", {}, {}, "\n    " + base64 + "\n  "}, // indented: the blanks are passed over
    };
    writer.add ("knob", {{"1", "1"}});
    writer.add ("images").children = {LayoutWriter::picture ("13", png)}; // tags ignore case

    const auto read = readLayout (writer.text());
    ASSERT_TRUE (read.error.isEmpty()) << read.error;
    ASSERT_EQ (read.pictures.size(), 4u);
    EXPECT_EQ (read.pictures[0].first, "1");
    EXPECT_EQ (read.pictures[1].first, "2");
    EXPECT_EQ (read.pictures[2].first, "12");
    EXPECT_EQ (read.pictures[3].first, "13");
    for (const size_t i : {0u, 2u, 3u})
    {
        EXPECT_EQ (read.pictures[i].second.width, 24);
        EXPECT_EQ (read.pictures[i].second.argb, premultiplied (checkerboard (24, 16)));
    }
    for (const uint32_t pixel : read.pictures[1].second.argb)
        EXPECT_NEAR (double (pixel & 0xff), 128.0, 2.0);
}

TEST (LayoutPicturesTest, RootOtherThanPlayerStillReads)
{
    // The panel refuses it; the reader does not judge the tag.
    LayoutWriter writer;
    writer.rootTag = "Panel";
    writer.add ("Images").children = {
        LayoutWriter::picture ("1", PictureWriter::solidPng (2, 2, 0xff000000))};
    const auto read = readLayout (writer.text());
    EXPECT_TRUE (read.error.isEmpty());
    EXPECT_EQ (read.rootTag, "Panel");
    EXPECT_EQ (read.pictures.size(), 1u);
}

TEST (LayoutPicturesTest, ThreeHundredLargePicturesFitFour)
{
    // One ~50 KB encoding of a single-colour 4,096 x 4,096 picture under 300 ids: four fit
    // the build's 2^26 pixels, the rest are dropped without being decoded.
    const auto png = PictureWriter::solidPng (4'096, 4'096, 0xff336699);
    std::vector<LayoutWriter::Element> pictures;
    for (int id = 1; id <= 300; ++id)
        pictures.push_back (LayoutWriter::picture (std::to_string (id), png));
    LayoutWriter writer;
    writer.add ("Images").children = std::move (pictures);

    const auto read = readLayout (writer.text());
    ASSERT_EQ (read.pictures.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (read.pictures[i].first, juce::String (int (i) + 1));
        EXPECT_EQ (read.pictures[i].second.argb.back(), 0xff336699u);
    }
}

TEST (LayoutPicturesTest, FortyMebibytesOfRandomPictures)
{
    // 128 pictures of 240 KiB each, random after a PNG or JPEG start (or none): the reader
    // and the decoder go through 40 MiB of text, nothing decodes, memory stays bounded.
    std::mt19937 random (23);
    const Bytes pngStart{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    const Bytes jpegStart{0xff, 0xd8, 0xff, 0xe0};
    std::vector<LayoutWriter::Element> pictures;
    for (int id = 0; id < 128; ++id)
    {
        Bytes bytes (240 * 1024);
        for (auto& b : bytes)
            b = uint8_t (random());
        const Bytes& start = id % 3 == 0 ? pngStart : jpegStart;
        if (id % 3 != 2)
            std::copy (start.begin(), start.end(), bytes.begin());
        pictures.push_back (LayoutWriter::picture (std::to_string (id), bytes));
    }
    LayoutWriter writer;
    writer.add ("Images").children = std::move (pictures);
    writer.add ("knob", {{"1", "3"}});
    const auto text = writer.text();
    ASSERT_GT (text.size(), 40u * 1024 * 1024);

    const long before = peakResidentKiB();
    const auto read = readLayout (text);
    EXPECT_TRUE (read.error.isEmpty()) << read.error;
    EXPECT_TRUE (read.pictures.empty());
    // The text in its three forms (bytes, string, tree) and one picture at a time.
    EXPECT_LT (peakResidentKiB() - before, 512L * 1024);
}
