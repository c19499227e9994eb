#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PixelCanvas.h"

// The demo instrument's player panel: its pictures, drawn from shapes (no text: fonts differ
// between machines), and its layout, which places the controls on the background's wells,
// slots and windows. The same bytes on every run.
//
// Screenshot tests probe the constants below: positions in panel pixels, or in a picture's
// (frame's) own pixels where that is said.
//
// Build tools and tests only, never the plug-in.
class DemoPanel
{
public:
    struct Box
    {
        int x = 0, y = 0, width = 0, height = 0;
    };

    static constexpr int kWidth = 720, kHeight = 320;
    // The instrument's colour: the panel's blue-grey.
    static constexpr uint32_t kPanelColour = 0xff232a33;
    // Pictures by id in the layout's "Images".
    static constexpr int kKnobStripId = 1, kFaderHandleId = 2, kVuStripId = 3, kMeterBarId = 4, kButtonId = 5;

    // A flat area of the background that no control covers, all of one colour.
    static constexpr Box kSolidPatch{40, 168, 230, 10};
    static constexpr uint32_t kSolidPatchColour = 0xff1e242c;

    // The knob strip: 64 frames of 48 x 48 stacked from the top, frame 0 the lowest value.
    // Every frame has the same flat 4 x 4 centre. The value ring's first lamp (frame pixel
    // kKnobArcStart) is dark in frame 0 and lit in every other frame.
    static constexpr int kKnobFrames = 64, kKnobSide = 48;
    static constexpr Box kKnobCentre{22, 22, 4, 4};
    static constexpr uint32_t kKnobCentreColour = 0xff8e949c;
    static constexpr Box kKnobArcStart{8, 39, 1, 1};
    static constexpr uint32_t kKnobTrackColour = 0xff0b0d10, kKnobLitColour = 0xffffa63a;
    // The volume knob (code 2); the others are listed in DemoInstrument.h.
    static constexpr Box kVolumeKnob{312, 98, 48, 48};

    // The fader (code 100 on all three groups) and its handle, 36 x 22, whose white line
    // fills rows 10 and 11 from x 2 to 33 (handle pixels).
    static constexpr Box kFader{652, 80, 36, 132};
    static constexpr int kFaderHandleWidth = 36, kFaderHandleHeight = 22;
    static constexpr Box kFaderHandleLine{2, 10, 32, 2};
    static constexpr uint32_t kFaderHandleLineColour = 0xfff4f1ea;

    // The VU strip: 60 frames of 120 x 72 (the layout's "11" sets the count).
    static constexpr int kVuFrames = 60, kVuWidth = 120, kVuHeight = 72;
    // The meter bar: 20 lamps of 5 pixels with 1-pixel gaps, lit from the left.
    static constexpr int kMeterWidth = 120, kMeterHeight = 6;
    // The button: two 28 x 28 states side by side, normal on the left.
    static constexpr int kButtonSide = 28;

    static PixelCanvas background();
    static PixelCanvas knobStrip();
    static PixelCanvas faderHandle();
    static PixelCanvas vuStrip();
    static PixelCanvas meterBar();
    static PixelCanvas button();

    // The background as a PNG file, and the layout text with the other pictures inside.
    static std::vector<uint8_t> backgroundPng();
    static std::string layout();

    // The background with the pictures pasted where the layout puts them (no text, no
    // keyboard): knobs at rising values, the fader at 0.8, the meters part way up. For
    // looking at the panel without a host.
    static PixelCanvas mockComposition();
};
