#include "BuiltInPictures.h"

#include <array>
#include <cmath>
#include <numbers>

namespace
{
using C = PixelCanvas::Colour;
using P = PixelCanvas;

constexpr double kPi = std::numbers::pi;

C rgb (uint32_t value)
{
    return C::argb (0xff000000u | value);
}

const C kBlack = rgb (0x000000);
const C kWhite = rgb (0xffffff);

// A hollow in the panel: a dark rim above, a light one below, a shadow inside along the top.
void recess (PixelCanvas& canvas, const P::Shape& shape, const P::Paint& inside, double depth = 1.0)
{
    canvas.fill (P::grown (shape, 1.0), P::linear (0, shape.top - 1, kBlack.withAlpha (0.55 * depth), 0,
                                                   shape.bottom + 1, kWhite.withAlpha (0.16 * depth)));
    canvas.fill (shape, inside);
    canvas.fill (P::intersection (shape, P::outline (P::grown (shape, 0.0, 0.0, 2.5), 4.0)),
                 kBlack.withAlpha (0.35 * depth), 3.0);
}

// The default layout's knobs (plain rotary sliders 40 x 40): their centres.
constexpr std::array<std::array<double, 2>, 6> kKnobCentres{
    {{95, 143}, {168, 144}, {242, 143}, {329, 144}, {413, 144}, {497, 144}}};
// A rotary slider turns from -0.8 pi to 0.8 pi, clockwise from straight up.
constexpr double kKnobSweep = 0.8 * kPi;
} // namespace

PixelCanvas BuiltInPictures::button()
{
    PixelCanvas canvas (34, 17);
    for (int state = 0; state < 2; ++state)
    {
        const bool pressed = state == 1;
        const double cx = 8.5 + 17.0 * state, cy = 8.5;
        // Bezel ring, then the cap: raised when normal, sunk and lit when pressed.
        canvas.fill (P::circle (cx, cy + 0.6, 8.2), kBlack.withAlpha (0.45), 1.6);
        canvas.fill (P::circle (cx, cy, 7.9), P::linear (0, 1, rgb (0x1a1c20), 0, 16, rgb (0x4a4e55)));
        const double capDrop = pressed ? 0.5 : 0.0;
        canvas.fill (P::circle (cx, cy + capDrop, 6.2),
                     pressed ? P::linear (0, 2, rgb (0x50545b), 0, 15, rgb (0x6f747c))
                             : P::linear (0, 2, rgb (0xa4a9b0), 0, 15, rgb (0x5c6168)));
        canvas.fill (P::ring (cx, cy + capDrop, 5.7, 0.8), kWhite.withAlpha (pressed ? 0.06 : 0.22));
        // The lamp in the cap: dark red, or glowing red when pressed.
        if (pressed)
        {
            canvas.fill (P::circle (cx, cy + capDrop, 4.6), rgb (0xff5a3c).withAlpha (0.45), 3.0);
            canvas.fill (P::circle (cx, cy + capDrop, 2.6),
                         P::radial (cx - 0.6, cy + capDrop - 0.8, 2.8, rgb (0xffe2b0), rgb (0xff3b22)));
        }
        else
        {
            canvas.fill (P::circle (cx, cy, 2.6),
                         P::radial (cx - 0.6, cy - 0.8, 2.8, rgb (0x7a2a22), rgb (0x3a0e0b)));
            canvas.fill (P::circle (cx - 0.8, cy - 1.0, 0.9), kWhite.withAlpha (0.35));
        }
    }
    return canvas;
}

PixelCanvas BuiltInPictures::fader()
{
    PixelCanvas canvas (31, 34);
    const auto body = P::roundedRectangle (2, 1.5, 27, 30, 3.5);
    canvas.fill (P::grown (body, 0.5, 0.6, 1.4), kBlack.withAlpha (0.5), 2.5); // shadow
    // Two curved faces meeting at the middle line, each lit from above.
    canvas.fill (body, P::linear (0, 1.5, rgb (0x8c9097), 0, 16.5, rgb (0x33363b)));
    canvas.fill (P::intersection (body, P::rectangle (0, 17, 31, 17)),
                 P::linear (0, 17, rgb (0x6e7279), 0, 31.5, rgb (0x2a2c30)));
    canvas.fill (P::outline (body, 1.0), kBlack.withAlpha (0.55));
    canvas.fill (P::intersection (P::outline (P::grown (body, -1.0), 1.0), P::rectangle (0, 0, 31, 8)),
                 kWhite.withAlpha (0.25));
    // Grip ridges, then the white line across the middle that marks the value.
    for (double y : {5.5, 8.5, 11.5, 22.5, 25.5, 28.5})
    {
        canvas.fill (P::line (6, y, 25, y, 1.0), kBlack.withAlpha (0.45));
        canvas.fill (P::line (6, y + 1, 25, y + 1, 1.0), kWhite.withAlpha (0.12));
    }
    canvas.fill (P::rectangle (2.5, 15.5, 26, 2), rgb (0xf2f2ee));
    return canvas;
}

