#pragma once

#include <filesystem>

// The demo instrument and its piece, synthesised here so the repository holds no sample
// data. Three groups: a pluck in two velocity layers (keys 60 .. 96), a looped pad
// (keys 36 .. 59) and a noise hit with a choke id, also routed to Aux 1 (keys 24 .. 35). The
// pluck and the hit are stored in the instrument file; the pad is a WAV file in a folder
// beside it, named by a relative path. The same inputs give the same bytes on every run.
//
// Its player panel (DemoPanel), 720 x 320 on a 720 x 320 background picture, colour
// 0xff232a33. Controls (x, y, width, height; "2" binding):
//   display   labels: instrument name (110, 15), current group (110, 37), active groups (280, 37);
//             buttons < (72, 22, 24, 26) code 4 and > (464, 22, 24, 26) code 5
//   header    image button (666, 21), 28 x 28, action 9 (panic), picture 5
//   envelope  knobs 101 .. 104 at (36 | 100 | 164 | 228, 98), 48 x 48, strip 1, groups "9" 7;
//             combo play mode (122, 184, 154, 22) code 3
//   output    knobs 2, 3, 207 at (312 | 376 | 440, 98), 48 x 48, strip 1; toggle reverb
//             (312, 184, 86, 22) code 203; note button (406, 184, 82, 22) code 10, note 60
//   level     vu (526, 96) 120 x 72 code 33, 60 frames; meters (526, 180) and (526, 192),
//             120 x 6, codes 33 and 34; fader (652, 80, 36, 132) code 100 on groups "9" 7
//   keyboard  (18, 232, 684, 80), keys 24 .. 96, channel 1, C keys named
//   and caption labels without a binding (section names, knob names, "PANIC", "PLAY MODE").
// Probe points (DemoPanel.h has them as constants):
//   solid patch  background (40, 168, 230, 10), all 0xff1e242c
//   knob strip   every frame's centre (22, 22, 4, 4) 0xff8e949c; frame pixel (8, 39) 0xff0b0d10
//                in frame 0, 0xffffa63a in every other frame (the volume knob at (312, 98))
//   fader handle 36 x 22; its line, rows 10 and 11 from x 2 to 33, 0xfff4f1ea; the handle's
//                top is at y 80 + int (110 * (1 - value))
//
// Writes with the test-side file writers: build tools and tests only, never the plug-in.
class DemoInstrument
{
public:
    static constexpr const char* kInstrumentFile = "Orbelline Demo.hlx";
    static constexpr const char* kSampleFolder = "Orbelline Demo Samples";
    static constexpr const char* kPadSample = "Pad.wav";
    static constexpr const char* kMidiFile = "demo.mid";
    static constexpr const char* kName = "Orbelline Demo";

    // Writes the instrument file and its sample folder into `folder` (which must exist);
    // throws std::runtime_error when a file cannot be written.
    static void writeInstrument (const std::filesystem::path& folder);

    // Writes the demo piece, a standard MIDI file of about eight seconds; throws
    // std::runtime_error when it cannot be written.
    static void writeMidi (const std::filesystem::path& file);
};
