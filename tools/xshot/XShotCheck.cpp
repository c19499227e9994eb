// xshot_check: runs orbelline-xshot against windows of known names and colours.
//   xshot_check PATH-TO-ORBELLINE-XSHOT FOLDER
// Shows a JUCE window (named in UTF-8, as JUCE names its windows) and a plain Xlib window
// (named with XStoreName), then checks that --list names both under their ids, that --window
// saves each with the right size and pixels, and that bad ids, hidden windows and bad
// arguments fail with their exit codes. Needs an X display. Exit 0 when every check passes.

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "MessagePump.h"
#include "SpawnedProgram.h"
#include "TextFromOutside.h"
#include "WindowCapture.h"

namespace
{
constexpr juce::uint32 kFill = 0xff2a6fdb, kCorner = 0xffe0402a, kPlainFill = 0x33aa55;
const char* const kJuceName = "Orbelline xshot probe";
const char* const kPlainName = "Orbelline xshot plain";

int failures = 0;

// JUCE installs its X error handler only in JUCE applications. Without one, a JUCE window on
// a server without a window manager meets Xlib's default handler, which ends the process
// (JUCE reads the window manager's WM_STATE, an atom that does not exist there).
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

void check (bool condition, const juce::String& what)
{
    if (!condition)
    {
        std::cerr << "FAILED: " << what << '\n';
        ++failures;
    }
}

// The content: one colour with a square of another in the top left corner, so a shot that
// is shifted or mirrored shows.
class Probe : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (kFill));
        g.setColour (juce::Colour (kCorner));
        g.fillRect (0, 0, 16, 16);
        painted = true;
    }

    bool painted = false;
};

struct Result
{
    int exitCode = -1;
    juce::String output;
};

Result run (const juce::StringArray& arguments)
{
    std::vector<std::string> argv;
    for (const auto& argument : arguments)
        argv.push_back (argument.toStdString());
    const SpawnedProgram program = SpawnedProgram::run (argv, std::chrono::seconds (10));
    return {program.exitCode, textFromOutside (program.output)};
}

juce::String idText (unsigned long window)
{
    return "0x" + juce::String::toHexString (juce::int64 (window));
}

// Saves the window with the tool and returns the picture (null when it failed).
juce::Image shoot (const juce::String& xshot, unsigned long window, const juce::File& file)
{
    file.deleteFile();
    const Result result = run ({xshot, "--window", idText (window), file.getFullPathName()});
    check (result.exitCode == 0, "--window " + idText (window) + " exits 0: " + result.output);
    return juce::PNGImageFormat().loadFrom (file);
}

