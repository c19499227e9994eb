#pragma once

#include <cstdint>
#include <vector>

// Encodes pictures for fixtures with libpng and libjpeg directly, so tests, the fuzz seeds and
// the build tools make the same bytes without the framework's image classes. Pixels are
// straight (not premultiplied) ARGB, row by row from the top. Test and tool code only.
class PictureWriter
{
public:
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
