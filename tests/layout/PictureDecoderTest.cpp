/*
 * Checks a decoder that turns PNG and JPEG bytes into premultiplied ARGB pixels. Each test writes
 * its input with PictureWriter, builds the expected straight colours alongside, and compares them
 * after premultiplying them with the local helper. When the framework's graphics module is built
 * in, every valid picture is also compared pixel by pixel with what the framework's own loader
 * produces. A Budget caps the pixels decoded across calls, and the tests check that a failed
 * decode takes nothing from it. Truncated, corrupted, oversized or foreign bytes must give an
 * invalid picture, and base64 text that fails to parse must leave the output block untouched.
 */
#include "PictureDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PictureWriter.h"

#if ORBELLINE_HAVE_JUCE_GRAPHICS
#include <juce_graphics/juce_graphics.h>
#endif

namespace
{
using Bytes = std::vector<uint8_t>;
using Picture = PictureDecoder::Picture;
using Budget = PictureDecoder::Budget;

// The premultiplied form of a straight ARGB colour, as the framework's ARGB images hold it.
uint32_t premultiplied (uint32_t argb)
{
    const uint32_t a = argb >> 24;
    // A fully clear pixel becomes all zero, so its colour is dropped rather than scaled.
    if (a == 0)
        return 0;
    // Rounds by adding 0x7f before the shift, so that 0x80ff8040 gives (255 * 128 + 127) >> 8 =
    // 127 for red. Opaque channels bypass the formula because 255 * 255 + 127 >> 8 gives 254 and
    // would darken white.
    const auto scale = [a] (uint32_t c) { return a == 255 ? c : (c * a + 0x7f) >> 8; };
    return (a << 24) | (scale ((argb >> 16) & 0xff) << 16) | (scale ((argb >> 8) & 0xff) << 8) |
           scale (argb & 0xff);
}

// The chunk at `offset` of a PNG: its whole length with type and CRC.
size_t pngChunkSize (const Bytes& png, size_t offset)
{
    // The four length bytes are big-endian and count only the data. The 12 added bytes are the
    // length, type and CRC fields, so an IHDR with 13 data bytes spans 25.
    return 12 + (size_t (png[offset]) << 24 | size_t (png[offset + 1]) << 16 | size_t (png[offset + 2]) << 8 |
                 size_t (png[offset + 3]));
}

// A pattern of colours with every alpha class (opaque, clear, between).
std::vector<uint32_t> pattern (int width, int height)
{
    std::vector<uint32_t> argb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // (x + y) % 4 chooses the alpha class: 0 is opaque, 1 is clear, and 2 or 3 take an
            // alpha from the position. That alpha can itself land on 0 or 255.
            const uint32_t alpha = (x + y) % 4 == 0   ? 0xff
                                   : (x + y) % 4 == 1 ? 0x00
                                                      : uint32_t (37 * x + 11 * y) & 0xff;
            // Each channel is a different position formula reduced modulo 256, so neighbouring
            // pixels differ in every channel.
            argb.push_back (alpha << 24 | uint32_t (x * 19 + y * 7) % 256 << 16 |
                            uint32_t (x * y * 5) % 256 << 8 | uint32_t (255 - x * 13) % 256);
        }
    return argb;
}

// Uses the two-argument overload, so no Budget is passed in.
Picture decode (const Bytes& bytes)
{
    return PictureDecoder::decode (bytes.data(), bytes.size());
}

// A smooth picture (JPEG loses little of it) as RGB samples.
std::vector<uint8_t> smoothRgb (int width, int height)
{
    // Three samples per pixel: red ramps across x, green ramps down y, and blue stays at 128.
    // Because x < width, red stays below 255.
    std::vector<uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            samples.insert (samples.end(),
                            {uint8_t (x * 255 / width), uint8_t (y * 255 / height), uint8_t (128)});
    return samples;
}

