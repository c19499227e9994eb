// The editor's own folder browser, which shows where no system file dialog exists: what it
// lists of a folder of hostile names, what it lets the user choose and what it tells them,
// and every chooser of the editor answered through it, with the mouse and with the keyboard.

#include <filesystem>

#include <gtest/gtest.h>

#include "CFolderBrowser.h"
#include "CHLVGUI.h"
#include "CPlayerGUI.h"
#include "EditorRig.h"
#include "EditorSeams.h"
#include "EnginePlatform.h"
#include "HostileFolders.h"
#include "LayoutWriter.h"
#include "WaveFileWriter.h"
#include "WidgetTestSupport.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using hostile::fileOf;

namespace
{
struct Row
{
    std::string shown;
    bool isFolder;
    bool named;

    bool operator== (const Row&) const = default;
};

std::ostream& operator<< (std::ostream& out, const Row& row)
{
    return out << "{" << row.shown << (row.isFolder ? " folder" : " file") << (row.named ? "" : " unreadable")
               << "}";
}

std::vector<Row> rowsOf (const CFolderBrowser& browser)
{
    std::vector<Row> rows;
    for (const auto& entry : browser.getRows())
        rows.push_back ({entry.name.toStdString(), entry.isFolder, entry.canBeNamed()});
    return rows;
}

// What the hostile folder shows when files are asked for: folders first, then "*.hlx" files,
// each in natural order (an escape's backslash before letters); hidden names, other files and
// the links that lead nowhere left out.
const std::vector<Row> kHostileRows = {
    {"\\xE9t\\xE9", true, false},
    {"Kits", true, true},
    {"self", true, true},
    {"\\xC0bad.hlx", false, false},
    {"\\xF8\\x88\\x80\\x80\\x80\\xF8\\x88\\x80\\x80\\x80\\xF8\\x88\\x80\\x80\\x80.hlx", false, false},
    {hostile::kLongName, false, true},
    {"new\\x0Aline.hlx", false, true},
};
constexpr int kLatin1Row = 0, kKitsRow = 1, kSelfRow = 2, kC0Row = 3, kFiveByteRow = 4, kLongRow = 5,
              kNewlineRow = 6;

constexpr int kOpenFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

// A PATH with no zenity or kdialog on it: the editor shows its own browser.
struct NoSystemDialog
{
    TemporaryFolder bin;
    hostile::SearchPath path{bin.path().string()};
};

InstrumentFileWriter withNameLabel (const std::string& name)
{
    LayoutWriter layout;
    layout.add ("Label", {{"2", "1"}, {"width", "200"}, {"height", "20"}});
    InstrumentFileWriter writer = ProcessorRig::constantInstrument (name);
    writer.layout = layout.text();
    return writer;
}

// "Open Instrument" with `folder` stored as the last one: the browser it shows, if any.
CFolderBrowser* openInstrumentFrom (CHLV& processor, CHLVGUI& editor, const fs::path& folder)
{
    processor.settingsFile->getProperties().setValue (CSettingsFile::kLoadInstrumentKey,
                                                      fileOf (folder).getFullPathName());
    doubleClickName (editor);
    return editor.getFolderBrowser();
}

// A double click on a row, as the list's own row component takes it.
void doubleClickRow (CFolderBrowser& browser, int row)
{
    auto& list = browser.getList();
    list.scrollToEnsureRowIsOnscreen (row);
    auto* rowComponent = list.getComponentAt (list.getRowPosition (row, true).getCentre());
    ASSERT_NE (rowComponent, nullptr) << row;
    ASSERT_EQ (list.getRowNumberOfComponent (rowComponent), row);
    rowComponent->mouseDown (mouseEventOn (*rowComponent, {30.0f, 5.0f}, {30.0f, 5.0f}, 1));
    rowComponent->mouseUp (mouseEventOn (*rowComponent, {30.0f, 5.0f}, {30.0f, 5.0f}, 1));
    rowComponent->mouseDoubleClick (mouseEventOn (*rowComponent, {30.0f, 5.0f}, {30.0f, 5.0f}, 2));
}

// A click on a button, delivered as the framework delivers it (posted).
void click (juce::Button& button)
{
    button.triggerClick();
    pumpMessages (5ms);
}

juce::Button* buttonNamed (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child);
            button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}
} // namespace

