#include "PictureWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace
{
void appendPngBytes (png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*> (png_get_io_ptr (png));
    out->insert (out->end(), data, data + length);
}

void checkSize (int width, int height, const std::vector<uint32_t>& argb)
{
    if (width < 1 || height < 1 || argb.size() != size_t (width) * size_t (height))
        throw std::invalid_argument ("PictureWriter: pixel count does not match the size");
}
} // namespace

std::vector<uint8_t> PictureWriter::png (int width, int height, const std::vector<uint32_t>& argb,
                                         int compressionLevel)
{
    checkSize (width, height, argb);
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct (png) : nullptr;
    if (info == nullptr)
    {
        png_destroy_write_struct (&png, nullptr);
        throw std::runtime_error ("PictureWriter: libpng could not start");
    }

    std::vector<uint8_t> row (size_t (width) * 4);
    if (setjmp (png_jmpbuf (png)))
    {
        png_destroy_write_struct (&png, &info);
        throw std::runtime_error ("PictureWriter: libpng failed");
    }
    png_set_write_fn (png, &out, appendPngBytes, nullptr);
    png_set_IHDR (png, info, png_uint_32 (width), png_uint_32 (height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                  PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level (png, std::clamp (compressionLevel, 0, 9));
    png_write_info (png, info);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const uint32_t pixel = argb[size_t (y) * size_t (width) + size_t (x)];
            uint8_t* rgba = row.data() + size_t (x) * 4;
            rgba[0] = uint8_t (pixel >> 16);
            rgba[1] = uint8_t (pixel >> 8);
            rgba[2] = uint8_t (pixel);
            rgba[3] = uint8_t (pixel >> 24);
        }
        png_write_row (png, row.data());
    }
    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    return out;
}

std::vector<uint8_t> PictureWriter::solidPng (int width, int height, uint32_t argb)
{
    return png (width, height, std::vector<uint32_t> (size_t (width) * size_t (height), argb));
}

std::vector<uint8_t> PictureWriter::jpeg (int width, int height, const std::vector<uint32_t>& argb,
                                          int quality)
{
    checkSize (width, height, argb);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error (&errors);
    jpeg_create_compress (&cinfo);

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest (&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION (width);
    cinfo.image_height = JDIMENSION (height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults (&cinfo);
    jpeg_set_quality (&cinfo, quality, TRUE);
    jpeg_start_compress (&cinfo, TRUE);

    std::vector<uint8_t> row (size_t (width) * 3);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        const size_t y = cinfo.next_scanline;
        for (int x = 0; x < width; ++x)
        {
            const uint32_t pixel = argb[y * size_t (width) + size_t (x)];
            row[size_t (x) * 3] = uint8_t (pixel >> 16);
            row[size_t (x) * 3 + 1] = uint8_t (pixel >> 8);
            row[size_t (x) * 3 + 2] = uint8_t (pixel);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines (&cinfo, rows, 1);
    }
    jpeg_finish_compress (&cinfo);
    jpeg_destroy_compress (&cinfo);

    std::vector<uint8_t> out (buffer, buffer + size);
    std::free (buffer);
    return out;
}
