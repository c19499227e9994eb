// The instrument and group menus: what they list, what their results do, and that a result
// acts only on what its menu was built from, in an editor that still exists. The folder
// chooser that points the player at a new instrument folder. The menu as it shows on screen.

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "CHLVGUI.h"
#include "CLookAndFeel.h"
#include "CPlayerGUI.h"
#include "DefaultLayout.h"
#include "EditorRig.h"
#include "EditorSeams.h"
#include "LayoutWriter.h"
#include "SpawnedProgram.h"
#include "StructureHolder.h"
#include "WidgetTestSupport.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{
const std::string kDefaultLayout (kDefaultLayoutXml, kDefaultLayoutXmlSize);

// One line per item, submenus indented under their name: "text #id", then " ticked" or
// " disabled" where that holds; a submenu's line ends in " >".
std::vector<std::string> describe (const juce::PopupMenu& menu, const std::string& indent = "")
{
    std::vector<std::string> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        std::string line = indent + item.text.toStdString();
        if (item.subMenu == nullptr)
            line += " #" + std::to_string (item.itemID);
        if (item.isTicked)
            line += " ticked";
        if (!item.isEnabled)
            line += " disabled";
        if (item.subMenu == nullptr)
        {
            lines.push_back (line);
            continue;
        }
        lines.push_back (line + " >");
        for (auto& subLine : describe (*item.subMenu, indent + "  "))
            lines.push_back (subLine);
    }
    return lines;
}

InstrumentFileWriter named (const std::string& name, const std::string& layout = kDefaultLayout)
{
    InstrumentFileWriter writer = ProcessorRig::constantInstrument (name);
    writer.layout = layout;
    return writer;
}

// Three groups: "Pads" (current, active), "Strings", and one whose name is the Latin-1 bytes
// of "Brés".
InstrumentFileWriter threeGroupInstrument()
{
    return EditorRig::groupsInstrument ("Groups", kDefaultLayout, {"Pads", "Strings", "Br\xe9s"});
}

// Those groups, with a panel of one label showing the group's name (code 2), clicked for the menu.
InstrumentFileWriter threeGroupsAndTheirLabel()
{
    LayoutWriter layout;
    layout.add ("Label", {{"2", "2"}, {"width", "200"}, {"height", "20"}});
    InstrumentFileWriter groups = threeGroupInstrument();
    groups.layout = layout.text();
    return groups;
}

juce::String settingsValue (ProcessorRig& rig, const juce::String& key)
{
    // As written to disk.
    const auto xml = juce::XmlDocument::parse (juce::File (rig.settingsPath()));
    if (xml == nullptr)
        return {};
    for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == key)
            return value->getStringAttribute ("val");
    return {};
}

juce::Component* currentMenuWindow()
{
    return juce::Component::getCurrentlyModalComponent();
}

// A real open menu's keyboard, as the user's arrow and return keys.
void pressKey (juce::Component& menuWindow, int keyCode)
{
    menuWindow.keyPressed (juce::KeyPress (keyCode));
}

// A menu closes when its process has no focused window: the editor's window takes the focus,
// and the pointer rests on it, clear of where menus open below its labels.
bool focus (juce::Component& editor)
{
    juce::Desktop::setMousePosition (editor.getScreenBounds().getTopRight() + juce::Point<int> (-5, 5));
    return pumpUntil (
        [&]
        {
            editor.getPeer()->grabFocus();
            return juce::Process::isForegroundProcess();
        },
        5s);
}

// The build tree: the nearest folder above the test binary that holds CMakeCache.txt.
juce::File buildTree()
{
    auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    while (!folder.getChildFile ("CMakeCache.txt").existsAsFile() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    return folder;
}
} // namespace