TEST (FolderBrowser, ShowsEveryNameEscapedAndLetsOnlyReadableOnesBeChosen)
{
    ensureGui();
    TemporaryFolder temp;
    const hostile::HostileFolder folder (temp.path() / "hostile");
    std::vector<juce::File> answers;
    CFolderBrowser browser ("Load Instrument", fileOf (folder.root), "*.hlx", CFolderBrowser::Mode::files,
                            [&] (const juce::File& chosen) { answers.push_back (chosen); });
    browser.setSize (600, 250);

    EXPECT_EQ (browser.getFolder(), fileOf (folder.root));
    EXPECT_EQ (rowsOf (browser), kHostileRows);
    // The user is told at once why some names are grey.
    EXPECT_TRUE (browser.getMessage().contains ("cannot be read")) << browser.getMessage();
    EXPECT_FALSE (browser.getOkButton().isEnabled());

    // A name that cannot be read: selected, it says why; it neither opens nor is chosen.
    for (const int row : {kLatin1Row, kC0Row, kFiveByteRow})
    {
        SCOPED_TRACE (row);
        browser.selectRow (row);
        EXPECT_EQ (browser.getSelectedRow(), row);
        EXPECT_TRUE (browser.getMessage().startsWith ("This name cannot be read")) << browser.getMessage();
        EXPECT_FALSE (browser.getOkButton().isEnabled());
        browser.openRow (row);
        browser.confirm();
        EXPECT_TRUE (answers.empty());
        EXPECT_EQ (browser.getFolder(), fileOf (folder.root));
    }

    // The 255-byte name is chosen as it is.
    browser.selectRow (kLongRow);
    EXPECT_TRUE (browser.getOkButton().isEnabled());
    browser.confirm();
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_EQ (answers[0].getFullPathName().toStdString(), folder.longNamed.string());
    EXPECT_TRUE (browser.isFinished());
    // Finished: nothing more is answered.
    browser.openRow (kNewlineRow);
    browser.cancel();
    EXPECT_EQ (answers.size(), 1u);

    // The name with a newline, chosen by a double click on its row.
    CFolderBrowser again ("Load Instrument", fileOf (folder.root), "*.hlx", CFolderBrowser::Mode::files,
                          [&] (const juce::File& chosen) { answers.push_back (chosen); });
    again.setSize (600, 400); // every row in sight
    doubleClickRow (again, kNewlineRow);
    ASSERT_EQ (answers.size(), 2u);
    EXPECT_EQ (answers[1].getFullPathName().toStdString(), folder.newlineNamed.string());
}

TEST (FolderBrowser, WalksIntoLinkLoopsAndBackAndChoosesFoldersInFolderMode)
{
    ensureGui();
    ProcessorRig world; // HOME of its own
    const hostile::HostileFolder folder (world.home.path() / "hostile");
    std::vector<juce::File> answers;
    const auto record = [&] (const juce::File& chosen) { answers.push_back (chosen); };

    CFolderBrowser browser ("Open Instrument", fileOf (folder.root), "*.hlx", CFolderBrowser::Mode::files,
                            record);
    browser.setSize (600, 250);
    // In and out of a folder: the folder left is selected.
    browser.openRow (kKitsRow);
    EXPECT_EQ (browser.getFolder(), fileOf (folder.root / "Kits"));
    EXPECT_EQ (rowsOf (browser), (std::vector<Row>{{"Good.hlx", false, true}}));
    EXPECT_EQ (browser.getMessage(), "");
    browser.goUp();
    EXPECT_EQ (browser.getFolder(), fileOf (folder.root));
    EXPECT_EQ (browser.getSelectedRow(), kKitsRow);

    // A link to its own folder: every step in shows the same rows, a path longer each time,
    // until the system refuses to follow more links in one path (40 on Linux): there the link
    // is no longer listed, and the rest still is.
    fs::path deep = folder.root;
    int steps = 0;
    while (steps < 100 && browser.getRows().size() == kHostileRows.size())
    {
        browser.openRow (kSelfRow);
        deep /= "self";
        ++steps;
        ASSERT_EQ (browser.getFolder(), fileOf (deep)) << steps;
    }
    EXPECT_GE (steps, 8);
    EXPECT_LE (steps, 64);
    auto withoutLink = kHostileRows;
    withoutLink.erase (withoutLink.begin() + kSelfRow);
    EXPECT_EQ (rowsOf (browser), withoutLink);
    for (int step = 0; step < steps; ++step)
        browser.goUp();
    EXPECT_EQ (browser.getFolder(), fileOf (folder.root));
    EXPECT_EQ (rowsOf (browser), kHostileRows);

    browser.goHome();
    EXPECT_EQ (browser.getFolder(), fileOf (world.home.path()));
    EXPECT_TRUE (answers.empty());

    // A start that is no readable folder: home.
    for (const fs::path& start : {folder.root / "missing", folder.good, fs::path ("relative")})
    {
        CFolderBrowser elsewhere ("Open Instrument", fileOf (start), "*.hlx", CFolderBrowser::Mode::files,
                                  record);
        EXPECT_EQ (elsewhere.getFolder(), fileOf (world.home.path())) << start;
    }

    // Folders only: the selected folder, or the folder shown when none is selected.
    const std::vector<Row> folderRows (kHostileRows.begin(), kHostileRows.begin() + 3);
    struct Case
    {
        int selected;
        std::optional<fs::path> chosen;
    };
    const Case cases[] = {{-1, folder.root}, {kKitsRow, folder.root / "Kits"}, {kLatin1Row, std::nullopt}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.selected);
        answers.clear();
        CFolderBrowser folders ("Locate instrument folder", fileOf (folder.root), {},
                                CFolderBrowser::Mode::folders, record);
        folders.setSize (600, 250);
        EXPECT_EQ (rowsOf (folders), folderRows);
        folders.selectRow (c.selected);
        EXPECT_EQ (folders.getOkButton().isEnabled(), c.chosen.has_value());
        folders.confirm();
        if (c.chosen)
            EXPECT_EQ (answers, std::vector<juce::File> ({fileOf (*c.chosen)}));
        else
            EXPECT_TRUE (answers.empty());
    }
}

