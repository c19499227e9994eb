/*
 * Draws every picture of the demo player panel with PixelCanvas shapes and paints, and writes the
 * layout text that places the controls over the background. The anonymous-namespace helpers hold
 * the control boxes, recess and paint builders, and frame painters for the knob and the VU needle;
 * the DemoPanel methods turn them into whole canvases. layout encodes each control picture as PNG
 * under its numeric id, then adds labels, buttons, knobs, a combo, meters, a fader and a keyboard
 * whose boxes are the same constants the background draws seats for. Pixels that probes read are
 * written last with fillRectExactly. mockComposition pastes chosen frames onto the background as a
 * still preview.
 */
#include "DemoPanel.h"

#include <array>
#include <cmath>
#include <numbers>

#include "LayoutWriter.h"
#include "PictureWriter.h"

namespace
{
using C = PixelCanvas::Colour;
using P = PixelCanvas;
using Box = DemoPanel::Box;

constexpr double kPi = std::numbers::pi;

// Forces the alpha byte to 0xff whatever the top byte of `value` holds, so rgb (0x3e2414) is the
// opaque 0xff3e2414.
C rgb (uint32_t value)
{
    return C::argb (0xff000000u | value);
}

const C kBlack = rgb (0x000000);
const C kWhite = rgb (0xffffff);
// Shares DemoPanel::kKnobLitColour, so the lit knob ring, the glow around the fader line and the
// unity ticks all use that one colour.
const C kAmber = C::argb (DemoPanel::kKnobLitColour);

// Where the controls sit. The background draws a place for each; the layout puts them there.
constexpr Box kDisplay{100, 12, 360, 46};
// These match the arrow buttons the layout adds; the background draws their seats two pixels
// larger on each side.
constexpr Box kPrevious{72, 22, 24, 26}, kNext{464, 22, 24, 26};
constexpr Box kPanic{666, 21, 28, 28};
// The three plates span x 22 .. 290, 298 .. 506 and 514 .. 698, all from y 70 to 220.
constexpr Box kEnvelopePlate{22, 70, 268, 150}, kOutputPlate{298, 70, 208, 150},
    kLevelPlate{514, 70, 184, 150};
// Envelope knobs step 64 pixels apart from x 36, all 48 x 48 at y 98.
constexpr std::array<Box, 4> kEnvelopeKnobs{
    {{36, 98, 48, 48}, {100, 98, 48, 48}, {164, 98, 48, 48}, {228, 98, 48, 48}}};
// The first output knob is the shared kVolumeKnob box, so the probe on the volume knob and this
// layout point at the same place.
constexpr std::array<Box, 3> kOutputKnobs{{DemoPanel::kVolumeKnob, {376, 98, 48, 48}, {440, 98, 48, 48}}};
constexpr Box kPlayMode{122, 184, 154, 22};
constexpr Box kReverb{312, 184, 86, 22}, kNote{406, 184, 82, 22};
constexpr Box kVu{526, 96, 120, 72};
// Each bar is 120 wide: 20 lamps of 5 pixels on a 6-pixel pitch, the pitch both the unlit lamps
// and meterBar use.
constexpr std::array<Box, 2> kBars{{{526, 180, 120, 6}, {526, 192, 120, 6}}};
constexpr Box kKeyboard{18, 232, 684, 80};

// The panel's colours; the plates are flat, so the solid patch is plate colour.
constexpr uint32_t kPlateColour = DemoPanel::kSolidPatchColour & 0xffffffu;

// Grows the box by `grow` on every side, so kPrevious with grow 2 becomes (70, 20, 28, 30).
P::Shape shapeOf (const Box& box, double radius = 0.0, double grow = 0.0)
{
    return P::roundedRectangle (box.x - grow, box.y - grow, box.width + 2 * grow, box.height + 2 * grow,
                                radius);
}

// A hollow in the panel: a dark rim above, a light one below, a shadow inside along the top.
void recess (PixelCanvas& canvas, const P::Shape& shape, const P::Paint& inside, double depth = 1.0)
{
    // Filling the 1-pixel-grown shape with a top-dark, bottom-light gradient and then the shape
    // itself leaves only a one-pixel rim of that gradient; `depth` scales the rim alphas, so depth
    // 1.3 gives a top rim of 0.78 black.
    canvas.fill (P::grown (shape, 1.0), P::linear (0, shape.top - 1, kBlack.withAlpha (0.6 * depth), 0,
                                                   shape.bottom + 1, kWhite.withAlpha (0.14 * depth)));
    canvas.fill (shape, inside);
    // The intersection keeps the inner shadow inside the hollow, never spilling onto the panel
    // around it.
    canvas.fill (P::intersection (shape, P::outline (P::grown (shape, 0.0, 0.0, 2.5), 4.0)),
                 kBlack.withAlpha (0.4 * depth), 3.0);
}

// A paint that ignores the coordinates and returns one opaque colour.
P::Paint flat (uint32_t colour)
{
    const C c = rgb (colour);
    return [c] (double, double) { return c; };
}

// Walnut: grain running down the cheek, waving slowly, with fine pores.
P::Paint walnut (double left, double width)
{
    return [=] (double x, double y)
    {
        // The 0.8 * x term dominates, so bands of equal t run down the cheek; the two sines of y
        // make them wave.
        const double t = x * 0.8 + 2.2 * std::sin (y * 0.043 + x * 0.35) + 1.2 * std::sin (y * 0.011 + 1.7);
        const double band = 0.5 + 0.5 * std::sin (t * 2.3);
        // Dividing y by 3 makes each pore three rows tall, stretching them along the grain.
        const double pores = PixelCanvas::grain (int (x), int (y) / 3, 0x5eedu);
        C c = rgb (0x3e2414).mix (rgb (0x7a4f2c), 0.25 + 0.55 * band + 0.08 * pores);
        // Rounded edges: darker towards both sides of the cheek.
        const double across = (x - left) / width * 2.0 - 1.0;
        // The fourth power keeps the middle near full brightness and darkens only near the sides:
        // at across 0.5 the factor is about 0.98, at either edge 0.65.
        return c.scaled (1.0 - 0.35 * across * across * across * across);
    };
}

// Paints one 48 x 48 knob frame; value 0 .. 1 sweeps 270 degrees from -0.75 pi to +0.75 pi, with
// angle 0 pointing straight up and growing clockwise, so value 0.5 points up.
void drawKnobFrame (PixelCanvas& canvas, double value)
{
    constexpr double cx = 24, cy = 24;
    const double from = -0.75 * kPi, angle = from + 1.5 * kPi * value;

    // The value ring: a dark track, lit amber from the start to the value.
    canvas.fill (P::arc (cx, cy, 21.5, 3.0, from, -from), C::argb (DemoPanel::kKnobTrackColour));
    // With value 0 no lit arc is drawn, so frame 0 shows only the track colour, the difference the
    // header's frame-pixel probe relies on.
    if (value > 0.0)
    {
        // The translucent pass before the solid one lays a glow around the lit arc.
        canvas.fill (P::arc (cx, cy, 21.5, 3.0, from, angle), kAmber.withAlpha (0.35), 4.0);
        canvas.fill (P::arc (cx, cy, 21.5, 3.0, from, angle), kAmber);
    }

    // Skirt with a knurled edge, then a spun-metal cap lit from the upper left.
    canvas.fill (P::circle (cx + 0.4, cy + 1.6, 17.0), kBlack.withAlpha (0.6), 3.5);
    canvas.fill (P::circle (cx, cy, 16.5),
                 P::linear (cx - 10, cy - 14, rgb (0x474c54), cx + 8, cy + 16, rgb (0x111316)));
    canvas.fill (P::ring (cx, cy, 15.6, 1.6),
                 [=] (double x, double y)
                 {
                     // atan2 (dx, -dy) measures the angle from straight up, clockwise, the same
                     // convention as the pointer.
                     const double a = std::atan2 (x - cx, cy - y);
                     // sin (40 a) gives 40 ridges around the skirt; the cos (a + 0.8) factor peaks
                     // at a = -0.8, towards the upper left.
                     const double ridge = 0.5 + 0.5 * std::sin (a * 40.0);
                     return rgb (0x15171a).mix (rgb (0x5b6068), ridge * (0.55 + 0.45 * std::cos (a + 0.8)));
                 });
    canvas.fill (P::circle (cx, cy, 13.0),
                 [=] (double x, double y)
                 {
                     const double a = std::atan2 (x - cx, cy - y);
                     // The doubled angle gives two opposite highlights and the fourfold term two
                     // fainter pairs, the look of spun metal.
                     const double sheen =
                         0.5 * std::cos (2.0 * (a + 0.7)) + 0.25 * std::cos (4.0 * (a + 0.2));
                     const double rings =
                         0.03 * PixelCanvas::grain (int (std::hypot (x - cx, y - cy) * 3.0), 0, 0xc0ffeeu);
                     return rgb (0x9aa0a8).scaled (1.0 + 0.18 * sheen + rings);
                 });
    canvas.fill (P::ring (cx, cy, 12.6, 0.9),
                 P::linear (0, cy - 13, kWhite.withAlpha (0.45), 0, cy + 13, kBlack.withAlpha (0.35)));

    // The pointer, and the flat centre that probes read in every frame.
    const double sx = std::sin (angle), sy = -std::cos (angle);
    // The pointer runs from radius 5.5 to 11.5 along the value angle, leaving the centre clear.
    canvas.fill (P::line (cx + 5.5 * sx, cy + 5.5 * sy, cx + 11.5 * sx, cy + 11.5 * sy, 2.2), rgb (0x17191d));
    canvas.fill (P::circle (cx, cy, 3.4), C::argb (DemoPanel::kKnobCentreColour));
    const Box& centre = DemoPanel::kKnobCentre;
    // Written last and exactly, so no anti-aliased fill alters the centre pixels read in every
    // frame.
    canvas.fillRectExactly (centre.x, centre.y, centre.width, centre.height, DemoPanel::kKnobCentreColour);
}

void drawVuFrame (PixelCanvas& canvas, const PixelCanvas& dial, double value)
{
    // The pivot (60, 82) lies below the face, which ends at y 67, so the needle rises from under
    // it; the sweep is 40 degrees each side of upright.
    constexpr double px = 60, py = 82, sweep = 40.0 * kPi / 180.0;
    canvas.paste (dial, 0, 0);
    const auto face = P::roundedRectangle (5, 5, 110, 62, 3);
    // The extra 0.025 at each end puts value 0 a little left of the scale's first tick and value 1
    // a little right of its last.
    const double a = -sweep - 0.025 + (2.0 * sweep + 0.05) * value;
    const double sx = std::sin (a), sy = -std::cos (a);
    const auto needle =
        P::intersection (P::line (px + 24 * sx, py + 24 * sy, px + 66 * sx, py + 66 * sy, 1.4), face);
    canvas.fill (P::grown (needle, 0.0, 1.2, 1.6), kBlack.withAlpha (0.45), 2.0);
    canvas.fill (needle, rgb (0xffb347).withAlpha (0.45), 3.5);
    canvas.fill (needle, rgb (0xffd9a0));
}

// The static dial, drawn once and pasted under every VU frame.
PixelCanvas vuDial()
{
    using D = DemoPanel;
    PixelCanvas dial (D::kVuWidth, D::kVuHeight);
    constexpr double px = 60, py = 82, radius = 58, sweep = 40.0 * kPi / 180.0;
    const auto bezel = P::roundedRectangle (0.5, 0.5, 119, 71, 6);
    dial.fill (bezel, P::linear (0, 0, rgb (0x4d535c), 0, 72, rgb (0x16191d)));
    dial.fill (P::outline (P::grown (bezel, -0.5), 1.0),
               P::linear (0, 0, kWhite.withAlpha (0.3), 0, 72, kWhite.withAlpha (0.03)));
    const auto face = P::roundedRectangle (5, 5, 110, 62, 3);
    dial.fill (P::grown (face, 0.8), kBlack);
    dial.fill (face, P::radial (60, 78, 80, rgb (0x3a2a18), rgb (0x0b0b0c)));

    const C cream = rgb (0xeadfc6);
    dial.fill (P::arc (px, py, radius, 1.1, -sweep, sweep), cream.withAlpha (0.85));
    // The red band runs from 0.6 of the sweep to its end, 24 to 40 degrees right of upright.
    dial.fill (P::arc (px, py, radius + 2.4, 3.0, sweep * 0.6, sweep), rgb (0xe2432c));
    // Eleven ticks, 8 degrees apart; ticks 0, 5 and 10 are longer; ticks 8, 9 and 10 sit at 24, 32
    // and 40 degrees and are red, so tick 8 meets the band's start.
    for (int i = 0; i <= 10; ++i)
    {
        const double a = -sweep + 2.0 * sweep * i / 10.0;
        const double outer = radius + (i % 5 == 0 ? 7.0 : 4.2);
        dial.fill (P::line (px + radius * std::sin (a), py - radius * std::cos (a), px + outer * std::sin (a),
                            py - outer * std::cos (a), i % 5 == 0 ? 1.5 : 1.0),
                   i >= 8 ? rgb (0xff6a4a) : cream);
    }
    // A minus mark at the left of the face; the next two lines cross at (103.5, 44) to make a plus
    // mark at the right.
    dial.fill (P::line (14, 44, 19, 44, 1.3), cream.withAlpha (0.8));
    dial.fill (P::line (101, 44, 106, 44, 1.3), rgb (0xff6a4a));
    dial.fill (P::line (103.5, 41.5, 103.5, 46.5, 1.3), rgb (0xff6a4a));
    // Shade at the bottom where the needle comes up from under the face.
    dial.fill (P::intersection (face, P::rectangle (0, 54, 120, 14)),
               P::linear (0, 54, kBlack.withAlpha (0.0), 0, 67, kBlack.withAlpha (0.55)));
    return dial;
}

PixelCanvas glass (const PixelCanvas& frame)
{
    PixelCanvas out = frame;
    const auto face = P::roundedRectangle (5, 5, 110, 62, 3);
    // The circle centred at (30, -120) with radius 150 reaches only to y 30, so the faint sheen
    // covers just the upper part of the face.
    out.fill (P::intersection (face, P::circle (30, -120, 150)), kWhite.withAlpha (0.07));
    return out;
}

LayoutWriter::Attributes at (const Box& box)
{
    // Box fields as decimal strings, in the order x, y, width, height.
    return {{"x", std::to_string (box.x)},
            {"y", std::to_string (box.y)},
            {"width", std::to_string (box.width)},
            {"height", std::to_string (box.height)}};
}

LayoutWriter::Attributes with (LayoutWriter::Attributes a, const LayoutWriter::Attributes& more)
{
    // `a` is taken by value, so the caller's list is unchanged; keys already present are not
    // merged, both copies stay.
    a.insert (a.end(), more.begin(), more.end());
    return a;
}

// zlib's level 6: every end-to-end test process writes the demo, and level 9 takes four
// times as long for a few percent.
std::vector<uint8_t> pngOf (const PixelCanvas& canvas)
{
    return PictureWriter::png (canvas.width(), canvas.height(), canvas.argb(), 6);
}
} // namespace