TEST (InstrumentMenu, OneFolderGivesAFlatMenuOfTheListInOrder)
{
    EditorRig rig;
    rig.rig.addInstrument ("Alpha.hlx", named ("Alpha"));
    rig.rig.addInstrument ("Kit.hlx", named ("Kit lower"));
    rig.rig.addInstrument ("KIT.hlx", named ("Kit upper"));
    // A header that cannot be read: listed without a text, loaded like the others.
    InstrumentFileWriter::saveBytes (rig.rig.instrumentFolder() + "/Broken.hlx", {'N', 'O'});
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();

    CHLVGUI::InstrumentMenuSource source;
    const auto menu = editor.buildInstrumentMenu (source);
    // Sorted without case, ties by the exact path; the first entry was loaded by the scan.
    const std::vector<std::string> expected = {"Alpha #1 ticked", " #2", "Kit upper #3", "Kit lower #4"};
    EXPECT_EQ (describe (menu), expected);
    EXPECT_EQ (source.files, processor.getInstrumentFiles());

    // An id loads its entry, KIT.hlx and Kit.hlx apart.
    const juce::String upper = rig.rig.instrumentFolder() + "/KIT.hlx";
    const juce::String lower = rig.rig.instrumentFolder() + "/Kit.hlx";
    for (const auto& [id, path] : {std::pair{3, upper}, std::pair{4, lower}})
    {
        CHLVGUI::InstrumentMenuSource now;
        const uint64_t generation = editor.getMenuGeneration();
        editor.buildInstrumentMenu (now);
        editor.instrumentMenuResult (id, now);
        ASSERT_TRUE (rig.waitForLoads());
        EXPECT_EQ (processor.getCurrentInstrumentPath(), path) << id;
        ASSERT_TRUE (pumpUntil ([&] { return editor.getMenuGeneration() != generation; }));
    }

    // The tick follows the current path letter for letter.
    const std::vector<std::string> afterLoad = {"Alpha #1", " #2", "Kit upper #3", "Kit lower #4 ticked"};
    EXPECT_EQ (describe (editor.buildInstrumentMenu (source)), afterLoad);

    // Nothing chosen, or an id of no entry: nothing.
    for (const int id : {0, -1, 5, 1000})
    {
        editor.instrumentMenuResult (id, source);
        EXPECT_FALSE (processor.hasPendingJobs()) << id;
        EXPECT_EQ (processor.getRequestedInstrumentPath(), lower) << id;
    }
}

TEST (InstrumentMenu, SeveralFoldersGiveSubmenusWithTheFirstExactEntrysId)
{
    EditorRig rig;
    const fs::path root = rig.rig.home.path() / "library";
    rig.rig.addInstrumentIn ((root / "Kits.old").string(), "Kit.hlx", named ("Kit lower"));
    rig.rig.addInstrumentIn ((root / "Kits.old").string(), "KIT.hlx", named ("Kit upper"));
    rig.rig.addInstrumentIn ((root / "Kits.old" / "Sub").string(), "Deep.hlx", named ("Deep"));
    rig.rig.addInstrumentIn ((root / ".hidden").string(), "Pad.hlx", named ("Pad"));
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();

    // Sub is listed on its own too, so its file is listed twice.
    processor.scanInstrumentFolders (juce::String ((root / "Kits.old").string() + ";" +
                                                   (root / ".hidden").string() + ";" +
                                                   (root / "Kits.old" / "Sub").string()),
                                     false);
    ASSERT_TRUE (rig.waitForLoads());
    const auto files = processor.getInstrumentFiles();
    ASSERT_EQ (files.size(), 5);
    const juce::String deep = juce::String ((root / "Kits.old" / "Sub" / "Deep.hlx").string());
    ASSERT_EQ (files[3].getFullPathName(), deep);
    ASSERT_EQ (files[4].getFullPathName(), deep);

    CHLVGUI::InstrumentMenuSource source;
    const std::vector<std::string> expected = {
        ".hidden >",      "  Pad #1 ticked", "Kits >",    "  Kit upper #2",
        "  Kit lower #3", "Sub >",           "  Deep #4", "  Deep #4",
    };
    EXPECT_EQ (describe (editor.buildInstrumentMenu (source)), expected);

    // Kit.hlx loads itself, not KIT.hlx.
    const uint64_t generation = editor.getMenuGeneration();
    editor.instrumentMenuResult (3, source);
    ASSERT_TRUE (rig.waitForLoads());
    EXPECT_EQ (processor.getCurrentInstrumentPath(), juce::String ((root / "Kits.old" / "Kit.hlx").string()));
    ASSERT_TRUE (pumpUntil ([&] { return editor.getMenuGeneration() != generation; }));
    EXPECT_EQ (describe (editor.buildInstrumentMenu (source))[4], "  Kit lower #3 ticked");
}

