#include "PictureDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include <jpeglib.h>

#include <jerror.h>
#include <png.h>

// Both libraries report errors by jumping out of their own code. Each jump lands in one of
// the small functions below that call setjmp; their locals are all trivially destructible,
// and so are those of the callbacks a jump passes through, so no C++ object is ever skipped.
// The pixel memory is allocated between two such functions, by a caller that no jump
// reaches.

namespace
{
using Budget = PictureDecoder::Budget;

// libpng: bytes one ancillary chunk may allocate, and how many it may keep. The chunks that
// carry no pixels are not read at all; these bound the rest.
constexpr png_alloc_size_t kMaxPngChunkBytes = 256 * 1024;
constexpr png_uint_32 kMaxPngChunksKept = 32;

bool fits (int64_t width, int64_t height, int64_t pixelsLeft) noexcept
{
    return width >= 1 && height >= 1 && width <= PictureDecoder::kMaxSide &&
           height <= PictureDecoder::kMaxSide && width * height <= PictureDecoder::kMaxPixels &&
           width * height <= pixelsLeft;
}

// As juce::PixelARGB stores a pixel: premultiplied 0xAARRGGBB.
uint32_t premultipliedArgb (uint32_t r, uint32_t g, uint32_t b, uint32_t a) noexcept
{
    if (a == 0)
        return 0;
    if (a < 255)
    {
        r = (r * a + 0x7f) >> 8;
        g = (g * a + 0x7f) >> 8;
        b = (b * a + 0x7f) >> 8;
    }
    return (a << 24) | (r << 16) | (g << 8) | b;
}

//==============================================================================
// PNG

struct PngSession
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0, position = 0;
    png_uint_32 width = 0, height = 0;
    int passes = 0;

    ~PngSession() { png_destroy_read_struct (&png, &info, nullptr); }
};

[[noreturn]] void pngFailed (png_structp png, png_const_charp)
{
    png_longjmp (png, 1);
}

void pngWarning (png_structp, png_const_charp) {}

void readPngBytes (png_structp png, png_bytep out, size_t length)
{
    auto& session = *static_cast<PngSession*> (png_get_io_ptr (png));
    if (length > session.size - session.position)
        png_error (png, "truncated");
    std::memcpy (out, session.data + session.position, length);
    session.position += length;
}

// Reads up to the pixels and sets the transformations to 8-bit RGBA.
bool startPng (PngSession& s)
{
    s.png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarning);
    if (s.png == nullptr)
        return false;
    if (setjmp (png_jmpbuf (s.png)) != 0)
        return false;

    s.info = png_create_info_struct (s.png);
    if (s.info == nullptr)
        return false;
    png_set_read_fn (s.png, &s, readPngBytes);
    png_set_user_limits (s.png, PictureDecoder::kMaxSide, PictureDecoder::kMaxSide);
    png_set_chunk_malloc_max (s.png, kMaxPngChunkBytes);
    png_set_chunk_cache_max (s.png, kMaxPngChunksKept);
    // Every chunk but the pixels, their palette and transparency is skipped unread.
    png_set_keep_unknown_chunks (s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info (s.png, s.info);

    const int colourType = png_get_color_type (s.png, s.info);
    const bool transparency = png_get_valid (s.png, s.info, PNG_INFO_tRNS) != 0;
    // Palette to RGB, grey below 8 bits to 8, tRNS to alpha.
    png_set_expand (s.png);
    png_set_strip_16 (s.png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb (s.png);
    if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !transparency)
        png_set_add_alpha (s.png, 0xff, PNG_FILLER_AFTER);
    s.passes = png_set_interlace_handling (s.png);
    png_read_update_info (s.png, s.info);

    s.width = png_get_image_width (s.png, s.info);
    s.height = png_get_image_height (s.png, s.info);
    return png_get_channels (s.png, s.info) == 4 && png_get_bit_depth (s.png, s.info) == 8 &&
           png_get_rowbytes (s.png, s.info) == size_t (s.width) * 4;
}

// Reads every pass of every row into `rgba` (width * height * 4 bytes), then the chunks
// after the pixels through the end.
bool readPngPixels (PngSession& s, uint8_t* rgba)
{
    if (setjmp (png_jmpbuf (s.png)) != 0)
        return false;

    const size_t rowBytes = size_t (s.width) * 4;
    for (int pass = 0; pass < s.passes; ++pass)
        for (png_uint_32 y = 0; y < s.height; ++y)
            png_read_row (s.png, rgba + size_t (y) * rowBytes, nullptr);
    png_read_end (s.png, nullptr);
    return true;
}