PixelCanvas DemoPanel::background()
{
    PixelCanvas canvas (kWidth, kHeight);
    // The brushed gradient covers the canvas first; every later step draws over it.
    canvas.fillAll (
        P::brushed (P::linear (0, 0, rgb (0x2d343e), 0, kHeight, rgb (0x1a1f26)), 0.045, 0xde30u));
    // A one-pixel highlight along the top row.
    canvas.fill (P::rectangle (0, 0, kWidth, 1), kWhite.withAlpha (0.22));

    // Walnut cheeks at both ends, each casting a shadow on the panel.
    for (const double left : {0.0, double (kWidth - 14)})
    {
        // The left cheek fills x 0 .. 14 and throws its shadow right over 14 .. 20; the right
        // cheek starts at kWidth - 14 and throws it left over the six pixels before it, each
        // gradient dark at the cheek and clear away from it.
        const double shadowX = left == 0.0 ? 14.0 : left - 6.0;
        canvas.fill (P::rectangle (shadowX, 0, 6, kHeight),
                     P::linear (left == 0.0 ? 14 : left, 0, kBlack.withAlpha (0.45),
                                left == 0.0 ? 20 : left - 6, 0, kBlack.withAlpha (0.0)));
        canvas.fill (P::rectangle (left, 0, 14, kHeight), walnut (left, 14));
    }

    // The emblem: an amber orb in a chrome ring.
    constexpr double ox = 42, oy = 35;
    // The emblem sits at (42, 35), left of the previous-arrow seat at x 72.
    canvas.fill (P::circle (ox, oy + 1.5, 17), kBlack.withAlpha (0.5), 4.0);
    canvas.fill (P::ring (ox, oy, 15, 2.2),
                 P::linear (0, oy - 16, rgb (0xd2d6dc), 0, oy + 16, rgb (0x4e5258)));
    canvas.fill (P::circle (ox, oy, 13.9), rgb (0x0b0d10));
    canvas.fill (P::circle (ox, oy, 11), rgb (0xff9d2e).withAlpha (0.35), 6.0);
    canvas.fill (P::circle (ox, oy, 9), P::radial (ox - 3, oy - 3.5, 13, rgb (0xffe3ad), rgb (0xc2650f)));
    canvas.fill (P::arc (ox, oy, 6, 1.3, -2.6, -1.0), kWhite.withAlpha (0.5));

    // The display for the names, with recessed seats for the arrows at its sides.
    recess (canvas, shapeOf (kDisplay, 6),
            P::linear (0, kDisplay.y, rgb (0x06080a), 0, kDisplay.y + kDisplay.height, rgb (0x121820)), 1.3);
    // Lights only the top 18 pixels of the display, clipped to its rounded shape.
    canvas.fill (
        P::intersection (shapeOf (kDisplay, 6), P::rectangle (kDisplay.x, kDisplay.y, kDisplay.width, 18)),
        P::linear (0, kDisplay.y, kWhite.withAlpha (0.06), 0, kDisplay.y + 18, kWhite.withAlpha (0.0)));
    for (const Box& b : {kPrevious, kNext})
        recess (canvas, shapeOf (b, 5, 2), flat (0x121519), 0.8);
    recess (canvas, shapeOf (kPanic, 7, 3), flat (0x121519), 0.9);
    // A grille of slots between the display and the panic button.
    for (int i = 0; i < 11; ++i)
        recess (canvas, P::roundedRectangle (506 + i * 8, 24, 3.5, 22, 1.75), flat (0x07080a), 0.7);

    // Three plates; each knob sits in a well.
    for (const Box& plate : {kEnvelopePlate, kOutputPlate, kLevelPlate})
        recess (canvas, shapeOf (plate, 8), flat (kPlateColour), 0.9);
    // Both arrays are copied into vectors because std::array of 4 and of 3 boxes are different
    // types and cannot share one initializer list.
    for (const auto& knobs : {std::vector<Box> (kEnvelopeKnobs.begin(), kEnvelopeKnobs.end()),
                              std::vector<Box> (kOutputKnobs.begin(), kOutputKnobs.end())})
    {
        for (const Box& k : knobs)
        {
            const double cx = k.x + 24.0, cy = k.y + 24.0;
            // The well's radius 26 reaches two pixels past the 48-pixel knob frame pasted at k.x,
            // k.y.
            canvas.fill (P::circle (cx, cy, 26),
                         P::linear (0, cy - 26, rgb (0x101317), 0, cy + 26, rgb (0x1b2027)));
            canvas.fill (
                P::intersection (P::circle (cx, cy, 26), P::outline (P::circle (cx, cy + 2.5, 26), 4)),
                kBlack.withAlpha (0.45), 3.0);
            canvas.fill (P::ring (cx, cy + 0.6, 26.2, 0.9), kWhite.withAlpha (0.10));
        }
    }

    // Level plate: the VU window, two lamp rows and the fader's slot with its scale.
    recess (canvas, shapeOf (kVu, 8, 3), flat (0x0a0c0f), 1.0);
    for (const Box& bar : kBars)
    {
        recess (canvas, shapeOf (bar, 2, 2), flat (0x07080a), 0.8);
        for (int i = 0; i < 20; ++i)
        {
            // Thirteen dark green, four dark amber and three dark red lamps, the same split as
            // meterBar's lit lamps, so a lit bar covers these lamp for lamp.
            const uint32_t lamp = i < 13 ? 0x123a20 : (i < 17 ? 0x3a3112 : 0x3c1510);
            canvas.fill (P::rectangle (bar.x + i * 6, bar.y, 5, bar.height), rgb (lamp));
        }
    }
    // With the header's fader of height 132 and a handle of 22, travel is 110, the 110 in the
    // header's handle formula; top is the handle's centre at its highest.
    const double slotX = kFader.x + kFader.width / 2.0, travel = kFader.height - kFaderHandleHeight;
    const double top = kFader.y + kFaderHandleHeight / 2.0;
    for (int i = 0; i <= 10; ++i)
    {
        // Ticks at 11-pixel steps for a 110 travel, longer at the top, middle and bottom.
        const double y = top + travel * i / 10.0;
        const double length = i % 5 == 0 ? 7.0 : 4.5;
        for (const double side : {-1.0, 1.0})
            canvas.fill (P::line (slotX + side * 9, y, slotX + side * (9 + length), y, 1.0),
                         rgb (0x9aa3ae).withAlpha (0.7));
    }
    // 0 dB: the group volume's unity gain, at 5/6 of the travel.
    const double unity = top + travel * (1.0 - 30.0 / 36.0);
    for (const double side : {-1.0, 1.0})
        canvas.fill (P::line (slotX + side * 9, unity, slotX + side * 17, unity, 1.6), kAmber);
    // The slot runs three pixels past the handle centre's travel at both ends.
    recess (canvas, P::roundedRectangle (slotX - 2.5, top - 3, 5, travel + 6, 2.5), flat (0x050607), 1.0);

    // The keybed: a dark recess, red felt behind the keys.
    recess (canvas, P::roundedRectangle (kKeyboard.x - 4, kKeyboard.y - 8, kKeyboard.width + 8, kHeight, 5),
            flat (0x0b0c0e), 1.3);
    // Five rows of felt just above the keys.
    canvas.fill (P::rectangle (kKeyboard.x, kKeyboard.y - 5, kKeyboard.width, 5),
                 P::brushed (flat (0x741a1d), 0.3, 0xfe17u));

    // Written last so no fill above changes the patch the probes read.
    canvas.fillRectExactly (kSolidPatch.x, kSolidPatch.y, kSolidPatch.width, kSolidPatch.height,
                            kSolidPatchColour);
    return canvas;
}