TEST (FolderBrowser, EveryChooserOfTheEditorShowsItAndItsAnswerActs)
{
    NoSystemDialog noDialog;
    EditorRig rig;
    rig.rig.addInstrument ("A.hlx", withNameLabel ("A"));
    const hostile::HostileFolder folder (rig.rig.home.path() / "hostile");
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    auto& properties = processor.settingsFile->getProperties();

    // "Load Instrument": files, from the module's folder; the user walks to the instrument.
    editor.chooseInstrumentFile();
    CFolderBrowser* browser = editor.getFolderBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_TRUE (editor.isChooserShowing());
    EXPECT_EQ (browser->getTitle(), "Load Instrument");
    EXPECT_EQ (browser->getMode(), CFolderBrowser::Mode::files);
    EXPECT_EQ (browser->getFolder(), fileOf (fs::path (getModulePath()).parent_path()));
    EXPECT_EQ (browser->getBounds(), editor.getLocalBounds());
    ASSERT_TRUE (browser->showFolder (fileOf (folder.root / "Kits")));
    doubleClickRow (*browser, 0);
    EXPECT_FALSE (editor.isChooserShowing());
    EXPECT_EQ (editor.getFolderBrowser(), nullptr);
    ASSERT_TRUE (rig.waitForLoads());
    EXPECT_EQ (processor.getCurrentInstrumentPath(), fileOf (folder.good).getFullPathName());
    EXPECT_FALSE (properties.containsKey (CSettingsFile::kLoadInstrumentKey));

    // "Open Instrument": from the folder stored; the 255-byte name loads and its folder is kept.
    browser = openInstrumentFrom (processor, editor, folder.root);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getTitle(), "Open Instrument");
    EXPECT_EQ (rowsOf (*browser), kHostileRows);
    browser->selectRow (kLongRow);
    click (browser->getOkButton());
    ASSERT_TRUE (rig.waitForLoads());
    EXPECT_EQ (processor.getCurrentInstrumentPath().toStdString(), folder.longNamed.string());
    EXPECT_EQ (properties.getValue (CSettingsFile::kLoadInstrumentKey),
               fileOf (folder.root).getFullPathName());

    // A cancel changes nothing.
    ASSERT_TRUE (pumpUntil ([&] { return editor.playerPanel->labels.size() == 1; }));
    doubleClickName (editor);
    ASSERT_NE (editor.getFolderBrowser(), nullptr);
    auto* cancel = buttonNamed (*editor.getFolderBrowser(), "Cancel");
    ASSERT_NE (cancel, nullptr);
    click (*cancel);
    EXPECT_FALSE (editor.isChooserShowing());
    EXPECT_FALSE (processor.hasPendingJobs());
    EXPECT_EQ (processor.getCurrentInstrumentPath().toStdString(), folder.longNamed.string());

    // A missing sample's folder: folders, above the loading overlay; the folder shown is chosen.
    const fs::path samples = rig.rig.home.path() / "samples";
    fs::create_directories (samples / "deep");
    WaveFileWriter::pcm (1, 16, std::vector<int32_t> (64, 8000))
        .save ((samples / "deep" / "kick.wav").string());
    InstrumentFileWriter wav = withNameLabel ("K");
    wav.readFirstZoneFrom ("/gone/kick.wav");
    const std::string k = rig.rig.addInstrument ("K.hlx", wav);
    processor.loadInstrument (-1, juce::String (k), {}, false);
    ASSERT_TRUE (pumpUntil ([&] { return editor.getFolderBrowser() != nullptr; }));
    browser = editor.getFolderBrowser();
    EXPECT_EQ (browser->getTitle(), "Locate Sample Folder for kick.wav");
    EXPECT_EQ (browser->getMode(), CFolderBrowser::Mode::folders);
    EXPECT_TRUE (browser->isAlwaysOnTop());
    ASSERT_TRUE (browser->showFolder (fileOf (samples)));
    browser->confirm();
    ASSERT_TRUE (rig.waitForLoads());
    EXPECT_EQ (processor.getCurrentInstrumentPath(), juce::String (k));
    EXPECT_EQ (zonesLoaded (processor), 1u);
    EXPECT_EQ (properties.getValue (CSettingsFile::kMissingFolderKey), fileOf (samples).getFullPathName());
    EXPECT_TRUE (hostile::alertDescriptions().isEmpty());
}

