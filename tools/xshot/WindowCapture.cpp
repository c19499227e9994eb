/*
 * Reads an X window's pixels into a JUCE RGB image, lists top-level windows with their children,
 * redirects a window off the screen through the Composite extension, and writes images as PNG
 * files. capture and keepOffscreen each hold an ErrorRecorder for the length of the call. It
 * routes protocol errors into the shared lastError, which is checked after a round trip or XSync,
 * since Xlib delivers errors asynchronously. Every call works on a display the caller opened,
 * usually through openDisplay, and closes through closeDisplay.
 */
#include "WindowCapture.h"

#include <cstdint>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

namespace
{
// The last protocol error of a capture.
int lastError = 0;

// Keeps only the latest error code; Xlib ignores the returned value.
int recordError (Display*, XErrorEvent* event)
{
    lastError = event->error_code;
    return 0;
}

// Records errors for its lifetime, then puts the previous handler back.
class ErrorRecorder
{
public:
    // lastError is cleared at construction so an error left over from an earlier call cannot fail
    // this one.
    ErrorRecorder() : previous (XSetErrorHandler (recordError)) { lastError = 0; }
    ~ErrorRecorder() { XSetErrorHandler (previous); }

    ErrorRecorder (const ErrorRecorder&) = delete;
    ErrorRecorder& operator= (const ErrorRecorder&) = delete;

private:
    // The handler that was installed before, put back by the destructor.
    XErrorHandler previous;
};

// For example, window 4194307 gives "0x400003": lower-case hexadecimal with no leading zeros.
juce::String idText (Window window)
{
    return "0x" + juce::String::toHexString (static_cast<juce::int64> (window));
}

// One channel of a true-colour pixel, by its mask, scaled to 8 bits.
uint8_t channel (unsigned long pixel, unsigned long mask)
{
    // A zero mask also has to be caught because the shift loop below would never end on it.
    if (mask == 0)
        return 0;
    int shift = 0;
    // shift counts the mask's trailing zero bits; top is then the channel's largest value.
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    const unsigned long top = mask >> shift;
    // For example, with mask 0xff00 the shift is 8 and top is 255, so a field of 0x80 gives 128.
    // With a 10-bit mask, top is 1023 and a field of 1023 gives 255.
    return static_cast<uint8_t> (((pixel & mask) >> shift) * 255u / top);
}
} // namespace

juce::Image WindowCapture::capture (_XDisplay* display, unsigned long window, juce::String& error)
{
    // The recorder lives through the whole capture, so errors from XGetImage are recorded as well.
    const ErrorRecorder recorder;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes (display, window, &attributes) == 0 || lastError != 0)
    {
        error = "no window " + idText (window);
        return {};
    }
    if (attributes.map_state != IsViewable)
    {
        error = "window " + idText (window) + " is not shown";
        return {};
    }
    const Visual* visual = attributes.visual;
    // channel() needs the separate red, green and blue masks of a TrueColor visual.
    if (visual == nullptr || visual->c_class != TrueColor || attributes.depth < 24)
    {
        error = "only true-colour windows of 24 bits or more";
        return {};
    }

    XImage* image = XGetImage (display, window, 0, 0, static_cast<unsigned int> (attributes.width),
                               static_cast<unsigned int> (attributes.height), AllPlanes, ZPixmap);
    // XSync makes sure any error from XGetImage has reached the recorder before lastError is read.
    XSync (display, False);
    if (image == nullptr || lastError != 0)
    {
        error = "cannot read window " + idText (window) + " (is it partly off the screen?)";
        if (image != nullptr)
            XDestroyImage (image);
        return {};
    }

    // An opaque software image, so BitmapData writes straight to memory. It is not cleared first
    // because every pixel is written below.
    juce::Image picture (juce::Image::RGB, attributes.width, attributes.height, false,
                         juce::SoftwareImageType());
    {
        // The inner braces end the BitmapData's life before the image is returned.
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < attributes.height; ++y)
        {
            for (int x = 0; x < attributes.width; ++x)
            {
                const unsigned long pixel = XGetPixel (image, x, y);
                pixels.setPixelColour (x, y,
                                       juce::Colour (channel (pixel, visual->red_mask),
                                                     channel (pixel, visual->green_mask),
                                                     channel (pixel, visual->blue_mask)));
            }
        }
    }
    XDestroyImage (image);
    return picture;
}

_XDisplay* WindowCapture::openDisplay()
{
    return XOpenDisplay (nullptr);
}

void WindowCapture::closeDisplay (_XDisplay* display)
{
    if (display != nullptr)
        XCloseDisplay (display);
}

std::vector<unsigned long> WindowCapture::topLevelsAndTheirChildren (_XDisplay* display)
{
    // Gives an empty list when XQueryTree fails. No recorder is installed here, so errors go to
    // whatever handler the process has.
    const auto childrenOf = [display] (Window window)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::vector<Window> out;
        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
            out.assign (children, children + count);
        if (children != nullptr)
            XFree (children);
        return out;
    };
    std::vector<unsigned long> windows;
    // Only two levels are listed: grandchildren of the root's children are left out.
    for (const Window top : childrenOf (DefaultRootWindow (display)))
    {
        windows.push_back (top);
        for (const Window child : childrenOf (top))
            windows.push_back (child);
    }
    return windows;
}

bool WindowCapture::keepOffscreen (_XDisplay* display, unsigned long window)
{
    // The extension is checked first so the Composite request is never sent to a server that lacks
    // it.
    int eventBase = 0, errorBase = 0;
    if (!XCompositeQueryExtension (display, &eventBase, &errorBase))
        return false;
    const ErrorRecorder recorder;
    XCompositeRedirectWindow (display, window, CompositeRedirectAutomatic);
    XSync (display, False);
    // True only when no error, such as one for an unknown window id, came back by the time of the
    // sync.
    return lastError == 0;
}

bool WindowCapture::savePng (const juce::Image& image, const juce::File& file, juce::String& error)
{
    // FileOutputStream appends: start from an empty file.
    if (!file.deleteFile())
    {
        // JUCE's deleteFile is also true for a file that does not exist, so this is reached only
        // when an existing file could not be removed.
        error = "cannot replace " + file.getFullPathName();
        return false;
    }
    juce::FileOutputStream out (file);
    if (!out.openedOk() || !juce::PNGImageFormat().writeImageToStream (image, out))
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    // Errors may surface only when the stream is flushed, so its status is checked after the flush
    // as well.
    out.flush();
    if (out.getStatus().failed())
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}
