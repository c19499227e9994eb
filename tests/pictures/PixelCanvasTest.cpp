#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "PixelCanvas.h"

namespace
{
constexpr double kPi = std::numbers::pi;

// The painted area: the sum of every pixel's opacity.
double paintedArea (const PixelCanvas& canvas)
{
    double area = 0.0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            area += double (canvas.pixel (x, y) >> 24) / 255.0;
    return area;
}
} // namespace

// Anti-aliased edges keep each shape's area: the opacities add up to the closed form.
TEST (PixelCanvas, ShapesCoverTheirAreas)
{
    using P = PixelCanvas;
    struct Case
    {
        std::string name;
        P::Shape shape;
        double area;
    };
    const Case cases[] = {
        {"circle", P::circle (40.3, 39.7, 17.5), kPi * 17.5 * 17.5},
        {"rectangle", P::rectangle (10.25, 20.5, 50.5, 30.0), 50.5 * 30.0},
        {"rounded rectangle", P::roundedRectangle (10, 12, 60, 40, 8), 60.0 * 40.0 - (4.0 - kPi) * 64.0},
        {"ring", P::ring (40, 40, 25, 4), 2.0 * kPi * 25.0 * 4.0},
        {"line", P::line (12, 15, 62, 55, 5), std::hypot (50.0, 40.0) * 5.0 + kPi * 6.25},
        // Half a ring (right side) with a half disc at each end.
        {"arc", P::arc (40, 40, 20, 4, 0.0, kPi), kPi * 20.0 * 4.0 + kPi * 4.0},
        {"difference", P::difference (P::circle (40, 40, 20), P::circle (40, 40, 10)), kPi * 300.0},
        {"grown", P::grown (P::rectangle (20, 20, 30, 10), -2.0, 5.0, 5.0), 26.0 * 6.0},
    };
    for (const auto& c : cases)
    {
        PixelCanvas canvas (80, 80);
        canvas.fill (c.shape, PixelCanvas::Colour::argb (0xffffffffu));
        EXPECT_NEAR (paintedArea (canvas), c.area, c.area * 0.005) << c.name;
    }
}

TEST (PixelCanvas, PaintsOverAndReportsStraightColours)
{
    using C = PixelCanvas::Colour;
    PixelCanvas canvas (4, 2, 0xff000000u);
    canvas.fill (PixelCanvas::rectangle (0, 0, 2, 2), C::argb (0x80ffffffu));
    EXPECT_EQ (canvas.pixel (0, 0), 0xff808080u);
    EXPECT_EQ (canvas.pixel (2, 0), 0xff000000u);

    // On a transparent canvas a half-opaque colour stays that colour at half opacity.
    PixelCanvas clear (2, 2);
    clear.fill (PixelCanvas::rectangle (0, 0, 2, 2), C::argb (0x80336699u));
    EXPECT_EQ (clear.pixel (1, 1), 0x80336699u);
    EXPECT_EQ (PixelCanvas (1, 1).pixel (0, 0), 0u);

    // Pasting lays premultiplied pixels over, cut at the edges; a crop copies exactly.
    canvas.fillRectExactly (3, 1, 1, 1, 0xff123456u);
    PixelCanvas target (3, 3, 0xff0000ffu);
    target.paste (canvas, -2, 1);
    EXPECT_EQ (target.pixel (0, 1), 0xff000000u);
    EXPECT_EQ (target.pixel (1, 2), 0xff123456u);
    EXPECT_EQ (target.pixel (2, 2), 0xff0000ffu);
    EXPECT_EQ (target.pixel (0, 0), 0xff0000ffu);
    EXPECT_EQ (canvas.crop (2, 1, 2, 1).argb(), (std::vector<uint32_t>{0xff000000u, 0xff123456u}));
    EXPECT_THROW (canvas.crop (3, 0, 2, 1), std::invalid_argument);
}

// A wider edge ramps smoothly: the outline pixel is half covered either way, the ramp
// reaches further out than a one-pixel edge.
TEST (PixelCanvas, SoftEdgesRampAcrossTheirWidth)
{
    const auto shape = PixelCanvas::rectangle (0, 0, 20.5, 10);
    PixelCanvas sharp (40, 10), soft (40, 10);
    sharp.fill (shape, PixelCanvas::Colour::argb (0xffffffffu));
    soft.fill (shape, PixelCanvas::Colour::argb (0xffffffffu), 8.0);
    EXPECT_EQ (sharp.pixel (20, 5) >> 24, 128u);
    EXPECT_EQ (soft.pixel (20, 5) >> 24, 128u);
    EXPECT_EQ (sharp.pixel (22, 5), 0u);
    EXPECT_GT (soft.pixel (22, 5) >> 24, 20u);
    EXPECT_EQ (soft.pixel (25, 5), 0u);
    EXPECT_EQ (soft.pixel (15, 5), 0xffffffffu);
}