TEST (FolderBrowser, ChooseFolderOfANewUserScansTheFolderChosenAmongHostileNames)
{
    // The first thing a user without instruments does: "Choose folder...", at home.
    NoSystemDialog noDialog;
    EditorRig rig;
    const hostile::HostileFolder folder (rig.rig.home.path() / "hostile");
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    ASSERT_NE (editor.noInstrumentsPanel, nullptr);
    auto* chooseFolder = buttonNamed (*editor.noInstrumentsPanel, "Choose folder...");
    ASSERT_NE (chooseFolder, nullptr);
    click (*chooseFolder);

    CFolderBrowser* browser = editor.getFolderBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getTitle(), "Locate instrument folder");
    EXPECT_EQ (browser->getFolder(), fileOf (rig.rig.home.path()));
    // Home holds "hostile" and "instruments" (hidden ones not shown).
    EXPECT_EQ (rowsOf (*browser), (std::vector<Row>{{"hostile", true, true}, {"instruments", true, true}}));
    doubleClickRow (*browser, 0);
    EXPECT_EQ (browser->getFolder(), fileOf (folder.root));
    // The Latin-1 folder cannot be chosen; "Kits" can.
    browser->selectRow (kLatin1Row);
    click (browser->getOkButton());
    EXPECT_EQ (editor.getFolderBrowser(), browser);
    EXPECT_TRUE (processor.getInstrumentFiles().isEmpty());
    browser->selectRow (kKitsRow);
    click (browser->getOkButton());
    ASSERT_TRUE (rig.waitForLoads());
    EXPECT_EQ (processor.getCurrentInstrumentPath(), fileOf (folder.good).getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return editor.playerPanel->isVisible(); }));
    EXPECT_EQ (editor.getFolderBrowser(), nullptr);
}

TEST (FolderBrowser, AnEditorClosedWhileItShowsAnswersNoFolder)
{
    NoSystemDialog noDialog;
    EditorRig rig;
    rig.rig.addInstrument ("A.hlx", withNameLabel ("A"));
    rig.createProcessor();
    auto& editor = rig.openEditor();
    std::vector<juce::File> answers;
    editor.chooseSampleFolder ("Locate Sample Folder for kick.wav", fileOf (rig.rig.home.path()),
                               [&] (const juce::File& chosen) { answers.push_back (chosen); });
    juce::Component::SafePointer<CFolderBrowser> browser (editor.getFolderBrowser());
    ASSERT_NE (browser, nullptr);
    rig.closeEditor();
    EXPECT_EQ (answers, std::vector<juce::File> ({juce::File()}));
    EXPECT_EQ (browser, nullptr);
    pumpMessages (10ms);
    EXPECT_EQ (answers.size(), 1u);
}