TEST (InstrumentMenu, APickActsWhileItsListHoldsAndAChangedListOpensTheMenuAgain)
{
    EditorRig rig;
    rig.rig.addInstrument ("A.hlx", named ("A"));
    const std::string b = rig.rig.addInstrument ("B.hlx", named ("B"));
    const std::string c = rig.rig.addInstrument ("C.hlx", named ("C"));
    const std::string other =
        rig.rig.addInstrumentIn ((rig.rig.home.path() / "other").string(), "X.hlx", named ("X"));
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();

    const auto openMenu = [&]
    {
        CHLVGUI::InstrumentMenuSource source;
        editor.buildInstrumentMenu (source);
        return source;
    };

    // Another instrument loaded while the menu was open (a program change from the host):
    // the ids still name the same files, and the pick loads its own.
    auto source = openMenu();
    const uint64_t generation = editor.getMenuGeneration();
    processor.loadInstrument (-1, b, {}, false);
    ASSERT_TRUE (rig.waitForLoads());
    ASSERT_TRUE (pumpUntil ([&] { return editor.getMenuGeneration() != generation; }));
    editor.instrumentMenuResult (3, source);
    ASSERT_TRUE (rig.waitForLoads());
    EXPECT_EQ (processor.getCurrentInstrumentPath(), juce::String (c));

    // A rescan while the menu was open: its ids name other files now. Nothing loads; the
    // menu opens again on the new list.
    source = openMenu();
    processor.scanInstrumentFolders ((rig.rig.home.path() / "other").string(), false);
    ASSERT_TRUE (rig.waitForLoads());
    ASSERT_EQ (processor.getCurrentInstrumentPath(), juce::String (other));
    pumpMessages (20ms);
    ASSERT_EQ (currentMenuWindow(), nullptr);
    editor.instrumentMenuResult (1, source);
    EXPECT_FALSE (processor.hasPendingJobs());
    EXPECT_EQ (processor.getRequestedInstrumentPath(), juce::String (other));
    EXPECT_TRUE (pumpUntil ([] { return currentMenuWindow() != nullptr; }, 5s));
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (pumpUntil ([] { return currentMenuWindow() == nullptr; }, 5s));

    // The menu of the present list acts.
    processor.scanInstrumentFolders (rig.rig.instrumentFolder(), false);
    ASSERT_TRUE (rig.waitForLoads());
    pumpMessages (20ms);
    source = openMenu();
    editor.instrumentMenuResult (2, source);
    ASSERT_TRUE (rig.waitForLoads());
    EXPECT_EQ (processor.getCurrentInstrumentPath(), juce::String (b));
}

TEST (InstrumentMenu, AChoiceMadeAsTheEditorGoesLoadsNothing)
{
    EditorRig rig;
    LayoutWriter layout;
    layout.add ("Label", {{"2", "1"}, {"width", "200"}, {"height", "20"}});
    rig.rig.addInstrument ("A.hlx", named ("A", layout.text()));
    const std::string b = rig.rig.addInstrument ("B.hlx", named ("B", layout.text()));
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();

    // A press on the name label opens the real menu; the user picks the second row (the keys
    // act before any message is dispatched, so the menu cannot close meanwhile).
    auto* label = editor.playerPanel->labels[0];
    editor.mouseDown (mouseEventOn (*label, {5.0f, 5.0f}, {5.0f, 5.0f}));
    ASSERT_TRUE (pumpUntil ([] { return currentMenuWindow() != nullptr; }, 5s));
    auto* menuWindow = currentMenuWindow();
    pressKey (*menuWindow, juce::KeyPress::downKey);
    pressKey (*menuWindow, juce::KeyPress::downKey);
    pressKey (*menuWindow, juce::KeyPress::returnKey);

    // The framework delivers the choice later: the editor is gone by then.
    rig.closeEditor();
    pumpMessages (50ms);
    EXPECT_EQ (currentMenuWindow(), nullptr);
    EXPECT_FALSE (processor.hasPendingJobs());
    EXPECT_NE (processor.getRequestedInstrumentPath(), juce::String (b));

    // The same choice in an editor that stays loads B.
    auto& again = rig.openEditor();
    again.showInstrumentMenu (again.playerPanel->labels[0]);
    ASSERT_TRUE (pumpUntil ([] { return currentMenuWindow() != nullptr; }, 5s));
    menuWindow = currentMenuWindow();
    pressKey (*menuWindow, juce::KeyPress::downKey);
    pressKey (*menuWindow, juce::KeyPress::downKey);
    pressKey (*menuWindow, juce::KeyPress::returnKey);
    ASSERT_TRUE (pumpUntil ([&] { return processor.getCurrentInstrumentPath() == juce::String (b); }));
}