PixelCanvas DemoPanel::knobStrip()
{
    // Frames stack downward; frame f occupies rows f * kKnobSide onward.
    PixelCanvas strip (kKnobSide, kKnobSide * kKnobFrames);
    for (int frame = 0; frame < kKnobFrames; ++frame)
    {
        PixelCanvas canvas (kKnobSide, kKnobSide);
        // Frame f gets value f / (kKnobFrames - 1), so the first frame shows 0 and the last
        // exactly 1.
        drawKnobFrame (canvas, double (frame) / (kKnobFrames - 1));
        strip.paste (canvas, 0, frame * kKnobSide);
    }
    return strip;
}

PixelCanvas DemoPanel::faderHandle()
{
    PixelCanvas canvas (kFaderHandleWidth, kFaderHandleHeight);
    // The body sits one pixel inside the 36 x 22 canvas, leaving room for its shadow.
    const auto body = P::roundedRectangle (1, 1, 34, 20, 3);
    canvas.fill (P::grown (body, 0.0, 0.5, 1.0), kBlack.withAlpha (0.6), 2.0);
    canvas.fill (body, P::linear (0, 1, rgb (0x565c65), 0, 11, rgb (0x23272c)));
    // The lower half, from row 11, gets its own darker gradient, splitting the cap into two faces.
    canvas.fill (P::intersection (body, P::rectangle (0, 11, 36, 11)),
                 P::linear (0, 11, rgb (0x33383f), 0, 21, rgb (0x15171a)));
    canvas.fill (P::outline (body, 1.0), kBlack.withAlpha (0.7));
    // A highlight along the top five rows of the inner outline.
    canvas.fill (P::intersection (P::outline (P::grown (body, -1.0), 1.0), P::rectangle (0, 0, 36, 5)),
                 kWhite.withAlpha (0.3));
    for (const double y : {4.5, 6.5, 15.5, 17.5})
        canvas.fill (P::line (5, y, 31, y, 0.9), kBlack.withAlpha (0.5));
    const Box& line = kFaderHandleLine;
    // A soft amber glow is drawn first, then the exact line colour over it, so the glow cannot
    // tint the probed rows.
    canvas.fill (P::rectangle (line.x, line.y - 1, line.width, line.height + 2), kAmber.withAlpha (0.25),
                 2.0);
    canvas.fillRectExactly (line.x, line.y, line.width, line.height, kFaderHandleLineColour);
    return canvas;
}

