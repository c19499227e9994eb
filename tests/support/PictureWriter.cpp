/*
 * Turns pixel or sample arrays into PNG and JPEG bytes in memory through libpng and libjpeg, and
 * builds hand-made or damaged files byte by byte. The ARGB entry points check that the pixel count
 * matches the size, repack each row into the library's byte order and collect the encoder's output
 * in a vector. The PngImage and JpegImage forms take samples already laid out as the file stores
 * them. The chunk helpers write length, type, data and CRC themselves, so a PNG header can claim
 * any size, and withoutJpegSegments strips marker segments from an existing JPEG.
 */
#include "PictureWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace
{
// libpng's write callback. The output vector comes back from the io pointer that png_set_write_fn
// registers, and each block libpng produces is appended in order.
void appendPngBytes (png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*> (png_get_io_ptr (png));
    out->insert (out->end(), data, data + length);
}

// Rejects empty sizes and a pixel vector that is not exactly width x height long. It runs before
// any library state exists, so nothing needs freeing when it throws.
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
    // A failed write struct also leaves info null, so both start-up failures take this one branch.
    if (info == nullptr)
    {
        png_destroy_write_struct (&png, nullptr);
        throw std::runtime_error ("PictureWriter: libpng could not start");
    }

    // One RGBA row buffer, reused for every line of the picture.
    std::vector<uint8_t> row (size_t (width) * 4);
    // libpng reports an error by jumping back here. Both structs are then freed and the error
    // leaves as an exception, so this point must be set before the first libpng call that can
    // fail.
    if (setjmp (png_jmpbuf (png)))
    {
        png_destroy_write_struct (&png, &info);
        throw std::runtime_error ("PictureWriter: libpng failed");
    }
    png_set_write_fn (png, &out, appendPngBytes, nullptr);
    // Always 8-bit RGBA and not interlaced, whatever the pixels hold.
    png_set_IHDR (png, info, png_uint_32 (width), png_uint_32 (height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                  PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Out-of-range levels are pulled in: 12 becomes 9 and -1 becomes 0.
    png_set_compression_level (png, std::clamp (compressionLevel, 0, 9));
    png_write_info (png, info);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const uint32_t pixel = argb[size_t (y) * size_t (width) + size_t (x)];
            uint8_t* rgba = row.data() + size_t (x) * 4;
            // 0xAARRGGBB becomes R, G, B, A bytes, so 0x80FF2000 gives FF 20 00 80, with alpha
            // kept straight as PNG stores it.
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
    // Builds width x height copies of the colour and encodes them at the default level 9.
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
    // libjpeg allocates and grows the output buffer itself, storing its address and final length
    // in buffer and size. The bytes are copied out and the buffer released with free once
    // compression ends.
    jpeg_mem_dest (&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION (width);
    cinfo.image_height = JDIMENSION (height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space and input_components, so both have to be set first.
    jpeg_set_defaults (&cinfo);
    // TRUE limits the quantisation tables to baseline-compatible values.
    jpeg_set_quality (&cinfo, quality, TRUE);
    jpeg_start_compress (&cinfo, TRUE);

    std::vector<uint8_t> row (size_t (width) * 3);
    // next_scanline counts the rows libjpeg has taken. One row is written per pass: its RGB bytes
    // are refilled from the next line of pixels and the alpha byte is dropped.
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

// Packs file-order samples into raw PNG rows for any colour type and bit depth, then writes PLTE
// and tRNS chunks when the image asks for them.
std::vector<uint8_t> PictureWriter::png (const PngImage& image)
{
    // Samples per pixel by PNG colour type: RGB takes 3, grey + alpha 2 and RGBA 4, while grey
    // (0), palette (3) and any other value take 1.
    const int channels = image.colourType == 2   ? 3
                         : image.colourType == 4 ? 2
                         : image.colourType == 6 ? 4
                                                 : 1;
    if (image.width < 1 || image.height < 1 ||
        image.samples.size() != size_t (image.width) * size_t (image.height) * size_t (channels))
        throw std::invalid_argument ("PictureWriter: sample count does not match the size");

    // Rows packed as the file holds them: big-endian 16-bit samples, sub-byte ones from the
    // high bits.
    const size_t rowBits = size_t (image.width) * size_t (channels) * size_t (image.bitDepth);
    // Rows round up to whole bytes: 5 palette indexes at 2 bits need 10 bits, so 2 bytes, with the
    // last 6 bits left zero.
    const size_t rowBytes = (rowBits + 7) / 8;
    std::vector<std::vector<uint8_t>> rows (size_t (image.height), std::vector<uint8_t> (rowBytes, 0));
    for (size_t y = 0; y < size_t (image.height); ++y)
    {
        for (size_t i = 0; i < size_t (image.width) * size_t (channels); ++i)
        {
            const uint16_t sample = image.samples[y * size_t (image.width) * size_t (channels) + i];
            auto& row = rows[y];
            // 16-bit samples go high byte first, as PNG requires.
            if (image.bitDepth == 16)
            {
                row[i * 2] = uint8_t (sample >> 8);
                row[i * 2 + 1] = uint8_t (sample);
            }
            else if (image.bitDepth == 8)
            {
                row[i] = uint8_t (sample);
            }
            else
            {
                const size_t bit = i * size_t (image.bitDepth);
                // Sub-byte samples fill each byte from its top bits. At depth 2, sample 0 shifts
                // by 6 into bits 7..6, sample 3 shifts by 0 into bits 1..0 of the same byte, and
                // sample 4 starts the next byte.
                row[bit / 8] |= uint8_t (sample << (8 - image.bitDepth - int (bit % 8)));
            }
        }
    }

    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct (png) : nullptr;
    if (info == nullptr)
    {
        png_destroy_write_struct (&png, nullptr);
        throw std::runtime_error ("PictureWriter: libpng could not start");
    }
    // libpng takes an array of row pointers. They point into rows, which lives until the write
    // ends.
    std::vector<png_bytep> rowPointers;
    for (auto& row : rows)
        rowPointers.push_back (row.data());
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
    // Each palette entry splits into a PLTE colour and an alpha byte kept for a possible tRNS
    // chunk.
    for (const uint32_t argb : image.palette)
    {
        colours.push_back ({png_byte (argb >> 16), png_byte (argb >> 8), png_byte (argb)});
        alphas.push_back (png_byte (argb >> 24));
    }
    // The tRNS colour for grey (one value) or RGB (three values); any other count leaves its
    // fields zero.
    png_color_16 transparent{};
    if (image.transparent.size() == 1)
        transparent.gray = image.transparent[0];
    else if (image.transparent.size() == 3)
        transparent.red = image.transparent[0], transparent.green = image.transparent[1],
        transparent.blue = image.transparent[2];

    // From here on, libpng errors jump back to this point, and both structs are freed before
    // throwing.
    if (setjmp (png_jmpbuf (png)))
    {
        png_destroy_write_struct (&png, &info);
        throw std::runtime_error ("PictureWriter: libpng failed");
    }
    png_set_write_fn (png, &out, appendPngBytes, nullptr);
    png_set_IHDR (png, info, png_uint_32 (image.width), png_uint_32 (image.height), image.bitDepth,
                  image.colourType, image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                  PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!colours.empty())
    {
        png_set_PLTE (png, info, colours.data(), int (colours.size()));
        // tRNS is written only when some palette entry is below full opacity, so an opaque palette
        // gives a file without one.
        const bool anyTransparent =
            std::any_of (alphas.begin(), alphas.end(), [] (png_byte a) { return a < 255; });
        if (anyTransparent)
            png_set_tRNS (png, info, alphas.data(), int (alphas.size()), nullptr);
    }
    // A non-empty transparent list writes the single-colour form of tRNS.
    if (!image.transparent.empty())
        png_set_tRNS (png, info, nullptr, 0, &transparent);
    png_write_info (png, info);
    // png_write_image runs the Adam7 passes itself when interlacing is set, so full rows are
    // passed either way.
    png_write_image (png, rowPointers.data());
    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    return out;
}

// Encodes the samples as given, one byte per component, with the colour space chosen from the
// component count.
std::vector<uint8_t> PictureWriter::jpeg (const JpegImage& image)
{
    if (image.width < 1 || image.height < 1 ||
        image.samples.size() != size_t (image.width) * size_t (image.height) * size_t (image.components))
        throw std::invalid_argument ("PictureWriter: sample count does not match the size");

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error (&errors);
    jpeg_create_compress (&cinfo);

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest (&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION (image.width);
    cinfo.image_height = JDIMENSION (image.height);
    cinfo.input_components = image.components;
    // 1 component is declared grey, 4 is declared CMYK, and any other count is declared RGB.
    cinfo.in_color_space = image.components == 1 ? JCS_GRAYSCALE : image.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults (&cinfo);
    jpeg_set_quality (&cinfo, image.quality, TRUE);
    // Set after jpeg_set_defaults, which would clear the scan script, and before compression
    // starts.
    if (image.progressive)
        jpeg_simple_progression (&cinfo);
    jpeg_start_compress (&cinfo, TRUE);

    const size_t rowBytes = size_t (image.width) * size_t (image.components);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        // Each scanline points straight into samples at next_scanline x rowBytes, so no copy is
        // made. The const_cast only fits libjpeg's non-const row type.
        JSAMPROW rows[] = {const_cast<JSAMPLE*> (image.samples.data() + cinfo.next_scanline * rowBytes)};
        jpeg_write_scanlines (&cinfo, rows, 1);
    }
    jpeg_finish_compress (&cinfo);
    jpeg_destroy_compress (&cinfo);

    std::vector<uint8_t> out (buffer, buffer + size);
    std::free (buffer);
    return out;
}

namespace
{
// Bitwise CRC as PNG chunks carry it. The register starts at all ones, each byte is folded in low
// bit first, and the result is inverted.
uint32_t crc32 (const uint8_t* data, size_t size)
{
    uint32_t crc = 0xffffffff;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the constant
        // is XORed in only then, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Most significant byte first: 13 becomes 00 00 00 0D.
void appendBigEndian (std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back (uint8_t (value >> shift));
}
} // namespace

// The CRC covers the four type bytes and the data but not the length. Type and data are therefore
// joined into one buffer, appended, and checksummed in one pass. Exactly four bytes are read from
// type.
void PictureWriter::appendPngChunk (std::vector<uint8_t>& png, const char* type,
                                    const std::vector<uint8_t>& data)
{
    appendBigEndian (png, uint32_t (data.size()));
    std::vector<uint8_t> typed (type, type + 4);
    typed.insert (typed.end(), data.begin(), data.end());
    png.insert (png.end(), typed.begin(), typed.end());
    appendBigEndian (png, crc32 (typed.data(), typed.size()));
}

// Builds the file without libpng so the header can claim sizes and depth/type pairs libpng would
// refuse. The result is 8 + 25 + 20 + 12 = 65 bytes: signature, IHDR, IDAT and IEND.
std::vector<uint8_t> PictureWriter::pngDeclaring (uint32_t width, uint32_t height, uint8_t bitDepth,
                                                  uint8_t colourType)
{
    std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    appendBigEndian (header, width);
    appendBigEndian (header, height);
    // Compression, filter and interlace methods are all 0.
    header.insert (header.end(), {bitDepth, colourType, 0, 0, 0});
    appendPngChunk (out, "IHDR", header);
    appendPngChunk (out, "IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}); // deflate of nothing
    appendPngChunk (out, "IEND", {});
    return out;
}

std::vector<uint8_t> PictureWriter::withoutJpegSegments (const std::vector<uint8_t>& jpeg, uint8_t marker)
{
    // Segments stand before the first scan, where 0xff always starts a marker.
    std::vector<uint8_t> out;
    bool inScan = false;
    for (size_t i = 0; i < jpeg.size();)
    {
        // A segment needs four bytes for marker and length. The big-endian length counts itself
        // but not the marker, so ff db 00 43 skips 2 + 0x43 = 69 bytes.
        if (!inScan && jpeg[i] == 0xff && i + 3 < jpeg.size() && jpeg[i + 1] == marker)
        {
            i += 2 + (size_t (jpeg[i + 2]) << 8 | jpeg[i + 3]);
            continue;
        }
        // Once ff da (start of scan) is copied, no later bytes are removed, since scan data may
        // hold ff bytes followed by any value.
        inScan = inScan || (jpeg[i] == 0xff && i + 1 < jpeg.size() && jpeg[i + 1] == 0xda);
        out.push_back (jpeg[i++]);
    }
    return out;
}
