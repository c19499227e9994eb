// The editor as the user sees it, drawn in-process and saved under screenshots/ of the build
// tree for a look by eye; a few probes check what must be there.

#include <gtest/gtest.h>

#include "CHLVGUI.h"
#include "DefaultLayout.h"
#include "DemoInstrument.h"
#include "DemoPanel.h"
#include "EditorRig.h"
#include "WidgetTestSupport.h"

namespace
{
// The editor as drawn now, also saved as screenshots/<name>.
juce::Image shootNow (juce::Component& editor, const char* name)
{
    const juce::Image picture = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const juce::File file = juce::File (ORBELLINE_SCREENSHOT_DIR).getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (picture, out);
    return picture;
}

// The same once the editor has settled.
juce::Image shoot (juce::Component& editor, const char* name)
{
    pumpMessages (std::chrono::milliseconds (100));
    return shootNow (editor, name);
}
} // namespace

TEST (EditorScreenshots, DefaultPanel)
{
    EditorRig rig;
    const std::string layout (kDefaultLayoutXml, kDefaultLayoutXmlSize);
    rig.addInstrument ("Default Panel.hlx", layout, {}, 0xffd3d3d3u);
    rig.createProcessor();
    CHLVGUI& editor = rig.openEditor();
    // The meters start full and fall from there; the output's peaks fill them again just
    // before the shot.
    pumpMessages (std::chrono::milliseconds (100));
    rig.processor().outputPeaks[0] = 1.0f;
    rig.processor().outputPeaks[1] = 1.0f;
    editor.updateMeters();
    const juce::Image picture = shootNow (editor, "editor-default.png");
    ASSERT_EQ (picture.getWidth(), 593);
    ASSERT_EQ (picture.getHeight(), 242);

    const juce::Image background =
        juce::PNGImageFormat().loadFrom (juce::File (ORBELLINE_PICTURES_DIR).getChildFile ("background.png"));
    ASSERT_EQ (background.getBounds(), picture.getBounds());
    EXPECT_GT (countDistinctColours (picture, picture.getBounds()), 256);

    // Where the layout text puts each control, the panel shows more than the background.
    const auto document = juce::parseXML (juce::String::fromUTF8 (layout.data(), int (layout.size())));
    ASSERT_NE (document, nullptr);
    juce::RectangleList<int> controls;
    for (const auto* element : document->getChildIterator())
    {
        if (element->hasTagNameIgnoringNamespace ("images"))
            continue;
        const juce::Rectangle<int> area (element->getIntAttribute ("x"), element->getIntAttribute ("y"),
                                         element->getIntAttribute ("width"),
                                         element->getIntAttribute ("height"));
        controls.addWithoutMerging (area);
        const int differing =
            countDifferingPixels (picture.getClippedImage (area), background.getClippedImage (area), 3);
        EXPECT_GE (differing, juce::jmin (20, area.getWidth() * area.getHeight() / 4))
            << element->getTagName() << " at " << area.toString();
        // Drawn, not left flat (an opaque control that draws nothing leaves one colour).
        EXPECT_GE (countDistinctColours (picture, area), 3)
            << element->getTagName() << " at " << area.toString();
    }
    ASSERT_EQ (controls.getNumRectangles(), 12);

    // Everywhere else, the built-in background at its own size.
    int outside = 0, asBackground = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (!controls.containsPoint ({x, y}))
            {
                ++outside;
                asBackground +=
                    nearColour (picture.getPixelAt (x, y), background.getPixelAt (x, y), 3) ? 1 : 0;
            }
    EXPECT_EQ (asBackground, outside);
}

TEST (EditorScreenshots, DemoPanel)
{
    EditorRig rig;
    DemoInstrument::writeInstrument (rig.rig.instrumentFolder());
    rig.createProcessor();
    const juce::Image picture = shoot (rig.openEditor(), "editor-demo.png");
    ASSERT_EQ (picture.getWidth(), DemoPanel::kWidth);
    const auto patch = DemoPanel::kSolidPatch;
    EXPECT_EQ (picture.getPixelAt (patch.x + patch.width / 2, patch.y + patch.height / 2).getARGB(),
               DemoPanel::kSolidPatchColour);
}
