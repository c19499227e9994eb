#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <juce_core/juce_core.h>

// The layout's pictures, decoded without the framework's image loaders (which jump into dead
// stack frames on libpng and libjpeg errors, and allocate whatever size a header declares).
// PNG or JPEG, told by signature; anything else is refused. Errors return through handlers
// that jump only to frames holding no C++ objects. The declared size is checked before any
// pixel memory is allocated: sides up to kMaxSide, at most kMaxPixels pixels per picture,
// and within what the caller's budget has left.
//
// The pixels are those the framework's loaders give for the same file: PNG of every colour
// type and depth, interlaced or not, with tRNS, 16-bit samples keeping their high byte; JPEG
// grey and colour (and CMYK, which the framework does not read, Adobe's inverted form when
// so marked). A file cut short is refused rather than finished with grey: a PNG must reach
// its end chunk, a JPEG its end marker. PNG chunks other than the pixels, palette and
// transparency are skipped unread. A progressive JPEG keeps its coefficients until its last
// scan: that memory is bounded by the budget too (kJpegWorkingBytesPerPixel), and so is the
// number of scans (each walks the whole picture again).
//
// Any thread; no GUI: the editor wraps the pixels in a juce::Image.
class PictureDecoder
{
public:
    static constexpr int kMaxSide = 65'535;
    static constexpr int64_t kMaxPixels = int64_t (1) << 24;
    // All the pictures of one layout build together.
    static constexpr int64_t kMaxPixelsPerBuild = int64_t (1) << 26;
    // A JPEG's working memory: this many bytes per pixel the budget grants (up to kMaxPixels),
    // plus kJpegFixedWorkingBytes.
    static constexpr int64_t kJpegWorkingBytesPerPixel = 4;
    static constexpr int64_t kJpegFixedWorkingBytes = 16 * 1024 * 1024;
    static constexpr int kMaxJpegScans = 100;

    struct Picture
    {
        int width = 0, height = 0;
        std::vector<uint32_t> argb; // premultiplied, row by row from the top
        bool isValid() const noexcept { return width > 0 && height > 0; }
    };

    // Pixels left for the pictures of one build; a decoded picture takes its share.
    class Budget
    {
    public:
        explicit Budget (int64_t pixels = kMaxPixelsPerBuild) noexcept : remaining (pixels) {}
        int64_t left() const noexcept { return remaining; }
        bool take (int64_t pixels) noexcept;

    private:
        int64_t remaining;
    };

    // An invalid picture when the bytes are not a whole PNG or JPEG within the limits and
    // the budget; the budget is charged only for a picture that decodes.
    static Picture decode (const void* data, size_t size, Budget& budget);
    static Picture decode (const void* data, size_t size);

    // A picture element's text in the framework's memory-block base64 form ("<count>.<chars>").
    // False, with `bytes` untouched, when the declared count is more than the characters
    // can hold (the framework would allocate the declared count first) or the text is not
    // of that form.
    static bool decodeBase64 (const juce::String& text, juce::MemoryBlock& bytes);
};