PixelCanvas BuiltInPictures::meter()
{
    PixelCanvas canvas (2, 14);
    // Red at the top two rows, amber, then green down to the bottom.
    const C red = rgb (0xff3b2e), amber = rgb (0xffc22e), green = rgb (0x35d85e);
    canvas.fillAll (
        [&] (double, double y)
        {
            if (y < 2.0)
                return red;
            if (y < 3.0)
                return red.mix (amber, 0.5);
            if (y < 5.0)
                return amber;
            if (y < 6.0)
                return amber.mix (green, 0.5);
            return green.scaled (1.0 - 0.012 * (y - 6.0));
        });
    return canvas;
}

PixelCanvas BuiltInPictures::vu()
{
    constexpr int kSide = 100;
    PixelCanvas strip (kSide, kSide * kVuFrames);

    // Everything but the needle is the same in every frame: drawn once, pasted 60 times.
    PixelCanvas dial (kSide, kSide);
    const auto bezel = P::roundedRectangle (0.5, 0.5, 99, 99, 9);
    dial.fill (bezel, P::linear (0, 0, rgb (0x4a4e55), 0, 100, rgb (0x1b1d21)));
    dial.fill (P::outline (P::grown (bezel, -0.5), 1.0),
               P::linear (0, 0, kWhite.withAlpha (0.35), 0, 100, kWhite.withAlpha (0.05)));
    const auto face = P::roundedRectangle (7, 7, 86, 86, 5);
    recess (dial, face, P::radial (50, 78, 78, rgb (0xfff3cf), rgb (0xdcb86a)), 1.4);

    const double px = 50, py = 82; // the needle's pivot
    const double scaleRadius = 50, sweep = 48.0 * kPi / 180.0;
    const C ink = rgb (0x2b2116);
    // The scale: an arc, the red zone of the last tenth above it, ticks every tenth and a
    // long tick at each end and in the middle, and a minus and a plus sign below the ends.
    dial.fill (P::arc (px, py, scaleRadius, 1.1, -sweep, sweep), ink);
    dial.fill (P::arc (px, py, scaleRadius + 2.6, 3.2, sweep * 0.6, sweep), rgb (0xc9281c));
    for (int i = 0; i <= 10; ++i)
    {
        const double a = -sweep + 2.0 * sweep * i / 10.0;
        const double outer = scaleRadius + (i % 5 == 0 ? 7.5 : 4.5);
        dial.fill (P::line (px + scaleRadius * std::sin (a), py - scaleRadius * std::cos (a),
                            px + outer * std::sin (a), py - outer * std::cos (a), i % 5 == 0 ? 1.5 : 1.1),
                   i >= 8 ? rgb (0x8e1a12) : ink);
    }
    dial.fill (P::line (17, 57, 23, 57, 1.4), ink);
    dial.fill (P::line (77, 57, 83, 57, 1.4), rgb (0x8e1a12));
    dial.fill (P::line (80, 54, 80, 60, 1.4), rgb (0x8e1a12));

    // The cover over the needle's foot, and the glass over everything.
    PixelCanvas cover (kSide, kSide);
    const auto foot = P::intersection (P::circle (50, 97, 19), face);
    cover.fill (P::grown (foot, 1.0, 0, -1), kBlack.withAlpha (0.35), 3.0);
    cover.fill (foot, P::linear (0, 78, rgb (0x3b3e44), 0, 93, rgb (0x121316)));
    cover.fill (P::intersection (P::ring (50, 97, 18.5, 1.0), face), kWhite.withAlpha (0.25));
    cover.fill (P::intersection (face, P::circle (8, -60, 110)), kWhite.withAlpha (0.10));

    for (int frame = 0; frame < kVuFrames; ++frame)
    {
        PixelCanvas canvas = dial;
        const double a = -sweep - 0.03 + (2.0 * sweep + 0.06) * frame / (kVuFrames - 1);
        const double sx = std::sin (a), sy = -std::cos (a);
        // The needle's shadow on the face, then the needle.
        canvas.fill (P::intersection (P::line (px + 10 * sx + 1.5, py + 10 * sy + 2, px + 62 * sx + 1.5,
                                               py + 62 * sy + 2, 1.4),
                                      face),
                     kBlack.withAlpha (0.22), 2.0);
        canvas.fill (
            P::intersection (P::line (px + 10 * sx, py + 10 * sy, px + 62 * sx, py + 62 * sy, 1.2), face),
            rgb (0x16120e));
        canvas.paste (cover, 0, 0);
        strip.paste (canvas, 0, frame * kSide);
    }
    return strip;
}

