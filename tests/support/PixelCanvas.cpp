/*
 * Draws into a grid of premultiplied double-precision colours by composing signed-distance shapes
 * and position-based paints. Each Shape pairs a bounding box with a distance lambda, and the shape
 * builders and combinators capture other shapes' functions by value, so a composed shape stays
 * valid on its own. fill walks the box plus a margin, turns the distance at each pixel centre into
 * coverage and blends the paint's straight colour over the stored premultiplied one. pixel and
 * argb divide alpha back out into 8-bit straight ARGB. grain and brushed give repeatable noise
 * from integer hashing, so results depend only on the arguments.
 */
#include "PixelCanvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace
{
using Colour = PixelCanvas::Colour;

double clamp01 (double v)
{
    return std::clamp (v, 0.0, 1.0);
}

// Clamps, then rounds to the nearest step: 0.5 gives 127.5, which rounds to 128.
uint8_t toByte (double v)
{
    return uint8_t (std::lround (clamp01 (v) * 255.0));
}

// Clockwise from straight up, in -pi .. pi.
double angleOf (double dx, double dy)
{
    // Screen y grows downwards, so straight up (dx 0, dy -1) gives atan2(0, 1) = 0 and straight
    // right (1, 0) gives pi/2, which is clockwise.
    return std::atan2 (dx, -dy);
}

// A point on a circle at an angle clockwise from straight up.
void pointAt (double cx, double cy, double radius, double angle, double& x, double& y)
{
    // The inverse of angleOf: angle 0 lands at (cx, cy - radius), the top of the circle.
    x = cx + radius * std::sin (angle);
    y = cy - radius * std::cos (angle);
}

// Shuffles the bits of v with xor-shifts and multiplications, so neighbouring inputs give
// far-apart outputs; grain is built on it.
uint32_t mix32 (uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    return v;
}
} // namespace

Colour Colour::argb (uint32_t argb)
{
    // Channels are divided out of 0xAARRGGBB: 0x80FF0000 gives r 1, g 0, b 0, a 128/255.
    return {double ((argb >> 16) & 0xffu) / 255.0, double ((argb >> 8) & 0xffu) / 255.0,
            double (argb & 0xffu) / 255.0, double (argb >> 24) / 255.0};
}

Colour Colour::mix (const Colour& other, double t) const
{
    // Interpolates straight channels and does not clamp t; the paints that call it clamp t first.
    return {r + (other.r - r) * t, g + (other.g - g) * t, b + (other.b - b) * t, a + (other.a - a) * t};
}

Colour Colour::scaled (double factor) const
{
    // Alpha is left as it is, so lightening never changes opacity.
    return {clamp01 (r * factor), clamp01 (g * factor), clamp01 (b * factor), a};
}

PixelCanvas::PixelCanvas (int width, int height, uint32_t argb) : w (width), h (height)
{
    if (width < 1 || height < 1)
        throw std::invalid_argument ("PixelCanvas: empty size");
    const Colour c = Colour::argb (argb);
    // The start colour is stored premultiplied; the default argb 0 gives a fully transparent
    // canvas.
    pixels.assign (size_t (width) * size_t (height), Colour{c.r * c.a, c.g * c.a, c.b * c.a, c.a});
}

// Paints "over": the straight source is premultiplied on the fly by alpha x coverage. Opaque red
// at coverage 0.5 over a transparent pixel stores (0.5, 0, 0, 0.5), which pixel() reads as
// 0x80FF0000. x and y must lie inside the canvas.
void PixelCanvas::blend (int x, int y, const Colour& colour, double coverage)
{
    const double alpha = clamp01 (colour.a) * coverage;
    if (alpha <= 0.0)
        return;
    Colour& d = pixels[size_t (y) * size_t (w) + size_t (x)];
    const double keep = 1.0 - alpha;
    d.r = colour.r * alpha + d.r * keep;
    d.g = colour.g * alpha + d.g * keep;
    d.b = colour.b * alpha + d.b * keep;
    d.a = alpha + d.a * keep;
}