TEST (GroupMenu, ListsTheGroupsTicksTheCurrentOneAndSolosTheChoice)
{
    EditorRig rig;
    rig.rig.addInstrument ("Groups.hlx", threeGroupInstrument());
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    auto& engine = processor.instrument;

    CHLVGUI::GroupMenuSource source;
    {
        const std::lock_guard structure (engine.structureLock);
        const std::vector<std::string> expected = {
            "Pads #1 ticked", "Strings #2",
            juce::String (juce::CharPointer_UTF8 ("Br\xc3\xa9s #3")).toStdString()};
        EXPECT_EQ (describe (editor.buildGroupMenu (source)), expected);
    }
    source.generation = editor.getMenuGeneration();

    editor.groupMenuResult (3, source);
    ASSERT_EQ (engine.activeGroups.size(), 1u);
    EXPECT_EQ (engine.activeGroups[0], engine.groups[2].get());
    EXPECT_EQ (engine.currentGroup, engine.groups[2].get());
    EXPECT_EQ (engine.groups[0]->settings.active, 0);
    {
        const std::lock_guard structure (engine.structureLock);
        const std::vector<std::string> expected = {
            "Pads #1", "Strings #2",
            juce::String (juce::CharPointer_UTF8 ("Br\xc3\xa9s #3 ticked")).toStdString()};
        EXPECT_EQ (describe (editor.buildGroupMenu (source)), expected);
    }

    // Nothing chosen, or an id of no group: nothing.
    for (const int id : {0, -1, 4})
    {
        editor.groupMenuResult (id, source);
        EXPECT_EQ (engine.currentGroup, engine.groups[2].get()) << id;
        EXPECT_EQ (engine.activeGroups.size(), 1u) << id;
    }

    // While a block renders the choice is owed, and made at timer 3's next tick.
    std::atomic<bool> holding{false}, release{false};
    std::thread audio (
        [&]
        {
            const juce::ScopedLock block (processor.getCallbackLock());
            holding = true;
            while (!release)
                std::this_thread::sleep_for (1ms);
        });
    while (!holding)
        std::this_thread::yield();
    editor.groupMenuResult (2, source);
    EXPECT_EQ (engine.currentGroup, engine.groups[2].get());
    EXPECT_TRUE (editor.isTimerRunning (CHLVGUI::owedWorkTimer));
    release = true;
    audio.join();
    ASSERT_TRUE (pumpUntil ([&] { return engine.currentGroup == engine.groups[1].get(); }, 2s));
    EXPECT_EQ (engine.activeGroups.size(), 1u);
}

TEST (GroupMenu, APressWhileTheGroupsAreBusyOpensTheMenuOnceTheyAreFree)
{
    EditorRig rig;
    rig.rig.addInstrument ("Groups.hlx", threeGroupsAndTheirLabel());
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    auto& engine = processor.instrument;

    {
        // A refill or a load holds the groups: the press is owed, not lost.
        StructureHolder hold (engine);
        editor.showGroupMenu (editor.playerPanel->labels[0]);
        pumpMessages (60ms);
        EXPECT_EQ (currentMenuWindow(), nullptr);
        EXPECT_TRUE (editor.isTimerRunning (CHLVGUI::owedWorkTimer));
    }
    const auto freed = std::chrono::steady_clock::now();
    ASSERT_TRUE (pumpUntil ([] { return currentMenuWindow() != nullptr; }, 5s));
    // Timer 3's next tick: about 50 ms (the bound allows a loaded machine).
    EXPECT_LT (std::chrono::steady_clock::now() - freed, 2s);
    EXPECT_FALSE (editor.isTimerRunning (CHLVGUI::owedWorkTimer));
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (pumpUntil ([] { return currentMenuWindow() == nullptr; }, 5s));
}