PixelCanvas DemoPanel::vuStrip()
{
    // The dial is built once; each frame pastes it, adds the needle and then the glass sheen over
    // both.
    PixelCanvas strip (kVuWidth, kVuHeight * kVuFrames);
    const PixelCanvas dial = vuDial();
    for (int frame = 0; frame < kVuFrames; ++frame)
    {
        PixelCanvas canvas (kVuWidth, kVuHeight);
        drawVuFrame (canvas, dial, double (frame) / (kVuFrames - 1));
        strip.paste (glass (canvas), 0, frame * kVuHeight);
    }
    return strip;
}

PixelCanvas DemoPanel::meterBar()
{
    PixelCanvas canvas (kMeterWidth, kMeterHeight);
    for (int i = 0; i < 20; ++i)
    {
        const C lamp = i < 13 ? rgb (0x3ee070) : (i < 17 ? rgb (0xffc63a) : rgb (0xff4a36));
        // Each lamp fades from 1.25 times its colour at the top to 0.8 at the bottom.
        canvas.fill (P::rectangle (i * 6, 0, 5, kMeterHeight),
                     P::linear (0, 0, lamp.scaled (1.25), 0, 6, lamp.scaled (0.8)));
    }
    return canvas;
}

PixelCanvas DemoPanel::button()
{
    // Two states side by side: released at x 0, pressed at x kButtonSide.
    PixelCanvas canvas (2 * kButtonSide, kButtonSide);
    for (int state = 0; state < 2; ++state)
    {
        const bool pressed = state == 1;
        // The pressed cap drops 0.8 pixels and its gradient runs dark to light instead of light to
        // dark.
        const double x = state * kButtonSide, drop = pressed ? 0.8 : 0.0;
        const auto cap = P::roundedRectangle (x + 3, 3 + drop, 22, 22, 5);
        canvas.fill (P::grown (cap, 0.5, 0, pressed ? 0.5 : 1.5), kBlack.withAlpha (0.6),
                     pressed ? 1.5 : 3.0);
        canvas.fill (cap, pressed ? P::linear (0, 3, rgb (0x24282e), 0, 25, rgb (0x34393f))
                                  : P::linear (0, 3, rgb (0x4b5159), 0, 25, rgb (0x202328)));
        canvas.fill (
            P::outline (P::grown (cap, -0.5), 1.0),
            P::linear (0, 3, kWhite.withAlpha (pressed ? 0.06 : 0.28), 0, 25, kWhite.withAlpha (0.0)));
        // A ring lamp around a warning mark: dark red, or lit when pressed.
        const double cx = x + 14, cy = 14 + drop;
        // Only the pressed state gets the glow around the ring.
        if (pressed)
            canvas.fill (P::ring (cx, cy, 7.5, 2.2), rgb (0xff3a28).withAlpha (0.6), 4.0);
        canvas.fill (P::ring (cx, cy, 7.5, 1.8), pressed ? rgb (0xff5a40) : rgb (0x5a1a14));
        const C mark = pressed ? rgb (0xffe0d0) : rgb (0xb9bec6);
        canvas.fill (P::line (cx, cy - 4, cx, cy + 0.8, 2.0), mark);
        canvas.fill (P::circle (cx, cy + 3.6, 1.15), mark);
    }
    return canvas;
}