void PixelCanvas::fill (const Shape& shape, const Paint& paint, double softness)
{
    // The ramp is at least one pixel wide. The margin of half the ramp plus one pixel reaches the
    // soft edge beyond the box, and the loop bounds are cut to the canvas.
    const double ramp = std::max (1.0, softness);
    const double margin = ramp * 0.5 + 1.0;
    const int x0 = std::max (0, int (std::floor (shape.left - margin)));
    const int y0 = std::max (0, int (std::floor (shape.top - margin)));
    const int x1 = std::min (w, int (std::ceil (shape.right + margin)));
    const int y1 = std::min (h, int (std::ceil (shape.bottom + margin)));
    for (int y = y0; y < y1; ++y)
    {
        for (int x = x0; x < x1; ++x)
        {
            const double px = x + 0.5, py = y + 0.5;
            // With ramp 1, distance 0 (the edge through the centre) gives coverage 0.5, -0.5 gives
            // 1 and +0.5 gives 0. With ramp 4, distances -2 .. 2 map to 1 .. 0.
            double coverage = clamp01 (0.5 - shape.distance (px, py) / ramp);
            if (ramp > 1.0)
                coverage = coverage * coverage * (3.0 - 2.0 * coverage);
            if (coverage > 0.0)
                blend (x, y, paint (px, py), coverage);
        }
    }
}

void PixelCanvas::fill (const Shape& shape, const Colour& colour, double softness)
{
    // Wraps the fixed colour as a paint that ignores position.
    fill (
        shape, [colour] (double, double) { return colour; }, softness);
}

void PixelCanvas::fillAll (const Paint& paint)
{
    // Coverage is 1 everywhere, but the paint's own alpha still applies.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            blend (x, y, paint (x + 0.5, y + 0.5), 1.0);
}