// Alpha must match exactly while each colour channel may be off by up to tolerance. `worst` holds
// the largest channel difference over every pixel, so a single report covers the whole picture.
void expectWithin (const Picture& picture, const std::vector<uint32_t>& argb, int tolerance, const char* name)
{
    ASSERT_EQ (picture.argb.size(), argb.size()) << name;
    int worst = 0;
    for (size_t i = 0; i < argb.size(); ++i)
    {
        EXPECT_EQ (picture.argb[i] >> 24, argb[i] >> 24) << name << " at " << i;
        // The shifts 0, 8 and 16 select blue, green and red. The alpha byte was already compared
        // above.
        for (int shift = 0; shift < 24; shift += 8)
            worst = std::max (
                worst, std::abs (int ((picture.argb[i] >> shift) & 0xff) - int ((argb[i] >> shift) & 0xff)));
    }
    EXPECT_LE (worst, tolerance) << name;
}

#if ORBELLINE_HAVE_JUCE_GRAPHICS
// The framework's loader on the same (valid) bytes: the pixels a juce::Image of ours must
// hold.
void expectSameAsFramework (const Bytes& bytes, const Picture& picture, const char* name)
{
    const auto image = juce::ImageFileFormat::loadFrom (bytes.data(), bytes.size());
    ASSERT_TRUE (image.isValid()) << name;
    ASSERT_EQ (image.getWidth(), picture.width) << name;
    ASSERT_EQ (image.getHeight(), picture.height) << name;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
        {
            // For ARGB images the stored premultiplied word is read through the pixel pointer.
            // Other formats go through getPixelAt.
            const uint32_t expected =
                image.getFormat() == juce::Image::ARGB
                    ? reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y))->getNativeARGB()
                    : image.getPixelAt (x, y).getARGB();
            ASSERT_EQ (picture.argb[size_t (y * picture.width + x)], expected)
                << name << " at " << x << "," << y;
        }
}
#else
// Without the graphics module this does nothing, so the tests still check the decoder on its own.
void expectSameAsFramework (const Bytes&, const Picture&, const char*) {}
#endif
} // namespace

TEST (PictureDecoderTest, PremultipliesAsTheFrameworkStoresPixels)
{
    struct Case
    {
        uint32_t straight, stored;
    };
    // Worked case: 0xfeffffff gives (255 * 254 + 127) >> 8 = 253, which is 0xfd. 0x01ffffff gives
    // (255 + 127) >> 8 = 1 in each channel.
    const Case cases[] = {
        {0xffabcdef, 0xffabcdef}, {0x00abcdef, 0x00000000}, {0x80ff8040, 0x807f4020},
        {0x01ffffff, 0x01010101}, {0xfeffffff, 0xfefdfdfd}, {0x40c86400, 0x40321900},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (premultiplied (c.straight), c.stored);
        // A 1 x 1 PNG carries the straight colour, and the decoder must store exactly the
        // premultiplied value.
        const auto picture = decode (PictureWriter::png (1, 1, {c.straight}));
        ASSERT_TRUE (picture.isValid());
        EXPECT_EQ (picture.argb[0], c.stored);
#if ORBELLINE_HAVE_JUCE_GRAPHICS
        juce::PixelARGB pixel;
        pixel.setARGB (uint8_t (c.straight >> 24), uint8_t (c.straight >> 16), uint8_t (c.straight >> 8),
                       uint8_t (c.straight));
        // Cross-checks the helper's rounding against the framework's own premultiply.
        pixel.premultiply();
        EXPECT_EQ (pixel.getNativeARGB(), c.stored);
#endif
    }
}

