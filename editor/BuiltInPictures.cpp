/*
 * Decodes the five pictures built into the module the first time get is called and keeps them for
 * the rest of the process, each decoded with a fresh PictureDecoder budget.
 */
#include "BuiltInPictures.h"

#include <array>

#include "BuiltInPictureData.h"
#include "PictureImage.h"

namespace
{
juce::Image decodeBuiltIn (const char* data, int size)
{
    PictureDecoder::Budget budget;
    return PictureImage::decode (data, static_cast<size_t> (size), budget);
}
} // namespace

juce::Image BuiltInPictures::get (Kind kind)
{
    // The order here must follow Kind, because get indexes the array by the enumerator's value.
    static const std::array<juce::Image, 5> pictures{
        decodeBuiltIn (BuiltInPictureData::button_png, BuiltInPictureData::button_pngSize),
        decodeBuiltIn (BuiltInPictureData::fader_png, BuiltInPictureData::fader_pngSize),
        decodeBuiltIn (BuiltInPictureData::meter_png, BuiltInPictureData::meter_pngSize),
        decodeBuiltIn (BuiltInPictureData::vu_png, BuiltInPictureData::vu_pngSize),
        decodeBuiltIn (BuiltInPictureData::background_png, BuiltInPictureData::background_pngSize),
    };
    return pictures[static_cast<size_t> (kind)];
}