TEST (FolderBrowser, APictureOfItShowsItOverThePanelWithTheSelectionAndTheReason)
{
    NoSystemDialog noDialog;
    EditorRig rig;
    rig.rig.addInstrument ("A.hlx", withNameLabel ("A"));
    const hostile::HostileFolder folder (rig.rig.home.path() / "hostile");
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    CFolderBrowser* browser = openInstrumentFrom (processor, editor, folder.root);
    ASSERT_NE (browser, nullptr);
    browser->selectRow (kFiveByteRow);

    const juce::Image shot = snapshotOf (editor);
    saveScreenshot (shot, "folder-browser");
    ASSERT_EQ (shot.getBounds(), editor.getLocalBounds());

    // The browser's grey fills the margins of the whole panel.
    for (const auto& corner :
         {juce::Point<int> (2, 2), juce::Point<int> (shot.getWidth() - 3, shot.getHeight() - 3)})
        EXPECT_EQ (shot.getPixelAt (corner.x, corner.y), juce::Colour (0xffd3d3d3)) << corner.toString();

    // In the list, the selected row is in the look's highlight colour and the others are not,
    // probed right of the names.
    const auto list = browser->getList().getBounds();
    // (The highlight is translucent, over the list's background.)
    const juce::Colour highlight = browser->getList()
                                       .findColour (juce::ListBox::backgroundColourId)
                                       .overlaidWith (editor.getLookAndFeel().findColour (
                                           juce::DirectoryContentsDisplayComponent::highlightColourId));
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2 &&
               std::abs (a.getBlue() - b.getBlue()) <= 2;
    };
    const int x = list.getRight() - 24;
    int rowsSeen = 0;
    for (int row = 0; row < int (kHostileRows.size()); ++row)
    {
        // Where the row stands now (the list scrolled to the selection).
        const auto place = browser->getList().getRowPosition (row, true) + list.getPosition();
        if (!list.reduced (1).contains (place))
            continue;
        ++rowsSeen;
        const int y = place.getCentreY();
        EXPECT_EQ (near (shot.getPixelAt (x, y), highlight), row == kFiveByteRow)
            << row << " " << shot.getPixelAt (x, y).toDisplayString (true);
    }
    EXPECT_GE (rowsSeen, 4);

    // The reason is drawn left of OK: dark text on the grey.
    const auto ok = browser->getOkButton().getBounds();
    int dark = 0;
    for (int y = ok.getY(); y < ok.getBottom(); ++y)
        for (int px = 8; px < ok.getX() - 8; ++px)
            dark += shot.getPixelAt (px, y).getBrightness() < 0.4f ? 1 : 0;
    EXPECT_GT (dark, 100);
    EXPECT_TRUE (browser->getMessage().startsWith ("This name cannot be read"));
}

TEST (FolderBrowserOnScreen, TheKeyboardAloneFindsAndChoosesTheInstrument)
{
    NoSystemDialog noDialog;
    EditorRig rig;
    rig.rig.addInstrument ("A.hlx", withNameLabel ("A"));
    const hostile::HostileFolder folder (rig.rig.home.path() / "hostile");
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    editor.toFront (true);
    CFolderBrowser* browser = openInstrumentFrom (processor, editor, folder.root);
    ASSERT_NE (browser, nullptr);
    // The list takes the focus as the browser shows.
    ASSERT_TRUE (pumpUntil ([&] { return browser->getList().hasKeyboardFocus (true); }, 5s));

    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto press = [&] (int keyCode)
    {
        peer->handleKeyPress (juce::KeyPress (keyCode));
        pumpMessages (5ms);
    };

    press (juce::KeyPress::downKey); // the Latin-1 folder

    EXPECT_EQ (browser->getSelectedRow(), kLatin1Row);
    press (juce::KeyPress::returnKey); // cannot be opened, and says why
    EXPECT_EQ (browser->getFolder(), fileOf (folder.root));
    EXPECT_TRUE (browser->getMessage().startsWith ("This name cannot be read"));
    press (juce::KeyPress::downKey);
    press (juce::KeyPress::returnKey); // into Kits
    EXPECT_EQ (browser->getFolder(), fileOf (folder.root / "Kits"));
    press (juce::KeyPress::backspaceKey); // up again, Kits selected
    EXPECT_EQ (browser->getFolder(), fileOf (folder.root));
    EXPECT_EQ (browser->getSelectedRow(), kKitsRow);
    press (juce::KeyPress::returnKey);
    press (juce::KeyPress::downKey); // Good.hlx
    press (juce::KeyPress::returnKey);
    EXPECT_FALSE (editor.isChooserShowing());
    ASSERT_TRUE (rig.waitForLoads());
    EXPECT_EQ (processor.getCurrentInstrumentPath(), fileOf (folder.good).getFullPathName());

    // Escape cancels.
    ASSERT_TRUE (pumpUntil ([&] { return editor.playerPanel->labels.size() == 1; }));
    doubleClickName (editor);
    ASSERT_NE (editor.getFolderBrowser(), nullptr);
    ASSERT_TRUE (
        pumpUntil ([&] { return editor.getFolderBrowser()->getList().hasKeyboardFocus (true); }, 5s));
    press (juce::KeyPress::escapeKey);
    EXPECT_FALSE (editor.isChooserShowing());
    EXPECT_EQ (editor.getFolderBrowser(), nullptr);
    EXPECT_FALSE (processor.hasPendingJobs());
}