// Every colour type and bit depth, plain and interlaced: the pixels written, as the
// framework's loader would give them.
TEST (PictureDecoderTest, EveryPngColourType)
{
    constexpr int width = 13, height = 11; // every interlace pass has pixels
    const auto straight = pattern (width, height);

    struct Case
    {
        const char* name;
        PictureWriter::PngImage image;
        std::vector<uint32_t> expected; // straight ARGB
    };
    std::vector<Case> cases;

    const auto greyCase = [&] (const char* name, int depth, bool withTransparent)
    {
        // Colour type 0 is greyscale in the PNG standard. The picture starts non-interlaced, and
        // the loop at the end of the test runs both forms.
        Case c{name, {width, height, 0, depth, false, {}, {}, {}}, {}};
        // top is the largest sample value: 1 at depth 1, 65535 at depth 16.
        const uint32_t top = (1u << depth) - 1;
        for (size_t i = 0; i < straight.size(); ++i)
        {
            // The sample comes from the pattern's bits 8 and up, reduced into 0 .. top. At depth 2
            // this gives 0 .. 3, which stretches to grey 0, 85, 170 or 255.
            const uint32_t value = uint32_t (straight[i] >> 8) % (top + 1);
            c.image.samples.push_back (uint16_t (value));
            // 16-bit samples lose their low byte; smaller ones stretch to 0 .. 255.
            const uint32_t grey = depth == 16 ? value >> 8 : value * 255 / top;
            // With a tRNS key of 0, every sample equal to 0 is fully clear, so its expected pixel
            // is all zero.
            const bool clear = withTransparent && value == 0;
            c.expected.push_back (clear ? 0 : 0xff000000 | grey << 16 | grey << 8 | grey);
        }
        if (withTransparent)
            c.image.transparent = {0};
        cases.push_back (c);
    };
    for (const int depth : {1, 2, 4, 8, 16})
        greyCase ("grey", depth, false);
    greyCase ("grey with tRNS", 8, true);
    greyCase ("grey 2-bit with tRNS", 2, true);

    for (const int depth : {8, 16})
    {
        // Colour types 2 (RGB), 6 (RGBA) and 4 (grey with alpha) are each built at depths 8 and 16
        // from the same pattern.
        Case rgb{"RGB", {width, height, 2, depth, false, {}, {}, {}}, {}};
        Case rgba{"RGBA", {width, height, 6, depth, false, {}, {}, {}}, {}};
        Case greyAlpha{"grey + alpha", {width, height, 4, depth, false, {}, {}, {}}, {}};
        for (const uint32_t pixel : straight)
        {
            const uint32_t a = pixel >> 24, r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff,
                           b = pixel & 0xff;
            const uint16_t scale = depth == 16 ? 257 : 1; // v * 257 keeps v in the high byte
            rgb.image.samples.insert (rgb.image.samples.end(),
                                      {uint16_t (r * scale), uint16_t (g * scale), uint16_t (b * scale)});
            // RGB has no alpha, so the pattern's alpha is dropped and the pixel is expected
            // opaque.
            rgb.expected.push_back (0xff000000 | (pixel & 0xffffff));
            rgba.image.samples.insert (
                rgba.image.samples.end(),
                {uint16_t (r * scale), uint16_t (g * scale), uint16_t (b * scale), uint16_t (a * scale)});
            rgba.expected.push_back (pixel);
            greyAlpha.image.samples.insert (greyAlpha.image.samples.end(),
                                            {uint16_t (g * scale), uint16_t (a * scale)});
            // Grey with alpha takes green as its grey value and keeps the pattern's alpha.
            greyAlpha.expected.push_back (a << 24 | g << 16 | g << 8 | g);
        }
        cases.insert (cases.end(), {rgb, rgba, greyAlpha});
    }

    {
        // The key colour is that of one pixel.
        Case rgbKey{"RGB with tRNS", {width, height, 2, 8, false, {}, {}, {}}, {}};
        // The pixel at index 1 is (1, 0). Its alpha is clear in the pattern, but only its RGB
        // serves as the key.
        const uint32_t key = straight[1] & 0xffffff;
        rgbKey.image.transparent = {uint16_t (key >> 16), uint16_t ((key >> 8) & 0xff),
                                    uint16_t (key & 0xff)};
        for (const uint32_t pixel : straight)
        {
            const uint32_t r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            rgbKey.image.samples.insert (rgbKey.image.samples.end(),
                                         {uint16_t (r), uint16_t (g), uint16_t (b)});
            // The comparison is by colour, not by index, so any other pixel that happens to share
            // the key's RGB is expected clear as well.
            rgbKey.expected.push_back ((pixel & 0xffffff) == key ? 0 : 0xff000000 | (pixel & 0xffffff));
        }
        cases.push_back (rgbKey);
    }

    for (const int depth : {1, 2, 4, 8})
    {
        Case palette{"palette", {width, height, 3, depth, false, {}, {}, {}}, {}};
        // The palette size is 2^depth, capped at 37: 2 entries at depth 1, 16 at depth 4, and 37
        // at depth 8.
        const size_t entries = std::min (size_t (1) << depth, size_t (37));
        // The entries are the first pattern colours, alpha included, so the palette pictures also
        // contain partly clear pixels.
        palette.image.palette.assign (straight.begin(), straight.begin() + long (entries));
        for (size_t i = 0; i < straight.size(); ++i)
        {
            // The indices step by 7 modulo the entry count, so every entry is used.
            const size_t index = (i * 7) % entries;
            palette.image.samples.push_back (uint16_t (index));
            palette.expected.push_back (palette.image.palette[index]);
        }
        cases.push_back (palette);
    }

    // `c` is a copy, so setting `interlaced` on it leaves the cases unchanged.
    for (auto c : cases)
    {
        for (const bool interlaced : {false, true})
        {
            c.image.interlaced = interlaced;
            const auto name = std::string (c.name) + " " + std::to_string (c.image.bitDepth) + "-bit" +
                              (interlaced ? " interlaced" : "");
            const auto bytes = PictureWriter::png (c.image);
            const auto picture = decode (bytes);
            ASSERT_TRUE (picture.isValid()) << name;
            EXPECT_EQ (picture.width, width);
            EXPECT_EQ (picture.height, height);
            std::vector<uint32_t> expected;
            // Expectations are built straight and premultiplied only here, the same way the
            // decoder's output is stored.
            for (const uint32_t pixel : c.expected)
                expected.push_back (premultiplied (pixel));
            EXPECT_EQ (picture.argb, expected) << name;
            expectSameAsFramework (bytes, picture, name.c_str());
        }
    }
}