TEST (GroupMenu, AnOldChoiceMadeWhileALoadHoldsTheGroupsDoesNothingAfterIt)
{
    EditorRig rig;
    rig.rig.addInstrument ("Groups.hlx", threeGroupsAndTheirLabel());
    InstrumentFileWriter other = threeGroupsAndTheirLabel();
    other.groups[0].name = "Other";
    const std::string otherPath = rig.rig.addInstrument ("Other.hlx", other);
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    auto& engine = processor.instrument;

    CHLVGUI::GroupMenuSource source;
    {
        const std::lock_guard structure (engine.structureLock);
        editor.buildGroupMenu (source);
    }
    source.generation = editor.getMenuGeneration();

    {
        StructureHolder hold (engine);
        // The load waits for the lock; a choice from the old menu meanwhile is owed.
        processor.loadInstrument (-1, otherPath, {}, false);
        ASSERT_TRUE (waitForFileRead (processor));
        editor.groupMenuResult (3, source);
        EXPECT_TRUE (editor.isTimerRunning (CHLVGUI::owedWorkTimer));
    }
    ASSERT_TRUE (rig.waitForLoads());
    ASSERT_TRUE (pumpUntil ([&] { return !editor.isTimerRunning (CHLVGUI::owedWorkTimer); }, 2s));
    pumpMessages (20ms);

    // The new instrument's groups are as it loaded them: the old choice did nothing.
    const std::lock_guard structure (engine.structureLock);
    ASSERT_EQ (engine.getNumGroups(), 3);
    EXPECT_EQ (engine.groups[0]->name, "Other");
    EXPECT_EQ (engine.currentGroup, engine.groups[0].get());
    ASSERT_EQ (engine.activeGroups.size(), 1u);
    EXPECT_EQ (engine.activeGroups[0], engine.groups[0].get());
}

TEST (InstrumentFolder, AChosenFolderIsListedStoredExactlyAndListedAgainByANewProcessor)
{
    EditorRig rig;
    const fs::path chosen = rig.rig.home.path() / "Kits;2024";
    const std::string drum = rig.rig.addInstrumentIn (chosen.string(), "Drum.hlx", named ("Drum"));
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    ASSERT_NE (editor.noInstrumentsPanel, nullptr);
    const juce::String key = CSettingsFile::folderListKey (processor.vendorName, processor.libraryTitle);
    const juce::String before = settingsValue (rig.rig, key);

    juce::TextButton* chooseFolder = nullptr;
    for (auto* child : editor.noInstrumentsPanel->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            chooseFolder = button;
    ASSERT_NE (chooseFolder, nullptr);

    // Cancelled, not a local file, or a typed name that does not exist: nothing changes.
    ChooserStub stub (editor);
    for (const juce::URL& answer :
         {juce::URL(), juce::URL ("https://example.org/Kits"),
          juce::URL (juce::File (juce::String ((rig.rig.home.path() / "typed").string())))})
    {
        stub.answerWith (answer);
        chooseFolder->onClick();
        pumpMessages (10ms);
        EXPECT_TRUE (processor.getInstrumentFiles().isEmpty()) << answer.toString (false);
        EXPECT_TRUE (editor.noInstrumentsPanel->isVisible());
        EXPECT_EQ (settingsValue (rig.rig, key), before);
    }
    ASSERT_EQ (stub.requests.size(), 3u);
    EXPECT_EQ (stub.requests[0].title, "Locate instrument folder");
    EXPECT_EQ (stub.requests[0].startFolder, juce::File (juce::String (rig.rig.home.path().string())));
    EXPECT_EQ (stub.requests[0].pattern, "");
    EXPECT_EQ (stub.requests[0].flags,
               juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories);

    stub.answerWith (juce::URL (juce::File (juce::String (chosen.string()))));
    chooseFolder->onClick();
    ASSERT_TRUE (rig.waitForLoads());
    ASSERT_TRUE (pumpUntil ([&] { return editor.playerPanel->isVisible(); }));
    EXPECT_FALSE (editor.noInstrumentsPanel->isVisible());
    EXPECT_EQ (processor.getCurrentInstrumentPath(), juce::String (drum));
    CHLVGUI::InstrumentMenuSource source;
    EXPECT_EQ (describe (editor.buildInstrumentMenu (source)), std::vector<std::string> ({"Drum #1 ticked"}));
    EXPECT_EQ (settingsValue (rig.rig, key), juce::String (chosen.string()));

    rig.closeEditor();
    rig.rig.destroy();
    CHLV& next = rig.createProcessor();
    ASSERT_EQ (next.getInstrumentFiles().size(), 1);
    EXPECT_EQ (next.getInstrumentFiles()[0].getFullPathName(), juce::String (drum));
    EXPECT_EQ (next.getCurrentInstrumentPath(), juce::String (drum));
}

TEST (InstrumentMenuOnScreen, ShowsInThePlayersLook)
{
    EditorRig rig;
    constexpr juce::uint32 kColour = 0xff2e7d32;
    LayoutWriter layout;
    layout.rootAttributes = {{"width", "360"}, {"height", "120"}};
    layout.add ("Label", {{"x", "20"}, {"y", "20"}, {"width", "200"}, {"height", "24"}, {"2", "1"}});
    InstrumentFileWriter first = named ("Grand Piano", layout.text());
    first.settings.colour = kColour;
    rig.rig.addInstrument ("Grand.hlx", first);
    rig.rig.addInstrument ("Soft.hlx", named ("Soft Piano", layout.text()));
    rig.rig.addInstrument ("Upright.hlx", named ("Upright Piano", layout.text()));
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    ASSERT_EQ (processor.getCurrentInstrumentPath(),
               juce::String (rig.rig.instrumentFolder() + "/Grand.hlx"));
    // Away from where other tests' windows open (they may share the X server).
    editor.setTopLeftPosition (880, 820);

    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    ASSERT_NE (dynamic_cast<CLookAndFeel*> (&lookAndFeel), nullptr);
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId),
               juce::Colour (kColour));
    const juce::Colour background = lookAndFeel.findColour (juce::PopupMenu::backgroundColourId);

    // Down a column right of the texts: the menu's background, then the hovered second row
    // in the instrument's colour (one band, a row high), then the background again.
    const auto probe = [&] (const juce::Image& image) -> juce::String
    {
        if (!image.isValid())
            return "no picture";
        const int x = image.getWidth() - 10;
        std::vector<int> hovered;
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y) == juce::Colour (kColour))
                hovered.push_back (y);
        if (hovered.empty())
            return "no hovered row";
        const int band = static_cast<int> (hovered.size());
        if (hovered.back() - hovered.front() + 1 != band || band < 15)
            return "hovered rows " + juce::String (hovered.front()) + " .. " + juce::String (hovered.back());
        if (image.getPixelAt (x, hovered.front() - band / 2) != background ||
            image.getPixelAt (x, hovered.back() + band / 2) != background)
            return "no background around the hovered row";
        return {};
    };

    const juce::File shot = buildTree().getChildFile ("screenshots/instrument-menu.png");
    shot.getParentDirectory().createDirectory();
    juce::String found = "not shown";
    // Other tests' windows can take the focus (a menu then closes) or cover the menu: a few
    // tries.
    for (int attempt = 0; attempt < 5 && found.isNotEmpty(); ++attempt)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages (20ms);
        if (!focus (editor))
            continue;
        editor.showInstrumentMenu (editor.playerPanel->labels[0]);
        juce::Component::SafePointer<juce::Component> menuWindow (currentMenuWindow());
        if (menuWindow == nullptr)
            continue;
        EXPECT_EQ (menuWindow->getNumChildComponents(), 3);
        // The second row highlighted as under the mouse, here by the arrow keys (the pointer
        // on the row would take the focus from the editor).
        pressKey (*menuWindow, juce::KeyPress::downKey);
        pressKey (*menuWindow, juce::KeyPress::downKey);
        pumpMessages (300ms); // painted, and on the server
        if (menuWindow == nullptr || menuWindow->getPeer() == nullptr)
            continue;

        shot.deleteFile();