PixelCanvas BuiltInPictures::background()
{
    constexpr int kWidth = 593, kHeight = 242;
    PixelCanvas canvas (kWidth, kHeight);

    // Graphite panel, lightly brushed, with a lit top edge and a darker bottom.
    canvas.fillAll (
        P::brushed (P::linear (0, 0, rgb (0x3a3e45), 0, kHeight, rgb (0x202328)), 0.05, 0x0b5e7au));
    canvas.fill (P::rectangle (0, 0, kWidth, 1), kWhite.withAlpha (0.28));
    canvas.fill (P::rectangle (0, 1, kWidth, 1), kWhite.withAlpha (0.08));
    canvas.fill (P::rectangle (0, 0, 1, kHeight), kWhite.withAlpha (0.10));
    canvas.fill (P::rectangle (kWidth - 1, 0, 1, kHeight), kBlack.withAlpha (0.35));

    // Screws in the top corners.
    for (double x : {14.0, kWidth - 14.0})
    {
        canvas.fill (P::circle (x, 15, 5.5), kBlack.withAlpha (0.5), 2.0);
        canvas.fill (P::circle (x, 14, 4.5),
                     P::linear (x - 4, 10, rgb (0xb8bcc2), x + 4, 18, rgb (0x5a5e64)));
        canvas.fill (P::line (x - 3, 15.5, x + 3, 12.5, 1.2), rgb (0x2a2c30));
    }

    // The emblem: an amber orb between two engraved lines.
    constexpr double kEmblemX = kWidth / 2.0, kEmblemY = 27;
    for (const auto& [from, to] :
         {std::array<double, 2>{40, kEmblemX - 22}, std::array<double, 2>{kEmblemX + 22, kWidth - 40}})
    {
        canvas.fill (P::line (from, kEmblemY, to, kEmblemY, 1.0), kBlack.withAlpha (0.55));
        canvas.fill (P::line (from, kEmblemY + 1, to, kEmblemY + 1, 1.0), kWhite.withAlpha (0.12));
    }
    canvas.fill (P::circle (kEmblemX, kEmblemY + 1, 14), kBlack.withAlpha (0.45), 4.0);
    canvas.fill (P::ring (kEmblemX, kEmblemY, 13, 1.6),
                 P::linear (0, 14, rgb (0xc6cad0), 0, 40, rgb (0x55595f)));
    canvas.fill (P::circle (kEmblemX, kEmblemY, 9.5), rgb (0xffb347).withAlpha (0.35), 5.0);
    canvas.fill (P::circle (kEmblemX, kEmblemY, 8.5),
                 P::radial (kEmblemX - 3, kEmblemY - 3.5, 12, rgb (0xffe1a6), rgb (0xc8741a)));
    canvas.fill (P::arc (kEmblemX, kEmblemY, 5.5, 1.2, -2.6, -1.0), kWhite.withAlpha (0.45));

    // The display for the instrument and group names, the button and the two meters.
    const auto display = P::roundedRectangle (140, 54, 362, 56, 7);
    recess (canvas, display, P::linear (0, 54, rgb (0x0b0f13), 0, 110, rgb (0x18202a)), 1.3);
    canvas.fill (P::intersection (display, P::rectangle (140, 55, 362, 22)),
                 P::linear (0, 55, kWhite.withAlpha (0.05), 0, 77, kWhite.withAlpha (0.0)));
    canvas.fill (P::line (468.5, 62, 468.5, 102, 1.0), kWhite.withAlpha (0.08));
    for (double x : {478.0, 484.0})
        recess (
            canvas, P::rectangle (x, 66, 4, 16), [] (double, double) { return rgb (0x050607); }, 0.6);

    // Two plates for the knobs: the envelope's four and the output's two, each knob in a
    // well with a scale of eleven dots around it.
    recess (canvas, P::roundedRectangle (58, 116, 310, 56, 8),
            P::linear (0, 116, rgb (0x23262b), 0, 172, rgb (0x2b2f35)), 0.8);
    recess (canvas, P::roundedRectangle (376, 116, 158, 56, 8),
            P::linear (0, 116, rgb (0x23262b), 0, 172, rgb (0x2b2f35)), 0.8);
    for (const auto& [cx, cy] : kKnobCentres)
    {
        canvas.fill (P::circle (cx, cy + 0.5, 20.5), kBlack.withAlpha (0.5), 2.5);
        canvas.fill (P::circle (cx, cy, 19.5),
                     P::linear (0, cy - 19, rgb (0x121417), 0, cy + 19, rgb (0x262a30)));
        canvas.fill (P::ring (cx, cy + 0.7, 19.5, 1.0), kWhite.withAlpha (0.10));
        for (int i = 0; i <= 10; ++i)
        {
            const double a = -kKnobSweep + 2.0 * kKnobSweep * i / 10.0;
            const double r = 23.5;
            canvas.fill (P::circle (cx + r * std::sin (a), cy - r * std::cos (a), i % 5 == 0 ? 1.3 : 0.9),
                         i == 10 ? rgb (0xffb347) : rgb (0xc9cdd3).withAlpha (0.75));
        }
    }

    // The keybed: a dark recess with a strip of red felt along the back of the keys.
    recess (
        canvas, P::roundedRectangle (4, 175, kWidth - 8, 80, 5),
        [] (double, double) { return rgb (0x0c0d0f); }, 1.2);
    canvas.fill (P::rectangle (9, 177, 574, 3),
                 P::brushed ([] (double, double) { return rgb (0x7a1a1c); }, 0.25, 0xfe17u));
    return canvas;
}