void PixelCanvas::fillRectExactly (int x, int y, int width, int height, uint32_t argb)
{
    const Colour c = Colour::argb (argb);
    // The rectangle is cut to the canvas, and each pixel is replaced by the premultiplied colour
    // rather than blended.
    for (int j = std::max (0, y); j < std::min (h, y + height); ++j)
        for (int i = std::max (0, x); i < std::min (w, x + width); ++i)
            pixels[size_t (j) * size_t (w) + size_t (i)] = {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
}

void PixelCanvas::paste (const PixelCanvas& other, int x, int y)
{
    // The loops start where the target index is not negative and stop at the edge of either
    // canvas. The source pixels are already premultiplied, so they go over as they are.
    for (int j = std::max (0, -y); j < other.h && y + j < h; ++j)
    {
        for (int i = std::max (0, -x); i < other.w && x + i < w; ++i)
        {
            const Colour& s = other.pixels[size_t (j) * size_t (other.w) + size_t (i)];
            Colour& d = pixels[size_t (y + j) * size_t (w) + size_t (x + i)];
            const double keep = 1.0 - s.a;
            d = {s.r + d.r * keep, s.g + d.g * keep, s.b + d.b * keep, s.a + d.a * keep};
        }
    }
}

PixelCanvas PixelCanvas::crop (int x, int y, int width, int height) const
{
    // The part must lie inside the canvas. A width or height below 1 is then rejected by the
    // constructor of part.
    if (x < 0 || y < 0 || x + width > w || y + height > h)
        throw std::invalid_argument ("PixelCanvas: crop outside the canvas");
    PixelCanvas part (width, height);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            part.pixels[size_t (j) * size_t (width) + size_t (i)] =
                pixels[size_t (y + j) * size_t (w) + size_t (x + i)];
    return part;
}

uint32_t PixelCanvas::pixel (int x, int y) const
{
    const Colour& p = pixels.at (size_t (y) * size_t (w) + size_t (x));
    const uint8_t alpha = toByte (p.a);
    // A pixel whose alpha rounds to 0 reads as 0 instead of dividing by a tiny alpha; other pixels
    // are un-premultiplied channel by channel.
    if (alpha == 0)
        return 0;
    return uint32_t (alpha) << 24 | uint32_t (toByte (p.r / p.a)) << 16 | uint32_t (toByte (p.g / p.a)) << 8 |
           uint32_t (toByte (p.b / p.a));
}

std::vector<uint32_t> PixelCanvas::argb() const
{
    std::vector<uint32_t> out (pixels.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[size_t (y) * size_t (w) + size_t (x)] = pixel (x, y);
    return out;
}

PixelCanvas::Shape PixelCanvas::rectangle (double x, double y, double width, double height)
{
    // A rectangle is the rounded one with radius 0.
    return roundedRectangle (x, y, width, height, 0.0);
}

PixelCanvas::Shape PixelCanvas::roundedRectangle (double x, double y, double width, double height,
                                                  double radius)
{
    const double cx = x + width * 0.5, cy = y + height * 0.5;
    // The radius is capped at half the smaller side, so a 10 x 4 box with radius 5 gets r 2. hx
    // and hy are the half-extents of the box the corners round around.
    const double r = std::min ({radius, width * 0.5, height * 0.5});
    const double hx = width * 0.5 - r, hy = height * 0.5 - r;
    return {x, y, x + width, y + height,
            [=] (double px, double py)
            {
                const double qx = std::abs (px - cx) - hx, qy = std::abs (py - cy) - hy;
                const double outside = std::hypot (std::max (qx, 0.0), std::max (qy, 0.0));
                // The distance is outside the inner box, or the largest negative overshoot inside
                // it, minus r. For the centre of a square 10 wide with r 0, qx = qy = -5, which
                // gives -5.
                return outside + std::min (std::max (qx, qy), 0.0) - r;
            }};
}

PixelCanvas::Shape PixelCanvas::circle (double cx, double cy, double radius)
{
    return {cx - radius, cy - radius, cx + radius, cy + radius,
            [=] (double px, double py) { return std::hypot (px - cx, py - cy) - radius; }};
}

PixelCanvas::Shape PixelCanvas::ring (double cx, double cy, double radius, double thickness)
{
    // A ring is the band of the given thickness around the circle's edge, with distance |d| -
    // half.
    return outline (circle (cx, cy, radius), thickness);
}

PixelCanvas::Shape PixelCanvas::line (double x0, double y0, double x1, double y1, double thickness)
{
    const double half = thickness * 0.5;
    const double dx = x1 - x0, dy = y1 - y0;
    const double lengthSquared = dx * dx + dy * dy;
    return {std::min (x0, x1) - half, std::min (y0, y1) - half, std::max (x0, x1) + half,
            std::max (y0, y1) + half,
            [=] (double px, double py)
            {
                // The projection onto the segment is clamped to its ends, which rounds the caps. A
                // zero-length line measures from (x0, y0) alone and draws a dot.
                const double t =
                    lengthSquared > 0.0 ? clamp01 (((px - x0) * dx + (py - y0) * dy) / lengthSquared) : 0.0;
                return std::hypot (px - (x0 + t * dx), py - (y0 + t * dy)) - half;
            }};
}

PixelCanvas::Shape PixelCanvas::arc (double cx, double cy, double radius, double thickness, double from,
                                     double to)
{
    const double half = thickness * 0.5;
    double ax = 0, ay = 0, bx = 0, by = 0;
    pointAt (cx, cy, radius, from, ax, ay);
    pointAt (cx, cy, radius, to, bx, by);
    // The box always covers the whole circle plus half the thickness, whatever the span.
    const double reach = radius + half;
    return {cx - reach, cy - reach, cx + reach, cy + reach,
            [=] (double px, double py)
            {
                const double dx = px - cx, dy = py - cy;
                // The angle taken within [from, from + 2 pi), so a span may start anywhere.
                double angle = angleOf (dx, dy);
                // angleOf gives -pi .. pi, so the angle is raised until it is at least from. With
                // from 2 and to 4, angle -3 becomes about 3.28 and falls in the span. Points
                // outside the span measure to the nearer end point, which makes the round ends.
                while (angle < from)
                    angle += 2.0 * std::numbers::pi;
                if (angle >= from && angle <= to)
                    return std::abs (std::hypot (dx, dy) - radius) - half;
                return std::min (std::hypot (px - ax, py - ay), std::hypot (px - bx, py - by)) - half;
            }};
}

PixelCanvas::Shape PixelCanvas::outline (const Shape& shape, double thickness)
{
    const double half = thickness * 0.5;
    // The distance function is copied into the lambda, so the new shape does not depend on the
    // original staying alive.
    const Distance inner = shape.distance;
    return {shape.left - half, shape.top - half, shape.right + half, shape.bottom + half,
            [=] (double px, double py) { return std::abs (inner (px, py)) - half; }};
}

PixelCanvas::Shape PixelCanvas::grown (const Shape& shape, double amount, double dx, double dy)
{
    const Distance inner = shape.distance;
    // The box grows only for a positive amount; a shrinking shape keeps its box, moved by (dx,
    // dy).
    const double reach = std::max (0.0, amount);
    return {shape.left - reach + dx, shape.top - reach + dy, shape.right + reach + dx,
            shape.bottom + reach + dy,
            [=] (double px, double py) { return inner (px - dx, py - dy) - amount; }};
}

PixelCanvas::Shape PixelCanvas::intersection (const Shape& a, const Shape& b)
{
    const Distance da = a.distance, db = b.distance;
    // The larger distance is inside both shapes, and the box is the overlap of the two boxes.
    return {std::max (a.left, b.left), std::max (a.top, b.top), std::min (a.right, b.right),
            std::min (a.bottom, b.bottom),
            [=] (double px, double py) { return std::max (da (px, py), db (px, py)); }};
}

PixelCanvas::Shape PixelCanvas::difference (const Shape& a, const Shape& b)
{
    const Distance da = a.distance, db = b.distance;
    // max(da, -db) is inside a and outside b, so the box of a is enough.
    return {a.left, a.top, a.right, a.bottom,
            [=] (double px, double py) { return std::max (da (px, py), -db (px, py)); }};
}

PixelCanvas::Paint PixelCanvas::linear (double x0, double y0, const Colour& c0, double x1, double y1,
                                        const Colour& c1)
{
    const double dx = x1 - x0, dy = y1 - y0;
    const double lengthSquared = dx * dx + dy * dy;
    return [=] (double px, double py)
    {
        // t is the projection onto the line from (x0, y0) to (x1, y1), clamped, so c0 and c1 hold
        // beyond the ends. Equal points paint c0 everywhere.
        const double t =
            lengthSquared > 0.0 ? clamp01 (((px - x0) * dx + (py - y0) * dy) / lengthSquared) : 0.0;
        return c0.mix (c1, t);
    };
}

PixelCanvas::Paint PixelCanvas::radial (double cx, double cy, double radius, const Colour& inner,
                                        const Colour& outer)
{
    return [=] (double px, double py)
    { return inner.mix (outer, radius > 0.0 ? clamp01 (std::hypot (px - cx, py - cy) / radius) : 1.0); };
}

PixelCanvas::Paint PixelCanvas::brushed (const Paint& paint, double depth, uint32_t seed)
{
    return [=] (double px, double py)
    {
        const int x = int (std::floor (px)), y = int (std::floor (py));
        // Streaks: per row, a value noise along x with a period of 24 pixels, eased between knots.
        const int knot = x >= 0 ? x / 24 : (x - 23) / 24;
        const double t = (px - knot * 24.0) / 24.0;
        // t runs 0 .. 1 across the 24-pixel cell and is eased by smoothstep between the two knots'
        // values.
        const double eased = t * t * (3.0 - 2.0 * t);
        const double streak = grain (knot, y, seed) * (1.0 - eased) + grain (knot + 1, y, seed) * eased;
        // The streak and the fine grain both lie in -1 .. 1, so the factor stays within 1 +/-
        // depth. The fine grain uses a changed seed, so its values do not line up with the knots.
        const double factor = 1.0 + depth * (0.65 * streak + 0.35 * grain (x, y, seed ^ 0x9e3779b9u));
        return paint (px, py).scaled (factor);
    };
}

double PixelCanvas::grain (int x, int y, uint32_t seed)
{
    const uint32_t v = mix32 (uint32_t (x) * 0x9e3779b1u ^ mix32 (uint32_t (y) + 0x632be5abu) ^ seed);
    // Maps the hash range 0 .. 4294967295 onto -1 .. 1: 0 gives -1 and 4294967295 gives 1.
    return double (v) / 2'147'483'647.5 - 1.0;
}