PictureDecoder::Picture decodePng (const uint8_t* data, size_t size, Budget& budget)
{
    PngSession session;
    session.data = data;
    session.size = size;
    if (!startPng (session) || !fits (session.width, session.height, budget.left()))
        return {};

    PictureDecoder::Picture picture;
    picture.argb.resize (size_t (session.width) * session.height);
    auto* bytes = reinterpret_cast<uint8_t*> (picture.argb.data());
    if (!readPngPixels (session, bytes))
        return {};

    // RGBA bytes to ARGB words, in place.
    for (auto& pixel : picture.argb)
    {
        const auto* rgba = reinterpret_cast<const uint8_t*> (&pixel);
        pixel = premultipliedArgb (rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    picture.width = int (session.width);
    picture.height = int (session.height);
    return picture;
}

//==============================================================================
// JPEG

struct JpegErrors
{
    jpeg_error_mgr manager; // first: libjpeg hands it back as the whole
    std::jmp_buf jump;
    bool truncated;
};

struct JpegSession
{
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    jpeg_progress_mgr progress{};
    bool created = false;
    int components = 0;
    bool invertedCmyk = false;

    ~JpegSession()
    {
        if (created)
            jpeg_destroy_decompress (&info);
    }
};

[[noreturn]] void jpegFailed (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
}

// Warnings are silent; the one for missing data marks the picture unusable, since libjpeg
// would finish it with grey.
void jpegMessage (j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<JpegErrors*> (info->err)->truncated = true;
}

void jpegSilent (j_common_ptr) {}

void jpegProgress (j_common_ptr info)
{
    if (reinterpret_cast<j_decompress_ptr> (info)->input_scan_number > PictureDecoder::kMaxJpegScans)
        jpegFailed (info);
}

// The coefficient memory of a picture that keeps them all (progressive, or one scan per
// component), from its header: blocks of 64 two-byte coefficients, in whole MCUs.
int64_t jpegCoefficientBytes (const jpeg_decompress_struct& info)
{
    if (info.max_h_samp_factor < 1 || info.max_v_samp_factor < 1)
        return std::numeric_limits<int64_t>::max();
    int64_t bytes = 0;
    for (int i = 0; i < info.num_components; ++i)
    {
        const auto& component = info.comp_info[i];
        const int64_t h = component.h_samp_factor, v = component.v_samp_factor;
        const int64_t blocksWide = (int64_t (info.image_width) * h + info.max_h_samp_factor * DCTSIZE - 1) /
                                   (info.max_h_samp_factor * DCTSIZE);
        const int64_t blocksHigh = (int64_t (info.image_height) * v + info.max_v_samp_factor * DCTSIZE - 1) /
                                   (info.max_v_samp_factor * DCTSIZE);
        bytes += (blocksWide + h - 1) / h * h * ((blocksHigh + v - 1) / v * v) * DCTSIZE2 *
                 int64_t (sizeof (JCOEF));
    }
    return bytes;
}

// Reads the header and chooses the output colour space.
bool startJpeg (JpegSession& s, const uint8_t* data, size_t size, long memoryLimit)
{
    s.info.err = jpeg_std_error (&s.errors.manager);
    s.errors.manager.error_exit = jpegFailed;
    s.errors.manager.emit_message = jpegMessage;
    s.errors.manager.output_message = jpegSilent;
    if (setjmp (s.errors.jump) != 0)
        return false;

    jpeg_create_decompress (&s.info);
    s.created = true;
    s.info.mem->max_memory_to_use = memoryLimit;
    s.progress.progress_monitor = jpegProgress;
    s.info.progress = &s.progress;
    jpeg_mem_src (&s.info, data, static_cast<unsigned long> (size));
    jpeg_read_header (&s.info, TRUE);

    switch (s.info.jpeg_color_space)
    {
        case JCS_GRAYSCALE:
            s.info.out_color_space = JCS_GRAYSCALE;
            s.components = 1;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            s.info.out_color_space = JCS_CMYK;
            s.components = 4;
            // Adobe's files store CMYK inverted (0 = full ink).
            s.invertedCmyk = s.info.saw_Adobe_marker != 0;
            break;
        default:
            s.info.out_color_space = JCS_RGB;
            s.components = 3;
            break;
    }
    return true;
}

// Decodes into `pixels`: row y starts at y * width * 4 bytes, its samples packed at its start.
bool readJpegPixels (JpegSession& s, uint8_t* pixels)
{
    if (setjmp (s.errors.jump) != 0)
        return false;

    jpeg_start_decompress (&s.info);
    if (int (s.info.output_components) != s.components || s.info.output_width != s.info.image_width ||
        s.info.output_height != s.info.image_height)
        return false;

    const size_t rowBytes = size_t (s.info.output_width) * 4;
    while (s.info.output_scanline < s.info.output_height)
    {
        JSAMPROW row = pixels + size_t (s.info.output_scanline) * rowBytes;
        if (jpeg_read_scanlines (&s.info, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress (&s.info);
    return !s.errors.truncated;
}

uint32_t fromCmyk (uint32_t c, uint32_t m, uint32_t y, uint32_t k, bool inverted) noexcept
{
    if (!inverted)
        c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    const auto times = [] (uint32_t a, uint32_t b) { return (a * b + 127) / 255; };
    return premultipliedArgb (times (c, k), times (m, k), times (y, k), 255);
}

PictureDecoder::Picture decodeJpeg (const uint8_t* data, size_t size, Budget& budget)
{
    const int64_t pixelsGranted = std::clamp (budget.left(), int64_t (0), PictureDecoder::kMaxPixels);
    const int64_t memoryLimit =
        pixelsGranted * PictureDecoder::kJpegWorkingBytesPerPixel + PictureDecoder::kJpegFixedWorkingBytes;

    JpegSession session;
    if (!startJpeg (session, data, size, long (memoryLimit)))
        return {};
    const auto& info = session.info;
    if (!fits (info.image_width, info.image_height, budget.left()))
        return {};
    const bool keepsCoefficients = info.progressive_mode || info.comps_in_scan < info.num_components;
    if (keepsCoefficients && jpegCoefficientBytes (info) > memoryLimit)
        return {};

    PictureDecoder::Picture picture;
    const size_t width = info.image_width, height = info.image_height;
    picture.argb.resize (width * height);
    auto* bytes = reinterpret_cast<uint8_t*> (picture.argb.data());
    if (!readJpegPixels (session, bytes))
        return {};

    // Packed samples to ARGB words, in place: from the end of each row, since a word never
    // reaches back over samples not yet read.
    const int components = session.components;
    for (size_t y = 0; y < height; ++y)
    {
        uint32_t* row = picture.argb.data() + y * width;
        const uint8_t* samples = reinterpret_cast<const uint8_t*> (row);
        for (size_t x = width; x-- > 0;)
        {
            const uint8_t* s = samples + x * size_t (components);
            if (components == 1)
                row[x] = premultipliedArgb (s[0], s[0], s[0], 255);
            else if (components == 3)
                row[x] = premultipliedArgb (s[0], s[1], s[2], 255);
            else
                row[x] = fromCmyk (s[0], s[1], s[2], s[3], session.invertedCmyk);
        }
    }
    picture.width = int (width);
    picture.height = int (height);
    return picture;
}

bool isPng (const uint8_t* data, size_t size) noexcept
{
    return size >= 8 && png_sig_cmp (data, 0, 8) == 0;
}

bool isJpeg (const uint8_t* data, size_t size) noexcept
{
    return size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
}
} // namespace

bool PictureDecoder::Budget::take (int64_t pixels) noexcept
{
    if (pixels < 0 || pixels > remaining)
        return false;
    remaining -= pixels;
    return true;
}

PictureDecoder::Picture PictureDecoder::decode (const void* data, size_t size, Budget& budget)
{
    if (data == nullptr)
        return {};
    const auto* bytes = static_cast<const uint8_t*> (data);
    try
    {
        Picture picture;
        if (isPng (bytes, size))
            picture = decodePng (bytes, size, budget);
        else if (isJpeg (bytes, size))
            picture = decodeJpeg (bytes, size, budget);
        if (picture.isValid() && budget.take (int64_t (picture.width) * picture.height))
            return picture;
    }
    catch (const std::bad_alloc&)
    {
    }
    return {};
}

PictureDecoder::Picture PictureDecoder::decode (const void* data, size_t size)
{
    Budget budget;
    return decode (data, size, budget);
}

bool PictureDecoder::decodeBase64 (const juce::String& text, juce::MemoryBlock& bytes)
{
    // The framework's form: "<count>.<characters>", where the framework reads every
    // character from '+' to 'z' as six bits and skips the others.
    const int dot = text.indexOfChar ('.');
    if (dot < 0)
        return false;
    const auto count = text.substring (0, dot).trim();
    if (count.isEmpty() || !count.containsOnly ("0123456789"))
        return false;

    int64_t declared = 0;
    for (auto p = count.getCharPointer(); !p.isEmpty(); ++p)
    {
        declared = declared * 10 + (*p - '0');
        if (declared > int64_t (std::numeric_limits<int>::max()))
            return false;
    }

    int64_t sixBitCharacters = 0;
    for (auto p = text.getCharPointer() + (dot + 1); !p.isEmpty(); ++p)
        if (*p >= '+' && *p <= 'z')
            ++sixBitCharacters;
    if (declared > sixBitCharacters * 6 / 8)
        return false;

    try
    {
        juce::MemoryBlock decoded;
        if (!decoded.fromBase64Encoding (text))
            return false;
        bytes.swapWith (decoded);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}