TEST (PictureDecoderTest, JpegWithinToleranceOfWhatWasWritten)
{
    constexpr int width = 40, height = 24;
    const auto rgb = smoothRgb (width, height);

    struct Case
    {
        const char* name;
        int components;
        bool progressive;
    };
    for (const Case c :
         {Case{"RGB", 3, false}, Case{"RGB progressive", 3, true}, Case{"grey", 1, false},
          Case{"grey progressive", 1, true}, Case{"CMYK", 4, false}, Case{"CMYK progressive", 4, true}})
    {
        // The fields are width, height, component count, samples, a writer setting and the
        // progressive flag, with samples filled in below.
        PictureWriter::JpegImage image{width, height, c.components, {}, 95, c.progressive};
        std::vector<uint32_t> expected;
        for (size_t i = 0; i < size_t (width * height); ++i)
        {
            const uint8_t r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
            if (c.components == 3)
            {
                image.samples.insert (image.samples.end(), {r, g, b});
                expected.push_back (0xff000000u | uint32_t (r) << 16 | uint32_t (g) << 8 | b);
            }
            else if (c.components == 1)
            {
                // Grey pictures take green as their sample, and the same green is expected back in
                // every channel.
                image.samples.push_back (g);
                expected.push_back (0xff000000u | uint32_t (g) << 16 | uint32_t (g) << 8 | g);
            }
            else
            {
                // Inverted CMYK with K = 255 (no black ink) is the colour itself.
                image.samples.insert (image.samples.end(), {r, g, b, 255});
                expected.push_back (0xff000000u | uint32_t (r) << 16 | uint32_t (g) << 8 | b);
            }
        }
        const auto bytes = PictureWriter::jpeg (image);
        const auto picture = decode (bytes);
        ASSERT_TRUE (picture.isValid()) << c.name;
        EXPECT_EQ (picture.width, width);
        EXPECT_EQ (picture.height, height);
        expectWithin (picture, expected, 8, c.name); // chroma is stored at half resolution
        if (c.components != 4)                       // the framework does not read CMYK
            expectSameAsFramework (bytes, picture, c.name);
    }

    // Black ink darkens: C, M, Y stored as 255 (none) and K as 128.
    const auto grey =
        decode (PictureWriter::jpeg ({8, 8, 4, std::vector<uint8_t> (8 * 8 * 4, 0), 95, false}));
    // Under the inverted convention, all-zero samples mean full ink in every channel, so the first
    // pixel must be exactly black.
    ASSERT_TRUE (grey.isValid());
    EXPECT_EQ (grey.argb[0], 0xff000000u);
    std::vector<uint8_t> halfInk;
    for (int i = 0; i < 64; ++i)
        halfInk.insert (halfInk.end(), {255, 255, 255, 128});
    const auto dark = decode (PictureWriter::jpeg ({8, 8, 4, halfInk, 95, false}));
    ASSERT_TRUE (dark.isValid());
    // K = 128 with no colour ink should decode to mid grey 0x80, within 3 per channel.
    expectWithin (dark, std::vector<uint32_t> (64, 0xff808080u), 3, "half black");
}

