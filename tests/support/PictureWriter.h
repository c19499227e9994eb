#pragma once

#include <cstdint>
#include <vector>

// Encodes pictures for fixtures with libpng and libjpeg directly, so tests, the fuzz seeds and
// the build tools make the same bytes without the framework's image classes. Pixels are
// straight (not premultiplied) ARGB, row by row from the top. Test and tool code only.
class PictureWriter
{
public:
    // A PNG of any colour type and bit depth, from its samples as the file stores them.
    struct PngImage
    {
        int width = 0, height = 0;
        int colourType = 6; // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
        int bitDepth = 8;   // 1, 2, 4, 8 or 16, as the colour type allows
        bool interlaced = false;
        std::vector<uint16_t> samples;     // channels per pixel, row by row (palette: indexes)
        std::vector<uint32_t> palette;     // ARGB; alpha below 255 is written as tRNS
        std::vector<uint16_t> transparent; // tRNS of grey (one value) or RGB (three values)
    };
    static std::vector<uint8_t> png (const PngImage& image);

    // A JPEG of 1 (grey), 3 (RGB) or 4 (CMYK, stored inverted as Adobe's files do: 255 is no
    // ink) components, baseline or progressive.
    struct JpegImage
    {
        int width = 0, height = 0;
        int components = 3;
        std::vector<uint8_t> samples; // components per pixel, row by row
        int quality = 90;
        bool progressive = false;
    };
    static std::vector<uint8_t> jpeg (const JpegImage& image);

    // Hand-made and damaged files.
    // A chunk (length, type, data, CRC) appended to PNG bytes.
    static void appendPngChunk (std::vector<uint8_t>& png, const char* type,
                                const std::vector<uint8_t>& data);
    // A PNG of about 60 bytes whose header declares `width` x `height` pixels of the given
    // depth and colour type, with a valid CRC, and no pixels.
    static std::vector<uint8_t> pngDeclaring (uint32_t width, uint32_t height, uint8_t bitDepth = 8,
                                              uint8_t colourType = 6);
    // A JPEG without its segments of one marker (0xdb: its quantisation tables).
    static std::vector<uint8_t> withoutJpegSegments (const std::vector<uint8_t>& jpeg, uint8_t marker);

    // An 8-bit RGBA PNG; the bytes depend only on the pixels and the zlib level (0 .. 9: 9 the
    // smallest, 6 several times faster on large pictures).
    static std::vector<uint8_t> png (int width, int height, const std::vector<uint32_t>& argb,
                                     int compressionLevel = 9);
    // A PNG of one colour.
    static std::vector<uint8_t> solidPng (int width, int height, uint32_t argb);
    // A baseline JPEG of the RGB parts (alpha dropped), at the given quality 1 .. 100.
    static std::vector<uint8_t> jpeg (int width, int height, const std::vector<uint32_t>& argb,
                                      int quality = 90);
};
