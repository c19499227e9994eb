#pragma once

#include <filesystem>

// The demo instrument and its piece, synthesised here so the repository holds no sample
// data. Three groups: a pluck in two velocity layers (keys 60 .. 96), a looped pad
// (keys 36 .. 59) and a noise hit with a choke id, also routed to Aux 1 (keys 24 .. 35). The
// pluck and the hit are stored in the instrument file; the pad is a WAV file in a folder
// beside it, named by a relative path. The same inputs give the same bytes on every run.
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
