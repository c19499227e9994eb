#include "WidgetTestSupport.h"

juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<float> position,
                               juce::Point<float> downPosition, int clicks, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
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
    while (!folder.getChildFile ("CMakeCache.txt").existsAsFile() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();

    const auto file = folder.getChildFile ("screenshots/widgets").getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
    return file;
}
