/*
 * Builds the widget tests' probes on JUCE images: synthetic left-button mouse events, scale-1
 * snapshots, solid and side-by-side sheets written as PNG files under the build tree, and
 * per-pixel measures over a region. Each region measure first clips its area to the image bounds,
 * so an area partly outside reads only the pixels inside, and an empty intersection gives zero
 * counts. No state is kept between calls.
 */
#include "WidgetTestSupport.h"

#include <set>

juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<float> position,
                               juce::Point<float> downPosition, int clicks, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    // Down time and event time are both now, and the left button is the only modifier, so a
    // handler sees a press that began at this very instant.
    return juce::MouseEvent (
        juce::Desktop::getInstance().getMainMouseSource(), position,
        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
        juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
        juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component, &component,
        now, downPosition, now, clicks, dragged);
}

juce::Image snapshotOf (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

juce::Image solidImage (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), colour);
    return image;
}

juce::Image sideBySide (const juce::Array<juce::Image>& images, juce::Colour background, int gap)
{
    // Width starts at one gap and each image adds its width plus a gap, so gaps sit before,
    // between and after the images; two 10-wide images with gap 8 give 8 + 18 + 18 = 44. Height is
    // the tallest image plus a gap above and below.
    int width = gap;
    int height = 0;
    for (const auto& image : images)
    {
        width += image.getWidth() + gap;
        height = juce::jmax (height, image.getHeight());
    }
    juce::Image sheet (juce::Image::ARGB, width, height + 2 * gap, true);
    juce::Graphics g (sheet);
    g.fillAll (background);
    int x = gap;
    for (const auto& image : images)
    {
        g.drawImageAt (image, x, gap);
        x += image.getWidth() + gap;
    }
    return sheet;
}

juce::File saveScreenshot (const juce::Image& image, const juce::String& name)
{
    // The build tree is the nearest folder above the test binary that holds CMakeCache.txt.
    auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    // The climb stops at the filesystem root, where a folder is its own parent; if no
    // CMakeCache.txt is found, the screenshot goes under the root.
    while (!folder.getChildFile ("CMakeCache.txt").existsAsFile() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();

    const auto file = folder.getChildFile ("screenshots/widgets").getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    // JUCE's FileOutputStream writes after the existing contents of a file, so without this delete
    // a new PNG would follow the bytes of the previous one.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
    return file;
}

bool nearColour (juce::Colour found, juce::Colour expected, int tolerance)
{
    return std::abs (found.getAlpha() - expected.getAlpha()) <= tolerance &&
           std::abs (found.getRed() - expected.getRed()) <= tolerance &&
           std::abs (found.getGreen() - expected.getGreen()) <= tolerance &&
           std::abs (found.getBlue() - expected.getBlue()) <= tolerance;
}

PixelSurvey surveyPixels (const juce::Image& image, juce::Rectangle<int> area,
                          const std::function<bool (juce::Colour)>& match)
{
    PixelSurvey survey;
    const auto clipped = area.getIntersection (image.getBounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
        {
            ++survey.total;
            if (!match (image.getPixelAt (x, y)))
                continue;
            const juce::Rectangle<int> pixel (x, y, 1, 1);
            // A count of zero means the bounds hold nothing yet, so the first match sets them
            // outright and later matches grow them.
            survey.bounds = survey.count == 0 ? pixel : survey.bounds.getUnion (pixel);
            ++survey.count;
        }
    return survey;
}

juce::Colour meanColour (const juce::Image& image, juce::Rectangle<int> area)
{
    const auto clipped = area.getIntersection (image.getBounds());
    double sums[4] = {};
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            sums[0] += pixel.getAlpha();
            sums[1] += pixel.getRed();
            sums[2] += pixel.getGreen();
            sums[3] += pixel.getBlue();
        }
    // The floor of 1 keeps an empty clipped area from dividing by zero; its sums are all zero, so
    // the result is transparent black.
    const double count = juce::jmax (1, clipped.getWidth() * clipped.getHeight());
    auto channel = [&] (int i) { return static_cast<juce::uint8> (juce::roundToInt (sums[i] / count)); };
    // The sums are kept alpha first, but this Colour constructor takes red, green, blue, then
    // alpha, hence the reordering.
    return juce::Colour (channel (1), channel (2), channel (3), channel (0));
}

int countDistinctColours (const juce::Image& image, juce::Rectangle<int> area)
{
    std::set<juce::uint32> colours;
    const auto clipped = area.getIntersection (image.getBounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return static_cast<int> (colours.size());
}

int countDifferingPixels (const juce::Image& a, const juce::Image& b, int tolerance)
{
    // When sizes differ, the larger image's pixel count is returned, as though every pixel
    // differed.
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return juce::jmax (a.getWidth() * a.getHeight(), b.getWidth() * b.getHeight());
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += nearColour (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance) ? 0 : 1;
    return differing;
}
