// The editor as the user sees it, drawn in-process and saved under screenshots/ of the build
// tree for a look by eye; a few probes check what must be there.

#include <gtest/gtest.h>

#include "CHLVGUI.h"
#include "DefaultLayout.h"
#include "DemoInstrument.h"
#include "DemoPanel.h"
#include "EditorRig.h"

namespace
{
juce::Image shoot (juce::Component& editor, const char* name)
{
    pumpMessages (std::chrono::milliseconds (100));
    const juce::Image picture = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const juce::File file = juce::File (ORBELLINE_SCREENSHOT_DIR).getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (picture, out);
    return picture;
}
} // namespace

TEST (EditorScreenshots, DefaultPanel)
{
    EditorRig rig;
    rig.addInstrument ("Default Panel.hlx", std::string (kDefaultLayoutXml, kDefaultLayoutXmlSize), {},
                       0xffd3d3d3u);
    rig.createProcessor();
    const juce::Image picture = shoot (rig.openEditor(), "editor-default.png");
    ASSERT_EQ (picture.getWidth(), 593);
    ASSERT_EQ (picture.getHeight(), 242);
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
