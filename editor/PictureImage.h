#pragma once

#include <juce_graphics/juce_graphics.h>

#include "PictureDecoder.h"

// Decoded pictures as the framework draws them: premultiplied ARGB images.
//
// Any thread (images are not tied to the message thread).
class PictureImage
{
public:
    // Null for an invalid picture.
    static juce::Image fromPicture (const PictureDecoder::Picture& picture);
    // PNG or JPEG bytes through PictureDecoder; null when they do not decode within `budget`.
    static juce::Image decode (const void* data, size_t size, PictureDecoder::Budget& budget);
};