// Bytes that must not become a picture: no crash, no allocation of a declared size, no
// half picture.
TEST (PictureDecoderTest, HostileBytes)
{
    const auto png = PictureWriter::png (16, 16, pattern (16, 16));
    // A solid 32 x 32 JPEG; like the PNG above, it is first shown to decode while intact.
    const auto jpeg = PictureWriter::jpeg (32, 32, std::vector<uint32_t> (32 * 32, 0xff336699));
    ASSERT_TRUE (decode (png).isValid());
    ASSERT_TRUE (decode (jpeg).isValid());

    // Keeps only the first `size` bytes, which is how the truncated inputs are made.
    const auto cut = [] (const Bytes& bytes, size_t size)
    { return Bytes (bytes.begin(), bytes.begin() + long (size)); };
    // XORs one byte with 0x55, which always changes it.
    const auto flipped = [] (Bytes bytes, size_t at)
    {
        bytes[at] ^= 0x55;
        return bytes;
    };
    // Marker 0xdb is the JPEG segment that defines quantisation tables. The size check confirms
    // that at least one was removed.
    const auto withoutTables = PictureWriter::withoutJpegSegments (jpeg, 0xdb);
    ASSERT_LT (withoutTables.size(), jpeg.size());
    // A JPEG whose frame header claims 65,535 x 65,535 pixels.
    Bytes hugeJpeg = jpeg;
    // After the FF C0 frame marker come two length bytes, one precision byte, then height and
    // width at i + 5 .. i + 8. Filling those four bytes with 0xff declares 65,535 on each side.
    // The loop bound keeps i + 8 in range.
    for (size_t i = 0; i + 8 < hugeJpeg.size(); ++i)
        if (hugeJpeg[i] == 0xff && hugeJpeg[i + 1] == 0xc0)
        {
            std::fill (hugeJpeg.begin() + long (i) + 5, hugeJpeg.begin() + long (i) + 9, 0xff);
            break;
        }

    // For example, a 13-byte IHDR spans 25 bytes, so the next chunk starts at 8 + 25 = 33.
    const size_t idat = 8 + pngChunkSize (png, 8); // IHDR first, then IDAT
    // A whole 16 x 16 GIF of one colour.
    const Bytes gif{'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0,  0,
                    0,   ',', 0,   0,   0,   0,   16, 0, 16, 0, 0,    2, 2, 0x44, 1,    0,    ';'};
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // Offset 8 + 8 + 13 is the first byte of the IHDR CRC. Cutting 12 bytes removes the whole
    // data-less IEND. idat + chunk size - 2 lands inside the IDAT CRC.
    const Case cases[] = {
        {"nothing", {}},
        {"a GIF", gif},
        {"a BMP", {'B', 'M', 0x3a, 0, 0, 0, 0, 0, 0, 0, 0x36, 0}},
        {"a PNG signature alone", cut (png, 8)},
        {"a PNG with a bad IHDR CRC", flipped (png, 8 + 8 + 13)},
        {"a PNG of bit depth 3", PictureWriter::pngDeclaring (16, 16, 3, 6)},
        {"a PNG of colour type 5", PictureWriter::pngDeclaring (16, 16, 8, 5)},
        {"a PNG of width 0", PictureWriter::pngDeclaring (0, 16)},
        {"a PNG cut in IHDR", cut (png, 20)},
        {"a PNG cut in its pixels", cut (png, idat + 20)},
        {"a PNG without IEND", cut (png, png.size() - 12)},
        {"a PNG cut in IEND", cut (png, png.size() - 1)},
        {"a PNG with a bad pixel CRC", flipped (png, idat + pngChunkSize (png, idat) - 2)},
        {"65 bytes declaring 10^10 pixels", PictureWriter::pngDeclaring (100'000, 100'000)},
        {"65,535 x 65,535", PictureWriter::pngDeclaring (65'535, 65'535)},
        {"65,536 x 1", PictureWriter::pngDeclaring (65'536, 1)},
        {"4,097 x 4,096", PictureWriter::pngDeclaring (4'097, 4'096)},
        {"a JPEG without quantisation tables", withoutTables},
        {"a JPEG cut in its scan", cut (jpeg, jpeg.size() * 2 / 3)},
        {"a JPEG without its end marker", cut (jpeg, jpeg.size() - 2)},
        {"a JPEG claiming 65,535 x 65,535", hugeJpeg},
        {"a JPEG start alone", {0xff, 0xd8, 0xff}},
    };
    for (const auto& c : cases)
    {
        // Each case gets a fresh budget, so a case that wrongly took pixels shows up in its own
        // report.
        Budget budget;
        EXPECT_FALSE (PictureDecoder::decode (c.bytes.data(), c.bytes.size(), budget).isValid()) << c.name;
        // A rejected input must take nothing, leaving the full kMaxPixelsPerBuild.
        EXPECT_EQ (budget.left(), PictureDecoder::kMaxPixelsPerBuild) << c.name;
    }
    // A null pointer must be refused even when a non-zero size is given.
    EXPECT_FALSE (PictureDecoder::decode (nullptr, 10).isValid());
}

// The accepted sizes show each side may reach 65,535 while the pixel count may reach 4,096 x 4,096
// = 16,777,216. Adding one row or column to that square is refused.
TEST (PictureDecoderTest, SizeLimits)
{
    // The sides and the pixel count at their limits decode; one pixel more does not.
    for (const auto& [w, h, fits] :
         {std::tuple{65'535, 1, true}, std::tuple{1, 65'535, true}, std::tuple{4'096, 4'096, true},
          std::tuple{4'097, 4'096, false}, std::tuple{4'096, 4'097, false}})
    {
        const auto picture = decode (PictureWriter::solidPng (w, h, 0xff102030));
        EXPECT_EQ (picture.isValid(), fits) << w << " x " << h;
        if (fits)
        {
            EXPECT_EQ (picture.argb.size(), size_t (w) * size_t (h));
            // The colour is opaque, so its premultiplied form equals the straight one, and the
            // last pixel shows the whole height was decoded.
            EXPECT_EQ (picture.argb.back(), 0xff102030u);
        }
    }
}

TEST (PictureDecoderTest, AncillaryChunksAreSkippedUnread)
{
    // 4 MiB of text, compressed text, a colour profile and an unknown chunk before the
    // pixels: skipped, the picture is the same.
    const auto png = PictureWriter::png (16, 16, pattern (16, 16));
    // Everything from this offset onward is IDAT and IEND, which are appended after the inserted
    // chunks.
    const size_t afterHeader = 8 + pngChunkSize (png, 8);
    Bytes bloated (png.begin(), png.begin() + long (afterHeader));
    const Bytes big (4 * 1024 * 1024, 'a');
    // Five chunks of 4 MiB each, about 20 MiB in all, sit between IHDR and the pixel data.
    for (const char* type : {"tEXt", "zTXt", "iCCP", "prVt", "sPLT"})
        PictureWriter::appendPngChunk (bloated, type, big);
    bloated.insert (bloated.end(), png.begin() + long (afterHeader), png.end());

    const auto plain = decode (png);
    const auto picture = decode (bloated);
    ASSERT_TRUE (picture.isValid());
    // The pixels must match the plain decode exactly, so none of the inserted chunks affected the
    // result.
    EXPECT_EQ (picture.argb, plain.argb);
}

TEST (PictureDecoderTest, OneBudgetForABuild)
{
    // One encoding of a single-colour 4,096 x 4,096 picture, 300 times: four fit 2^26 pixels.
    const auto png = PictureWriter::solidPng (4'096, 4'096, 0xff00ff00);
    // The small encoded size shows the limit comes from the pixel budget, not from the size of the
    // input.
    EXPECT_LT (png.size(), 100'000u);
    Budget budget;
    int decoded = 0;
    for (int i = 0; i < 300; ++i)
    {
        const auto picture = PictureDecoder::decode (png.data(), png.size(), budget);
        if (picture.isValid())
        {
            ++decoded;
            EXPECT_EQ (picture.argb[12'345], 0xff00ff00u);
        }
    }
    EXPECT_EQ (decoded, 4);
    // Four decodes use exactly 4 x 2^24 = 2^26, leaving zero; the other 296 attempts took nothing.
    EXPECT_EQ (budget.left(), 0);

    // What is left decides; a picture that fails takes nothing.
    Budget small (100);
    // 4,096 x 4,096 is far above 100, so the decode fails and the 100 pixels remain.
    EXPECT_FALSE (PictureDecoder::decode (png.data(), png.size(), small).isValid());
    EXPECT_EQ (small.left(), 100);
    const auto tiny = PictureWriter::png (10, 10, pattern (10, 10));
    // A 10 x 10 picture takes exactly the 100 that are left.
    EXPECT_TRUE (PictureDecoder::decode (tiny.data(), tiny.size(), small).isValid());
    EXPECT_EQ (small.left(), 0);
    // With nothing left, even this small picture is refused.
    EXPECT_FALSE (PictureDecoder::decode (tiny.data(), tiny.size(), small).isValid());

    // take refuses more than is left and refuses a negative count, so the budget can never grow.
    EXPECT_FALSE (Budget (5).take (6));
    EXPECT_FALSE (Budget (5).take (-1));
}

TEST (PictureDecoderTest, ProgressiveJpegMemoryWithinTheBudget)
{
    // CMYK keeps 8 bytes of coefficients per pixel until the last scan; a baseline picture
    // keeps none.
    constexpr int side = 3'000;
    std::vector<uint8_t> samples;
    // At 3,000 x 3,000 with four samples per pixel, the reserve avoids repeated growth of a
    // 36,000,000-byte vector.
    samples.reserve (size_t (side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            samples.insert (samples.end(), {uint8_t (x), uint8_t (y), uint8_t (x ^ y), 200});
    const auto progressive = PictureWriter::jpeg ({side, side, 4, samples, 50, true});
    const auto baseline = PictureWriter::jpeg ({side, side, 4, samples, 50, false});

    // The budget equals the pixel count, 9,000,000. The baseline picture fits it, while the
    // progressive one is charged more and is refused. The default budget still admits the
    // progressive picture.
    Budget exact (int64_t (side) * side);
    EXPECT_FALSE (PictureDecoder::decode (progressive.data(), progressive.size(), exact).isValid());
    EXPECT_TRUE (PictureDecoder::decode (baseline.data(), baseline.size(), exact).isValid());
    EXPECT_TRUE (decode (progressive).isValid());
}

TEST (PictureDecoderTest, JpegScansAreBounded)
{
    // A progressive picture whose last scan repeats: libjpeg reads every copy over all blocks.
    const auto jpeg = PictureWriter::jpeg ({64, 64, 3, smoothRgb (64, 64), 90, true});
    // 0xda is the JPEG start-of-scan marker. The loop keeps the offset of the last one found.
    size_t lastScan = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xda)
            lastScan = i;
    ASSERT_GT (lastScan, 0u);
    // The scan runs from the last start-of-scan up to, but not including, the two-byte end marker.
    const Bytes scan (jpeg.begin() + long (lastScan), jpeg.end() - 2);
    const auto repeated = [&] (int copies)
    {
        // The end marker is removed, the copies are appended, and the marker is added back, so the
        // stream still ends properly.
        Bytes out (jpeg.begin(), jpeg.end() - 2);
        for (int i = 0; i < copies; ++i)
            out.insert (out.end(), scan.begin(), scan.end());
        out.insert (out.end(), {0xff, 0xd9});
        return out;
    };
    EXPECT_TRUE (decode (repeated (20)).isValid());
    // 20 extra copies are accepted and 200 refused, so the limit on scans lies between them.
    EXPECT_FALSE (decode (repeated (200)).isValid());
}

TEST (PictureDecoderTest, Base64TextForm)
{
    const std::vector<uint8_t> bytes{1, 2, 3, 250, 251, 252, 0, 7};
    const juce::MemoryBlock block (bytes.data(), bytes.size());
    const auto text = block.toBase64Encoding(); // "8.<11 characters>"
    const auto characters = text.fromFirstOccurrenceOf (".", false, false);

    struct Case
    {
        const char* name;
        juce::String text;
        bool decodes;
    };
    const Case cases[] = {
        {"the framework's form", text, true},
        {"with blanks around", "\n  " + text + "\n", true},
        {"a count of what the characters hold", "7." + characters, true},
        {"a count beyond them", "9." + characters, false},
        {"ten digits", "4000000000." + characters, false},
        {"twenty digits", "99999999999999999999." + characters, false},
        {"a negative count", "-1." + characters, false},
        {"a signed count", "+8." + characters, false},
        {"no count", "." + characters, false},
        {"letters in the count", "8a." + characters, false},
        {"no point", "8" + characters, false},
        {"nothing", "", false},
        {"a count of nothing", "0.", true},
        {"characters out of the range are not counted", "3.\n\n\n\n\n\nAAA", false},
    };
    for (const auto& c : cases)
    {
        // The block is prefilled so that a failed parse can be shown to leave it unchanged.
        juce::MemoryBlock decoded ("untouched", 9);
        EXPECT_EQ (PictureDecoder::decodeBase64 (c.text, decoded), c.decodes) << c.name;
        if (!c.decodes)
        {
            EXPECT_EQ (decoded, juce::MemoryBlock ("untouched", 9)) << c.name;
        }
    }

    juce::MemoryBlock decoded;
    // Round trip: the framework's own encoding must decode back to the original eight bytes.
    ASSERT_TRUE (PictureDecoder::decodeBase64 (text, decoded));
    EXPECT_EQ (decoded, block);
}
