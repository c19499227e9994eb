#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Draws pictures for fixtures and build tools with plain pixel arithmetic, no fonts and no
// framework graphics, so the same calls give the same pixels on every run and machine.
//
// A shape is a signed distance in pixels (negative inside) with the box it can touch; a fill
// paints a pixel by the part of it the shape covers (a one-pixel ramp across the edge, or a
// wider smooth one for shadows and glows). Coordinates are continuous: pixel (i, j) covers
// [i, i + 1) x [j, j + 1) and is sampled at its centre. Colours are straight ARGB in 0 .. 1;
// the canvas keeps premultiplied values and paints "over". Test and tool code only.
class PixelCanvas
{
public:
    struct Colour
    {
        double r = 0, g = 0, b = 0, a = 0;

        // From 0xAARRGGBB.
        static Colour argb (uint32_t argb);
        // The same colour at `alpha` times its opacity.
        Colour withAlpha (double alpha) const { return {r, g, b, a * alpha}; }
        // Towards `other` by t (0 this, 1 other), alpha included.
        Colour mix (const Colour& other, double t) const;
        // Each channel scaled by `factor` (above 1 lightens), kept within 0 .. 1.
        Colour scaled (double factor) const;
    };

    using Distance = std::function<double (double x, double y)>;
    using Paint = std::function<Colour (double x, double y)>;

    struct Shape
    {
        double left = 0, top = 0, right = 0, bottom = 0;
        Distance distance;
    };

    PixelCanvas (int width, int height, uint32_t argb = 0);

    int width() const { return w; }
    int height() const { return h; }

    // Paints over every pixel the shape covers. With `softness` above 1 the edge is a smooth
    // ramp that many pixels wide, centred on the shape's outline (for shadows and glows).
    void fill (const Shape& shape, const Paint& paint, double softness = 1.0);
    void fill (const Shape& shape, const Colour& colour, double softness = 1.0);
    // Paints over the whole canvas.
    void fillAll (const Paint& paint);
    // Replaces the pixels of a whole-pixel rectangle with one colour (no blending).
    void fillRectExactly (int x, int y, int width, int height, uint32_t argb);

    // Paints `other` over this one with its top left corner at (x, y); parts outside are cut.
    void paste (const PixelCanvas& other, int x, int y);
    // A part of this canvas as a canvas of its own.
    PixelCanvas crop (int x, int y, int width, int height) const;

    // The pixel as straight 0xAARRGGBB, rounded to 8 bits per channel.
    uint32_t pixel (int x, int y) const;
    // All pixels row by row from the top, as PictureWriter takes them.
    std::vector<uint32_t> argb() const;

    // Shapes. Angles are in radians, clockwise from straight up (the way a knob turns).
    static Shape rectangle (double x, double y, double width, double height);
    static Shape roundedRectangle (double x, double y, double width, double height, double radius);
    static Shape circle (double cx, double cy, double radius);
    static Shape ring (double cx, double cy, double radius, double thickness);
    // A stroke from (x0, y0) to (x1, y1) with round ends.
    static Shape line (double x0, double y0, double x1, double y1, double thickness);
    // A stroke along a circle from angle `from` to `to` (from < to), with round ends.
    static Shape arc (double cx, double cy, double radius, double thickness, double from, double to);
    // The band of the given thickness centred on the shape's outline.
    static Shape outline (const Shape& shape, double thickness);
    // The shape grown by `amount` pixels (shrunk when negative) and moved by (dx, dy).
    static Shape grown (const Shape& shape, double amount, double dx = 0, double dy = 0);
    static Shape intersection (const Shape& a, const Shape& b);
    static Shape difference (const Shape& a, const Shape& b);

    // Paints.
    static Paint linear (double x0, double y0, const Colour& c0, double x1, double y1, const Colour& c1);
    static Paint radial (double cx, double cy, double radius, const Colour& inner, const Colour& outer);
    // A paint whose colour is `paint`'s darkened or lightened by fine grain and horizontal
    // streaks (brushed metal); `depth` is the largest change, as a factor around 1.
    static Paint brushed (const Paint& paint, double depth, uint32_t seed);

    // A repeatable number in -1 .. 1 for a pixel and a seed.
    static double grain (int x, int y, uint32_t seed);

private:
    void blend (int x, int y, const Colour& colour, double coverage);

    int w = 0, h = 0;
    std::vector<Colour> pixels; // premultiplied
};
