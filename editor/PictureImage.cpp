/*
 * Turns a decoded picture into a framework image by copying it row by row. `decode` chains
 * PictureDecoder::decode into that copy, so a failed decode gives a null image.
 */
#include "PictureImage.h"

#include <cstring>

juce::Image PictureImage::fromPicture (const PictureDecoder::Picture& picture)
{
    if (!picture.isValid())
        return {};
    // The image is not cleared, because every row is overwritten below.
    juce::Image image (juce::Image::ARGB, picture.width, picture.height, false);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    // Both are premultiplied 32-bit ARGB words; only the row stride may differ.
    for (int y = 0; y < picture.height; ++y)
        std::memcpy (pixels.getLinePointer (y), picture.argb.data() + size_t (y) * size_t (picture.width),
                     size_t (picture.width) * sizeof (uint32_t));
    return image;
}

juce::Image PictureImage::decode (const void* data, size_t size, PictureDecoder::Budget& budget)
{
    return fromPicture (PictureDecoder::decode (data, size, budget));
}