std::vector<uint8_t> DemoPanel::backgroundPng()
{
    return pngOf (background());
}

std::string DemoPanel::layout()
{
    // The images element comes first, each picture under its id as a decimal string; the controls
    // follow in the order added.
    LayoutWriter writer;
    writer.rootAttributes = {{"width", std::to_string (kWidth)}, {"height", std::to_string (kHeight)}};
    writer.elements.push_back (LayoutWriter::images ({
        LayoutWriter::picture (std::to_string (kKnobStripId), pngOf (knobStrip())),
        LayoutWriter::picture (std::to_string (kFaderHandleId), pngOf (faderHandle())),
        LayoutWriter::picture (std::to_string (kVuStripId), pngOf (vuStrip())),
        LayoutWriter::picture (std::to_string (kMeterBarId), pngOf (meterBar())),
        LayoutWriter::picture (std::to_string (kButtonId), pngOf (button())),
    }));

    // Colour keys: label text; combo text, outline, button, arrow, background; text button
    // off and on; keyboard white and black keys, hover, pressed and separator.
    const std::string labelText = "16777957", comboText = "16779876", comboOutline = "16780388",
                      comboButton = "16780644", comboArrow = "16780900", comboBackground = "16780132",
                      buttonOff = "16777572", buttonOn = "16777573";
    // ARGB hex strings; caption is also the active-groups label colour.
    const std::string caption = "ff8d97a3", displayText = "ffffc066";
    // A role of -1 leaves out the "2" attribute, which gives the caption labels without a binding.
    const auto label = [&] (const Box& box, const std::string& text, const std::string& size,
                            const std::string& justification, const std::string& colour, int role = -1)
    {
        auto attributes =
            with (at (box), {{"5", justification}, {"7", size}, {labelText, colour}, {"8", text}});
        if (role >= 0)
            attributes.push_back ({"2", std::to_string (role)});
        writer.add ("Label", attributes);
    };

    // The display: instrument name, current group, active groups.
    label ({110, 15, 340, 22}, "", "18", "33", displayText, 1);
    label ({110, 37, 170, 17}, "", "12", "33", "ffc9d1da", 2);
    label ({280, 37, 170, 17}, "", "12", "34", "ff8d97a3", 3);
    // The off and on text colours shared by every text button.
    const LayoutWriter::Attributes silverButton{{buttonOff, "ffc5cad1"}, {buttonOn, "ffffa63a"}};
    writer.add ("Button", with (at (kPrevious), with ({{"2", "4"}, {"8", "<"}}, silverButton)));
    writer.add ("Button", with (at (kNext), with ({{"2", "5"}, {"8", ">"}}, silverButton)));
    label ({596, 27, 64, 16}, "PANIC", "11", "34", caption);
    // The panic button has a picture id and code 9 but no text or colours.
    writer.add ("Button", with (at (kPanic), {{"1", std::to_string (kButtonId)}, {"2", "9"}}));

    // Envelope scales on all three groups ("9": groups 0, 1 and 2), and the play mode.
    label ({kEnvelopePlate.x, 74, kEnvelopePlate.width, 16}, "AMP ENVELOPE", "11", "36", caption);
    const char* envelopeNames[] = {"ATTACK", "DECAY", "SUSTAIN", "RELEASE"};
    for (size_t i = 0; i < kEnvelopeKnobs.size(); ++i)
    {
        writer.add ("knob", with (at (kEnvelopeKnobs[i]), {{"1", std::to_string (kKnobStripId)},
                                                           {"2", std::to_string (101 + i)},
                                                           {"9", "7"}}));
        // Each caption is 64 wide, eight pixels beyond the knob on both sides, at y 150, just
        // below the knob's bottom at 146.
        label ({kEnvelopeKnobs[i].x - 8, 150, 64, 14}, envelopeNames[i], "10", "36", caption);
    }
    label ({36, 187, 84, 16}, "PLAY MODE", "10", "33", caption);
    writer.add ("Combo", with (at (kPlayMode), {{"2", "3"},
                                                {comboText, "ffe9e3d6"},
                                                {comboOutline, "ff0b0d10"},
                                                {comboButton, "ff3a4048"},
                                                {comboArrow, "ffffa63a"},
                                                {comboBackground, "ff14181d"}}));

    // Output: volume, pan, controller 7; the reverb switch and a note button for middle C.
    label ({kOutputPlate.x, 74, kOutputPlate.width, 16}, "OUTPUT", "11", "36", caption);
    const char* outputNames[] = {"VOLUME", "PAN", "CC 7"};
    // Parallel to outputNames and kOutputKnobs, three entries each.
    const int outputCodes[] = {2, 3, 207};
    for (size_t i = 0; i < kOutputKnobs.size(); ++i)
    {
        writer.add ("knob", with (at (kOutputKnobs[i]), {{"1", std::to_string (kKnobStripId)},
                                                         {"2", std::to_string (outputCodes[i])}}));
        label ({kOutputKnobs[i].x - 8, 150, 64, 14}, outputNames[i], "10", "36", caption);
    }
    writer.add ("Button",
                with (at (kReverb), with ({{"2", "203"}, {"3", "1"}, {"8", "REVERB"}}, silverButton)));
    writer.add ("Button",
                with (at (kNote), with ({{"2", "10"}, {"10", "60"}, {"8", "NOTE C"}}, silverButton)));

    // Level: a needle meter and two lamp rows on the main pair, and the groups' volume.
    label ({kLevelPlate.x, 74, kLevelPlate.width, 16}, "LEVEL", "11", "36", caption);
    // The frame count is passed as written, so it follows kVuFrames.
    writer.add ("vu",
                with (at (kVu),
                      {{"1", std::to_string (kVuStripId)}, {"2", "33"}, {"11", std::to_string (kVuFrames)}}));
    // The two meters get codes 33 and 34 from 33 + i.
    for (size_t i = 0; i < kBars.size(); ++i)
        writer.add ("meter", with (at (kBars[i]), {{"1", std::to_string (kMeterBarId)},
                                                   {"2", std::to_string (33 + i)},
                                                   {"4", "-36,0"}}));
    writer.add ("fader",
                with (at (kFader), {{"1", std::to_string (kFaderHandleId)}, {"2", "100"}, {"9", "7"}}));

    // The keyboard over every key the instrument plays, C keys named.
    writer.add ("keyboard", with (at (kKeyboard), {{"4", "24,96"},
                                                   {"2", "1"},
                                                   {"3", "1"},
                                                   {"16797796", "fff6f1e6"},
                                                   {"16797797", "ff15171b"},
                                                   {"16797799", "2effa63a"},
                                                   {"16797800", "a0ffa63a"},
                                                   {"16797798", "ff4d4640"}}));
    return writer.text();
}

