// Test helper of orbelline-host's editor CTest cases: probes of the screenshots (not golden
// images: a few pixels whose colours the pictures fix), and the alert of a broken layout.
//   editor_check default SHOT PICTURES   a shot of the default panel (the built-in layout and
//                                        background): a background pixel, the image button's
//                                        normal half and a white key; PICTURES is the folder of
//                                        the built-in pictures
//   editor_check demo SHOT               a shot of the demo panel: its solid patch, the knob at
//                                        controller 7 (0) on frame 0 beside the volume knob
//                                        past it, and the fader's handle
//   editor_check alert HOST XSHOT BUNDLE SHOT
//                                        runs HOST's editor snapshot of the bundle's only
//                                        instrument (a broken layout), holding the window open;
//                                        meanwhile XSHOT --list must name the layout's alert,
//                                        and the host must end, with exit code 0, within 10 s
// Exit 0 when every check passes. Needs an X display.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <thread>

#include <juce_graphics/juce_graphics.h>

#include "DemoPanel.h"
#include "SpawnedProgram.h"
#include "TextFromOutside.h"

namespace
{
int failures = 0;

void check (bool condition, const juce::String& what)
{
    if (!condition)
    {
        std::cerr << "FAILED: " << what << '\n';
        ++failures;
    }
}

juce::String hex (juce::uint32 argb)
{
    return juce::String::toHexString (static_cast<int> (argb)).paddedLeft ('0', 8);
}

juce::Image loadPng (const juce::File& file)
{
    const juce::Image image = juce::PNGImageFormat().loadFrom (file);
    check (image.isValid(), "cannot read " + file.getFullPathName());
    return image;
}

// True when every channel is within `tolerance` (the X server stores 8 bits per channel; the
// tolerance covers rounding in the plug-in's drawing).
bool near (juce::Colour found, juce::Colour expected, int tolerance = 3)
{
    return std::abs (found.getRed() - expected.getRed()) <= tolerance &&
           std::abs (found.getGreen() - expected.getGreen()) <= tolerance &&
           std::abs (found.getBlue() - expected.getBlue()) <= tolerance;
}

void checkPixel (const juce::Image& shot, int x, int y, juce::Colour expected, const juce::String& what)
{
    const juce::Colour found = shot.isValid() ? shot.getPixelAt (x, y) : juce::Colour();
    check (near (found, expected), what + ": pixel (" + juce::String (x) + ", " + juce::String (y) + ") is " +
                                       hex (found.getARGB()) + ", not " + hex (expected.getARGB()));
}

void checkSize (const juce::Image& shot, int width, int height)
{
    check (shot.getWidth() == width && shot.getHeight() == height,
           "the shot is " + juce::String (shot.getWidth()) + " x " + juce::String (shot.getHeight()) +
               ", not " + juce::String (width) + " x " + juce::String (height));
}

// The default layout: a 593 x 242 panel on the built-in background, drawn at its own size.
int checkDefault (const juce::File& shotFile, const juce::File& pictures)
{
    const juce::Image shot = loadPng (shotFile);
    const juce::Image background = loadPng (pictures.getChildFile ("background.png"));
    const juce::Image button = loadPng (pictures.getChildFile ("button.png"));
    if (!shot.isValid() || !background.isValid() || !button.isValid())
        return 1;
    checkSize (shot, 593, 242);

    // Places no control covers: left of the labels, between the knob wells, below the emblem.
    for (const auto& [x, y] : {std::pair{40, 60}, std::pair{130, 110}, std::pair{560, 100}})
        checkPixel (shot, x, y, background.getPixelAt (x, y), "built-in background");

    // The button (471, 82), 24 x 22, shows the picture's left half (17 x 17) unscaled and
    // centred: from (474, 84). Its lamp is opaque and dark when not pressed; the pressed half's
    // lamp glows.
    const int half = button.getWidth() / 2;
    check (!near (button.getPixelAt (8, 8), button.getPixelAt (half + 8, 8), 40),
           "the button picture's halves differ at the lamp");
    for (const auto& [x, y] : {std::pair{8, 8}, std::pair{7, 9}, std::pair{9, 7}})
        checkPixel (shot, 474 + x, 84 + y, button.getPixelAt (x, y), "image button, normal half");

    // The keyboard (9, 180), 574 x 60, keys 36 .. 95: 35 white keys of 16.4 pixels. Low on
    // the keys only white keys reach.
    for (const int key : {0, 17, 34})
        checkPixel (shot, 9 + int (16.4 * key + 8.2), 232, juce::Colours::white,
                    "white key " + juce::String (key));
    return 0;
}

int checkDemo (const juce::File& shotFile)
{
    const juce::Image shot = loadPng (shotFile);
    if (!shot.isValid())
        return 1;
    checkSize (shot, DemoPanel::kWidth, DemoPanel::kHeight);

    const auto& patch = DemoPanel::kSolidPatch;
    int off = 0;
    for (int y = patch.y; y < patch.y + patch.height; ++y)
        for (int x = patch.x; x < patch.x + patch.width; ++x)
            off += near (shot.getPixelAt (x, y), juce::Colour (DemoPanel::kSolidPatchColour), 1) ? 0 : 1;
    check (off == 0, juce::String (off) + " pixels of the solid patch are not " +
                         hex (DemoPanel::kSolidPatchColour) + ", e.g. " +
                         hex (shot.getPixelAt (patch.x, patch.y).getARGB()));

    // Every frame has the flat centre; the first lamp of the value ring is dark only in frame 0.
    // The knob on controller 7 shows frame 0 (no controller has arrived), the volume knob
    // (-9 dB of -30 .. +6) a frame past it.
    const DemoPanel::Box controller7{440, 98, 48, 48};
    for (const auto& knob : {controller7, DemoPanel::kVolumeKnob})
    {
        const auto& c = DemoPanel::kKnobCentre;
        checkPixel (shot, knob.x + c.x, knob.y + c.y, juce::Colour (DemoPanel::kKnobCentreColour),
                    "knob centre");
        checkPixel (shot, knob.x + c.x + c.width - 1, knob.y + c.y + c.height - 1,
                    juce::Colour (DemoPanel::kKnobCentreColour), "knob centre");
    }
    const auto& arc = DemoPanel::kKnobArcStart;
    checkPixel (shot, controller7.x + arc.x, controller7.y + arc.y,
                juce::Colour (DemoPanel::kKnobTrackColour), "controller 7 knob on frame 0");
    checkPixel (shot, DemoPanel::kVolumeKnob.x + arc.x, DemoPanel::kVolumeKnob.y + arc.y,
                juce::Colour (DemoPanel::kKnobLitColour), "volume knob past frame 0");

    // The fader shows its first listed group, Pluck at 0 dB: 30/36 of -30 .. +6 dB, so the
    // handle's top is at 80 + int (110 * (1 - 30/36)) = 98 and its line at rows 108 and 109.
    const auto& fader = DemoPanel::kFader;
    const auto& line = DemoPanel::kFaderHandleLine;
    const juce::Colour lineColour (DemoPanel::kFaderHandleLineColour);
    juce::Array<int> lineRows;
    for (int y = fader.y; y < fader.y + fader.height; ++y)
    {
        bool whole = true;
        for (int x = fader.x + line.x; x < fader.x + line.x + line.width; ++x)
            whole = whole && near (shot.getPixelAt (x, y), lineColour, 2);
        if (whole)
            lineRows.add (y);
    }
    check (lineRows == juce::Array<int> (108, 109),
           "the fader handle's line is at rows " + juce::String (lineRows.getFirst()) + " .. " +
               juce::String (lineRows.getLast()) + " (" + juce::String (lineRows.size()) +
               " rows), not 108 .. 109");
    return 0;
}

struct Listing
{
    bool ok = false;
    juce::StringArray names;
};

// The names of the top-level windows, as orbelline-xshot --list prints them.
Listing listWindows (const juce::String& xshot)
{
    Listing listing;
    const SpawnedProgram list =
        SpawnedProgram::run ({xshot.toStdString(), "--list"}, std::chrono::seconds (5));
    listing.ok = list.finished && list.exitCode == 0;
    const juce::String output = textFromOutside (list.output);
    for (const auto& line : juce::StringArray::fromLines (output))
        listing.names.add (line.fromFirstOccurrenceOf (" ", false, false));
    return listing;
}

int checkAlert (const juce::String& host, const juce::String& xshot, const juce::String& bundle,
                const juce::String& shot)
{
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::seconds (10);
    // The window stays open 4 s: time for the alert to come and for the listing to see it. The
    // host runs on a thread of this program's own while the listing looks for the alert.
    SpawnedProgram hostRun;
    std::atomic<bool> hostEnded{false};
    std::thread hostThread (
        [&]
        {
            hostRun = SpawnedProgram::run (
                {host.toStdString(), "--bundle", bundle.toStdString(), "--editor-snapshot",
                 shot.toStdString(), "--hold-seconds", "4"},
                std::chrono::duration_cast<std::chrono::milliseconds> (deadline - started));
            hostEnded = true;
        });

    bool alertListed = false;
    while (!hostEnded && Clock::now() < deadline && !alertListed)
    {
        const Listing listing = listWindows (xshot);
        check (listing.ok, "orbelline-xshot --list fails");
        alertListed = listing.names.contains ("Layout XML Format Error");
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    check (alertListed, "no window named \"Layout XML Format Error\" while the editor was open");

    // The run kills a host still running at the deadline.
    hostThread.join();
    const double seconds = std::chrono::duration<double> (Clock::now() - started).count();
    check (hostRun.started, "cannot start " + host);
    const bool ended = hostRun.finished;
    check (ended, "the host still runs after 10 s");
    check (!ended || hostRun.exitCode == 0,
           "the host ends with exit code " + juce::String (hostRun.exitCode));
    std::cout << "alert " << (alertListed ? "listed" : "not listed") << "; the host ended after " << seconds
              << " s\n";
    return 0;
}

int usage()
{
    std::cerr << "usage: editor_check default SHOT PICTURES | demo SHOT | alert HOST XSHOT BUNDLE SHOT\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (textFromOutside (argv[i]));
    const auto file = [] (const juce::String& path)
    { return juce::File::getCurrentWorkingDirectory().getChildFile (path); };

    const juce::String mode = args[0];
    int result = 0;
    if (mode == "default" && args.size() == 3)
        result = checkDefault (file (args[1]), file (args[2]));
    else if (mode == "demo" && args.size() == 2)
        result = checkDemo (file (args[1]));
    else if (mode == "alert" && args.size() == 5)
        result = checkAlert (args[1], args[2], args[3], args[4]);
    else
        return usage();
    if (result == 0 && failures == 0)
        std::cout << "editor_check " << mode << ": all checks passed\n";
    return result != 0 || failures != 0 ? 1 : 0;
}
