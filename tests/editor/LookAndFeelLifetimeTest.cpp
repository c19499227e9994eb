// One player look for the whole process: open editors keep it while any processor lives, a
// new processor after the last one brings it back, and a real panel draws its combo boxes and
// the loading bar with it.

#include <gtest/gtest.h>

#include "CHLVGUI.h"
#include "CLoadingComponent.h"
#include "CLookAndFeel.h"
#include "CPlayerGUI.h"
#include "EditorRig.h"
#include "LayoutWriter.h"
#include "WidgetTestSupport.h"

using namespace std::chrono_literals;

namespace
{
bool isPlayersLook (juce::LookAndFeel& lookAndFeel)
{
    return dynamic_cast<CLookAndFeel*> (&lookAndFeel) != nullptr;
}

// Combo boxes (code 3): one with a transparent button colour, one with an opaque one, a third
// the test disables.
std::string comboLayout()
{
    const auto colour = [] (int id) { return std::to_string (id + 100); };
    LayoutWriter layout;
    layout.rootAttributes = {{"width", "300"}, {"height", "120"}};
    for (const char* y : {"10", "45", "80"})
        layout.add ("Combo",
                    {{"x", "10"},
                     {"y", y},
                     {"width", "120"},
                     {"height", "24"},
                     {"2", "3"},
                     {colour (juce::ComboBox::backgroundColourId), "ff202020"},
                     {colour (juce::ComboBox::outlineColourId), "ff8090a0"},
                     {colour (juce::ComboBox::arrowColourId), "ffff0000"},
                     {colour (juce::ComboBox::buttonColourId), y[0] == '1' ? "00000000" : "ff3070ff"}});
    return layout.text();
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y) == colour ? 1 : 0;
    return count;
}
} // namespace

TEST (LookAndFeelLifetime, AnEditorKeepsThePlayersLookWhenAnotherProcessorGoes)
{
    EditorRig rig;
    rig.addInstrument ("Combos.hlx", comboLayout());
    rig.createProcessor();
    auto& kept = rig.openEditor();

    {
        auto other = std::make_unique<CHLV>();
        ASSERT_TRUE (pumpUntil ([&] { return !other->hasPendingJobs() && !other->isLoading(); }));
        std::unique_ptr<juce::AudioProcessorEditor> otherEditor (other->createEditorIfNeeded());
        otherEditor->addToDesktop (0);
        otherEditor->setVisible (true);
        EXPECT_TRUE (isPlayersLook (otherEditor->getLookAndFeel()));
        otherEditor.reset();
        other.reset();
    }
    pumpMessages (20ms);

    EXPECT_TRUE (isPlayersLook (juce::LookAndFeel::getDefaultLookAndFeel()));
    EXPECT_TRUE (isPlayersLook (kept.getLookAndFeel()));
    for (auto* combo : kept.playerPanel->comboBoxes)
        EXPECT_TRUE (isPlayersLook (combo->getLookAndFeel()));
    EXPECT_TRUE (isPlayersLook (kept.loadingOverlay->getProgressBar().getLookAndFeel()));
}

TEST (LookAndFeelLifetime, ANewProcessorAfterTheLastOneDrawsWithThePlayersLookAgain)
{
    EditorRig rig;
    rig.addInstrument ("Combos.hlx", comboLayout());
    rig.createProcessor();
    rig.openEditor();
    rig.closeEditor();
    rig.rig.destroy();
    pumpMessages (20ms);
    EXPECT_FALSE (isPlayersLook (juce::LookAndFeel::getDefaultLookAndFeel()));

    rig.createProcessor();
    auto& editor = rig.openEditor();
    ASSERT_TRUE (isPlayersLook (juce::LookAndFeel::getDefaultLookAndFeel()));
    ASSERT_EQ (editor.playerPanel->comboBoxes.size(), 3);
    editor.playerPanel->comboBoxes[2]->setEnabled (false);

    const auto picture = snapshotOf (editor);
    saveScreenshot (picture, "player-combos");
    const juce::Colour background (0xff202020), arrow (0xffff0000);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        auto* combo = editor.playerPanel->comboBoxes[i];
        const auto bounds = combo->getBounds();
        // The button: right of the box's text, a square of the box's height less its outline.
        const juce::Rectangle<int> button (bounds.getRight() - bounds.getHeight() + 3, bounds.getY() + 2,
                                           bounds.getHeight() - 5, bounds.getHeight() - 4);
        const int arrows = countPixels (picture, button, arrow);
        const int plain = countPixels (picture, button, background);
        if (i == 0)
        {
            // Transparent button colour: no lozenge, background around the arrows.
            EXPECT_GT (arrows, 10);
            EXPECT_GT (plain, button.getWidth() * button.getHeight() / 2);
        }
        else
        {
            // A lozenge fills the button.
            EXPECT_LT (plain, button.getWidth() * button.getHeight() / 10);
            EXPECT_EQ (arrows > 10, i == 1); // disabled: no arrows
        }
    }

    // The loading bar in the look's colours while no instrument colour is set.
    CLoadingComponent overlay;
    overlay.setBounds (0, 0, 600, 250);
    overlay.progress = 0.5;
    auto& bar = overlay.getProgressBar();
    EXPECT_EQ (bar.findColour (juce::ProgressBar::backgroundColourId), juce::Colour (0xff00ffff));
    EXPECT_EQ (bar.findColour (juce::ProgressBar::foregroundColourId), juce::Colour (0xff87ceeb));
}