void checkPixel (const juce::Image& image, int x, int y, juce::uint32 argb, const juce::String& what)
{
    const juce::uint32 found = image.isValid() ? image.getPixelAt (x, y).getARGB() : 0;
    check (found == argb, what + ": pixel " + juce::String (x) + ", " + juce::String (y) + " is " +
                              juce::String::toHexString (found) + ", not " +
                              juce::String::toHexString (argb));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: xshot_check PATH-TO-ORBELLINE-XSHOT FOLDER\n";
        return 2;
    }
    const juce::String xshot = textFromOutside (argv[1]);
    const juce::File folder (
        juce::File::getCurrentWorkingDirectory().getChildFile (textFromOutside (argv[2])));
    folder.createDirectory();

    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI gui;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::cerr << "xshot_check: no X display (is DISPLAY set?)\n";
        return 1;
    }

    // A JUCE window whose content fills its X window (native title bar: no frame drawn inside).
    juce::DocumentWindow window (kJuceName, juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    auto* probe = new Probe();
    probe->setSize (400, 240);
    window.setContentOwned (probe, true);
    window.setTopLeftPosition (40, 40);
    // The windows' pixels are kept off the screen from before they show: other tests may show
    // windows over them on the same X server.
    window.addToDesktop();
    const auto juceWindow = reinterpret_cast<juce::pointer_sized_uint> (window.getPeer()->getNativeHandle());
    check (pumpUntil ([&] { return WindowCapture::keepOffscreen (display, juceWindow); },
                      std::chrono::seconds (2)),
           "the JUCE window is kept off the screen");
    window.setVisible (true);
    const bool shown = pumpUntil ([&] { return probe->painted; }, std::chrono::seconds (10));
    check (shown, "the JUCE window paints");
    pumpUntil ([] { return false; }, std::chrono::milliseconds (300)); // its pixels reach the server

    // A plain Xlib window, named the old way.
    const int screen = DefaultScreen (display);
    const Window plain =
        XCreateSimpleWindow (display, RootWindow (display, screen), 300, 60, 90, 70, 0, 0, kPlainFill);
    XStoreName (display, plain, kPlainName);
    XSelectInput (display, plain, ExposureMask);
    check (WindowCapture::keepOffscreen (display, plain), "the Xlib window is kept off the screen");
    XMapWindow (display, plain);
    for (XEvent event{}; XNextEvent (display, &event) == 0 && event.type != Expose;)
    {
    }
    const Window hidden = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, 10, 10, 0, 0, 0);
    const Window gone = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow (display, gone);
    XSync (display, False);

    const Result listed = run ({xshot, "--list"});
    check (listed.exitCode == 0, "--list exits 0");
    const juce::StringArray lines = juce::StringArray::fromLines (listed.output);
    check (lines.contains (idText (juceWindow) + " " + kJuceName),
           "--list names the JUCE window:\n" + listed.output);
    check (lines.contains (idText (plain) + " " + kPlainName),
           "--list names the Xlib window:\n" + listed.output);

    const juce::Image juceShot = shoot (xshot, juceWindow, folder.getChildFile ("juce.png"));
    // JUCE's splash logo may cover the bottom right corner for its first seconds.
    check (juceShot.getWidth() == 400 && juceShot.getHeight() == 240, "the JUCE window's shot is 400 x 240");
    checkPixel (juceShot, 0, 0, kCorner, "JUCE window corner");
    checkPixel (juceShot, 15, 15, kCorner, "JUCE window corner");
    checkPixel (juceShot, 16, 16, kFill, "JUCE window fill");
    checkPixel (juceShot, 399, 0, kFill, "JUCE window fill");
    checkPixel (juceShot, 0, 239, kFill, "JUCE window fill");
    checkPixel (juceShot, 200, 120, kFill, "JUCE window fill");

    const juce::Image plainShot = shoot (xshot, plain, folder.getChildFile ("plain.png"));
    check (plainShot.getWidth() == 90 && plainShot.getHeight() == 70, "the Xlib window's shot is 90 x 70");
    checkPixel (plainShot, 45, 35, 0xff000000u | kPlainFill, "Xlib window fill");

    // Failures: their exit codes, and no file left behind.
    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
    };
    const juce::File none = folder.getChildFile ("none.png");
    const Case cases[] = {
        {{xshot}, 2},
        {{xshot, "--list", "extra"}, 2},
        {{xshot, "--window", "0x12zz", none.getFullPathName()}, 2},
        {{xshot, "--window", "0", none.getFullPathName()}, 2},
        {{xshot, "--window", idText (plain)}, 2},
        {{xshot, "--window", idText (gone), none.getFullPathName()}, 1},
        {{xshot, "--window", idText (hidden), none.getFullPathName()}, 1},
        {{xshot, "--window", idText (plain), folder.getChildFile ("no/such/folder/x.png").getFullPathName()},
         1},
    };
    for (const auto& c : cases)
    {
        none.deleteFile();
        const Result result = run (c.arguments);
        check (result.exitCode == c.exitCode, c.arguments.joinIntoString (" ") + " exits " +
                                                  juce::String (c.exitCode) + ", not " +
                                                  juce::String (result.exitCode));
        check (!none.exists(), c.arguments.joinIntoString (" ") + " writes no file");
    }

    XDestroyWindow (display, plain);
    XDestroyWindow (display, hidden);
    XCloseDisplay (display);
    window.setVisible (false);
    if (failures == 0)
        std::cout << "orbelline-xshot: all checks passed\n";
    return failures == 0 ? 0 : 1;
}
