#include <gtest/gtest.h>

#include <string>

#include "BuiltInPictures.h"

namespace
{
double luminance (uint32_t argb)
{
    return (0.2126 * double ((argb >> 16) & 0xffu) + 0.7152 * double ((argb >> 8) & 0xffu) +
            0.0722 * double (argb & 0xffu)) /
           255.0;
}

bool isOpaque (const PixelCanvas& canvas)
{
    for (const uint32_t pixel : canvas.argb())
        if ((pixel >> 24) != 0xffu)
            return false;
    return true;
}

// The darkest pixel's column in a row of a picture part: where a needle crosses the row.
int darkestColumn (const PixelCanvas& canvas, int top, int row, int from, int to)
{
    int best = from;
    for (int x = from; x < to; ++x)
        if (luminance (canvas.pixel (x, top + row)) < luminance (canvas.pixel (best, top + row)))
            best = x;
    return best;
}
} // namespace

TEST (BuiltInPictures, HaveTheSizesThePanelExpects)
{
    struct Case
    {
        std::string name;
        PixelCanvas picture;
        int width, height;
    };
    const Case cases[] = {
        {"button", BuiltInPictures::button(), 34, 17},
        {"fader", BuiltInPictures::fader(), 31, 34},
        {"meter", BuiltInPictures::meter(), 2, 14},
        {"vu", BuiltInPictures::vu(), 100, 6000},
        {"background", BuiltInPictures::background(), 593, 242},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.picture.width(), c.width) << c.name;
        EXPECT_EQ (c.picture.height(), c.height) << c.name;
    }
}

// The panel draws the background, the meter bar and every VU frame over whatever is behind
// them: none of them may let it show through.
TEST (BuiltInPictures, BackgroundMeterAndVuAreOpaque)
{
    EXPECT_TRUE (isOpaque (BuiltInPictures::background()));
    EXPECT_TRUE (isOpaque (BuiltInPictures::meter()));
    const PixelCanvas vu = BuiltInPictures::vu();
    // Only the rounded corners of each frame are see-through.
    for (int frame = 0; frame < BuiltInPictures::kVuFrames; ++frame)
        EXPECT_TRUE (isOpaque (vu.crop (4, frame * 100 + 4, 92, 92))) << "frame " << frame;
}

// The left half is the normal state with a dark lamp, the right half pressed with the lamp lit.
TEST (BuiltInPictures, ButtonLightsItsLampWhenPressed)
{
    const PixelCanvas button = BuiltInPictures::button();
    const uint32_t normal = button.pixel (8, 8), pressed = button.pixel (25, 9);
    EXPECT_LT (luminance (normal), 0.25);
    EXPECT_GT (luminance (pressed), 0.5);
    EXPECT_GT ((pressed >> 16) & 0xffu, (pressed >> 8) & 0xffu); // red
}

// The bar is lit from the bottom: green there, red at the top.
TEST (BuiltInPictures, MeterRunsFromGreenToRed)
{
    const PixelCanvas meter = BuiltInPictures::meter();
    for (int x = 0; x < 2; ++x)
    {
        const uint32_t top = meter.pixel (x, 0), bottom = meter.pixel (x, 13);
        EXPECT_GT ((top >> 16) & 0xffu, 3 * ((top >> 8) & 0xffu) / 2);
        EXPECT_GT ((bottom >> 8) & 0xffu, 3 * ((bottom >> 16) & 0xffu) / 2);
    }
}

// Frame 0 shows the lowest level: the needle leans left there and moves right frame by frame.
TEST (BuiltInPictures, VuNeedleRisesFromTheTopFrameDown)
{
    const PixelCanvas vu = BuiltInPictures::vu();
    const int row = 66; // below the scale, above the cover over the needle's foot
    int previous = 0;
    for (int frame = 0; frame < BuiltInPictures::kVuFrames; ++frame)
    {
        const int x = darkestColumn (vu, frame * 100, row, 10, 90);
        EXPECT_GE (x, previous) << "frame " << frame;
        previous = x;
    }
    EXPECT_LT (darkestColumn (vu, 0, row, 10, 90), 35);
    EXPECT_GT (darkestColumn (vu, 59 * 100, row, 10, 90), 65);
}

// The default layout's white labels sit on the dark display.
TEST (BuiltInPictures, BackgroundIsDarkBehindTheDefaultLabels)
{
    const PixelCanvas background = BuiltInPictures::background();
    for (const auto& [x, y, w, h] :
         {std::array<int, 4>{173, 62, 286, 21}, std::array<int, 4>{149, 82, 317, 23}})
    {
        double sum = 0.0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                sum += luminance (background.pixel (i, j));
        EXPECT_LT (sum / (w * h), 0.12);
    }
}