PixelCanvas DemoPanel::mockComposition()
{
    // A preview only; layout does not use it.
    PixelCanvas canvas = background();
    const PixelCanvas knobs = knobStrip();
    std::vector<Box> all (kEnvelopeKnobs.begin(), kEnvelopeKnobs.end());
    all.insert (all.end(), kOutputKnobs.begin(), kOutputKnobs.end());
    for (size_t i = 0; i < all.size(); ++i)
    {
        // With seven knobs, knob i gets frame i * (kKnobFrames - 1) / 6 in integer arithmetic, so
        // the first knob shows frame 0 and the last the final frame.
        const int frame = int (i * (kKnobFrames - 1) / (all.size() - 1));
        canvas.paste (knobs.crop (0, frame * kKnobSide, kKnobSide, kKnobSide), all[i].x, all[i].y);
    }
    // Puts the handle a fifth of the travel below its top, with the same int truncation as the
    // header's formula.
    const int handleY = int ((kFader.height - kFaderHandleHeight) * (1.0 - 0.8));
    canvas.paste (faderHandle(), kFader.x, kFader.y + handleY);
    // Frame 40 of the strip; with the header's 60 frames that is value 40 / 59, about 0.68.
    canvas.paste (vuStrip().crop (0, 40 * kVuHeight, kVuWidth, kVuHeight), kVu.x, kVu.y);
    const PixelCanvas bar = meterBar();
    // 84 pixels light 14 lamps, all 13 green and the first amber; 70 pixels light 11 lamps and
    // four pixels of the twelfth.
    canvas.paste (bar.crop (0, 0, 84, kMeterHeight), kBars[0].x, kBars[0].y);
    canvas.paste (bar.crop (0, 0, 70, kMeterHeight), kBars[1].x, kBars[1].y);
    // The released half of the button picture.
    canvas.paste (button().crop (0, 0, kButtonSide, kButtonSide), kPanic.x, kPanic.y);
    return canvas;
}