#ifdef ORBELLINE_XSHOT
        // From outside, as the X server shows it.
        const auto window =
            reinterpret_cast<juce::pointer_sized_uint> (menuWindow->getPeer()->getNativeHandle());
        const juce::String id = "0x" + juce::String::toHexString (static_cast<juce::int64> (window));
        const SpawnedProgram list = SpawnedProgram::run ({ORBELLINE_XSHOT, "--list"}, 10s);
        ASSERT_TRUE (list.finished) << list.output;
        const juce::StringArray listed = juce::StringArray::fromLines (juce::String (list.output));
        EXPECT_TRUE (std::any_of (listed.begin(), listed.end(),
                                  [&] (const juce::String& line)
                                  { return line == id || line.startsWith (id + " "); }))
            << listed.joinIntoString ("\n");
        const SpawnedProgram save = SpawnedProgram::run (
            {ORBELLINE_XSHOT, "--window", id.toStdString(), shot.getFullPathName().toStdString()}, 10s);
        ASSERT_TRUE (save.finished) << save.output;
        ASSERT_EQ (save.exitCode, 0) << save.output;
        found = probe (juce::PNGImageFormat().loadFrom (shot));
#else
        const juce::Image image = menuWindow->createComponentSnapshot (menuWindow->getLocalBounds());
        juce::FileOutputStream stream (shot);
        juce::PNGImageFormat().writeImageToStream (image, stream);
        found = probe (image);
#endif
    }
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (20ms);
    EXPECT_EQ (found, juce::String());
}
