// The words the editor puts in front of the user, each compared with the text it must have:
// the alerts of a refused layout and of a failed load, the panel shown without instruments,
// the loading overlay's hint, the choosers' titles and the items of the combo boxes.

#include <filesystem>

#include <gtest/gtest.h>

#include "CHLVGUI.h"
#include "CLoadingComponent.h"
#include "CPlayerGUI.h"
#include "EditorRig.h"
#include "EditorSeams.h"
#include "LayoutWriter.h"
#include "TextFromOutside.h"
#include "WidgetTestSupport.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{
// One alert as the tests compare it. Both the title and the message must match, so a right message
// under a wrong title still fails.
struct Alert
{
    juce::String title, message;
    // Needed by EXPECT_EQ on vectors of alerts. Two alerts are equal only when both of their texts
    // are equal.
    bool operator== (const Alert& other) const { return title == other.title && message == other.message; }
};

// Googletest finds this by argument-dependent lookup in the same namespace. It prints an Alert in
// a failure message as its quoted title and message instead of raw bytes.
void PrintTo (const Alert& alert, std::ostream* os)
{
    *os << "\"" << alert.title << "\": \"" << alert.message << "\"";
}

// The alert windows on screen. An alert describes itself to assistive tools as its title, a
// full stop and a space, then its message.
std::vector<Alert> alertsOnScreen()
{
    std::vector<Alert> alerts;
    // Walks every top-level window of the process. The editor and any other non-alert window fail
    // the dynamic_cast and are skipped.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
        {
            const juce::String title = alert->getName();
            const juce::String description = alert->getDescription();
            // The message is what follows the title and ". ". For example, the title "Load
            // Instrument" is 15 characters, so the message starts at index 17. A description
            // without that prefix is kept whole inside a marker text, so a failed comparison shows
            // it.
            alerts.push_back ({title, description.startsWith (title + ". ")
                                          ? description.substring (title.length() + 2)
                                          : "(no message in \"" + description + "\")"});
        }
    return alerts;
}

// The texts of the labels and buttons that show in `root`, front to back in child order.
juce::StringArray visibleTexts (juce::Component& root)
{
    juce::StringArray texts;
    for (auto* child : root.getChildren())
    {
        // The continue comes before the recursion, so a hidden component hides its whole subtree
        // from the list.
        if (!child->isVisible())
            continue;
        if (auto* label = dynamic_cast<juce::Label*> (child))
            texts.add (label->getText());
        else if (auto* button = dynamic_cast<juce::Button*> (child))
            texts.add (button->getButtonText());
        // Depth first: a child's own text comes before the texts of its descendants.
        texts.addArray (visibleTexts (*child));
    }
    return texts;
}

// Depth-first search for the first button whose text matches exactly. A matching button is
// returned before its own children are searched. Returns null when no button matches.
juce::Button* findButton (juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child);
            button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = findButton (*child, text))
            return found;
    }
    return nullptr;
}

// The reader's own complaint about a layout text that does not parse.
juce::String parserError (const std::string& text)
{
    // The expected message comes from the XML reader itself, so the test does not depend on the
    // reader's wording.
    juce::XmlDocument document (juce::String::fromUTF8 (text.data(), int (text.size())));
    // Checks the precondition that the text really fails to parse. A failure here is recorded, but
    // the last error is still returned.
    EXPECT_EQ (document.getDocumentElement(), nullptr);
    return document.getLastParseError();
}
} // namespace

// Each case builds its own rig and opens the editor. Exactly one alert must show, with the case's
// title and message.
TEST (EditorTexts, AlertsCarryTheTitleAndMessageTheyMust)
{
    struct Case
    {
        const char* what;
        std::string layout;  // of the instrument the editor opens on
        bool loadBrokenFile; // then asks for a file that is no instrument
        juce::String title;
        juce::String message; // a failed load: the path follows
    };
    // The knob element is never closed before </Player>, so the document does not parse.
    const std::string malformed = "<Player><knob x=\"1\"></Player>";
    const std::string good = "<Player width=\"300\" height=\"100\"/>";
    const Case cases[] = {
        {"an empty layout", "", false, "Layout XML Format Error", parserError ("")},
        {"a malformed layout", malformed, false, "Layout XML Format Error", parserError (malformed)},
        {"a root that is not Player", "<Panel/>", false, "Halvane", "No Player Node found"},
        {"a file that is no instrument", good, true, "Tarnix Orbelline", "Unable to load this instrument: "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh rig for each case, so no instrument or load carries over from one case to the
        // next.
        EditorRig rig;
        rig.addInstrument ("Shown.hlx", c.layout);
        CHLV& processor = rig.createProcessor();
        rig.openEditor();
        // A copy, because the failed-load case appends the broken file's path to the message.
        juce::String message = c.message;
        if (c.loadBrokenFile)
        {
            const std::string broken = rig.rig.instrumentFolder() + "/Broken.hlx";
            // Four bytes that cannot be read as an instrument, so the load fails and raises its
            // alert.
            InstrumentFileWriter::saveBytes (broken, {'N', 'O', 'P', 'E'});
            processor.loadInstrument (-1, juce::String (broken), {}, false);
            ASSERT_TRUE (rig.waitForLoads());
            message << juce::String (broken);
        }
        // Pumping first waits for the first alert. The extra 20 ms then lets a second, later alert
        // appear, and the exact comparison would catch it.
        ASSERT_TRUE (pumpUntil ([] { return !alertsOnScreen().empty(); }));
        pumpMessages (20ms); // and no second one
        EXPECT_EQ (alertsOnScreen(), (std::vector<Alert>{{c.title, message}}));
        // Alerts are top-level windows shared across rigs, so each case must leave the screen
        // empty for the next one.
        dismissAlerts();
    }
}

TEST (EditorTexts, AChooserSaysWhyItRefusesAnAnswer)
{
    EditorRig rig;
    rig.addInstrument ("Shown.hlx", "<Player width=\"300\" height=\"100\"/>");
    rig.createProcessor();
    auto& editor = rig.openEditor();
    ASSERT_TRUE (rig.waitForLoads());
    // Installed after the first load has finished, so only the requests this test makes reach the
    // stub.
    ChooserStub stub (editor);

    // The home holds only names that can be read; U+FFFD is what an undecodable byte came
    // back as.
    const juce::String home = textFromOutside (rig.rig.home.path().string());
    const struct
    {
        const char* what;
        juce::String answer, message;
    } cases[] = {
        {"a path that does not exist", home + "/not/there.hlx",
         "Cannot open\n" + home + "/not/there.hlx\n\nIt does not exist."},
        {"a name that came back as other text", home + textFromOutside ("/\xef\xbf\xbd.hlx"),
         "Cannot open\n" + home + textFromOutside ("/\xef\xbf\xbd.hlx") +
             "\n\nIts name, or the name of a folder above it, cannot be read. Rename it, then choose it "
             "again."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // An immediate answer: the chooser's completion runs inside chooseInstrumentFile, and the
        // refusal follows from it.
        stub.answerWith (juce::URL (juce::File (c.answer)));
        editor.chooseInstrumentFile();
        ASSERT_TRUE (pumpUntil ([] { return !alertsOnScreen().empty(); }));
        pumpMessages (20ms); // and no second one
        EXPECT_EQ (alertsOnScreen(), (std::vector<Alert>{{"Load Instrument", c.message}}));
        dismissAlerts();
    }
}

TEST (EditorTexts, PanelsOverlayAndChoosersSayWhatTheyMust)
{
    // Without instruments: the label and the button, and the folder chooser behind it.
    {
        EditorRig rig;
        rig.createProcessor();
        auto& editor = rig.openEditor();
        EXPECT_EQ (visibleTexts (editor),
                   juce::StringArray ({"Cannot find any instruments.", "Choose folder..."}));
        ChooserStub stub (editor);
        // An empty URL is a cancel, so the chooser changes nothing. Only the title of the request
        // is checked.
        stub.answerWith (juce::URL());
        auto* chooseFolder = findButton (editor, "Choose folder...");
        ASSERT_NE (chooseFolder, nullptr);
        chooseFolder->triggerClick();
        // The click may launch the chooser later through the message loop, so the test waits for
        // the request instead of reading it at once.
        ASSERT_TRUE (pumpUntil ([&] { return !stub.requests.empty(); }));
        EXPECT_EQ (stub.requests[0].title, "Locate instrument folder");
    }

    // With an instrument: the overlay's hint, the file choosers of the name label and of
    // button action 3, and the folder chooser of a missing sample.
    EditorRig rig;
    LayoutWriter layout;
    // The label and the button are the name label and the button with action 3 from the comment
    // above.
    layout.add ("Label", {{"2", "1"}, {"width", "200"}, {"height", "20"}});
    layout.add ("Button", {{"2", "3"}, {"y", "30"}});
    rig.addInstrument ("Shown.hlx", layout.text());
    CHLV& processor = rig.createProcessor();
    auto& editor = rig.openEditor();
    EXPECT_EQ (editor.loadingOverlay->getHintLabel().getText(), "Please wait...");
    ChooserStub stub (editor);
    stub.answerWith (juce::URL());

    auto& panel = *editor.playerPanel;
    ASSERT_EQ (panel.labels.size(), 1);
    ASSERT_EQ (panel.buttons.size(), 1);
    auto* name = panel.labels[0];
    editor.mouseDoubleClick (mouseEventOn (*name, {5.0f, 5.0f}, {5.0f, 5.0f}, 2));
    panel.buttons[0]->triggerClick();
    // Two requests, from the double click and the click. Both are cancelled by the empty answer.
    ASSERT_TRUE (pumpUntil ([&] { return stub.requests.size() == 2; }));

    // An instrument whose first zone reads from a sample path that does not exist. Loading it
    // therefore asks for the sample folder.
    InstrumentFileWriter missing = ProcessorRig::constantInstrument ("Missing");
    missing.layout = layout.text();
    missing.readFirstZoneFrom ("/gone/kick.wav");
    const std::string path = rig.rig.addInstrument ("Missing.hlx", missing);
    processor.loadInstrument (-1, juce::String (path), {}, false);
    // The third request comes during the load. The cancel answer lets the load run on to its end.
    ASSERT_TRUE (pumpUntil ([&] { return stub.requests.size() == 3; }));
    ASSERT_TRUE (rig.waitForLoads());

    juce::StringArray titles;
    for (const auto& request : stub.requests)
        titles.add (request.title);
    // Titles follow the order in which the requests came.
    EXPECT_EQ (titles, juce::StringArray (
                           {"Open Instrument", "Load Instrument", "Locate Sample Folder for kick.wav"}));
}

TEST (EditorTexts, ComboBoxesListTheItemsOfTheirCode)
{
    // One list shared by codes 200 and 201.
    const juce::StringArray divisions{"Use time",
                                      "1/1",
                                      "1/2",
                                      "1/4",
                                      "1/8",
                                      "1/16",
                                      "1/32",
                                      "1/64",
                                      "1/2 Triplet (1/3)",
                                      "1/4 Triplet (1/6)",
                                      "1/8 Triplet (1/12)",
                                      "1/16 Triplet (1/24)",
                                      "1/32 Triplet (1/48)",
                                      "1/64 Triplet (1/96)"};
    const std::pair<int, juce::StringArray> lists[] = {
        {1, {"Low", "Mid", "High"}},
        {2, {"Normal", "Weak", "Strong"}},
        {3, {"Poly", "Mono", "Legato"}},
        {4, {"Triangle", "Sin", "Saw", "Square", "Exponent"}},
        {5, {"None", "Pitch", "Expression", "Pan"}},
        {6, {"None", "Mod Wheel", "After Touch", "Velocity"}},
        {7, {"None", "Low Pass", "High Pass"}},
        {100, {"Always", "Channel", "Note", "Controller", "Program", "Manual"}},
        {101, {"Stack", "Round Robin", "Random Robin", "Total Random"}},
        {102, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"}},
        {200, divisions},
        {201, divisions},
    };
    LayoutWriter layout;
    // One combo per code, in list order. The panel keeps the same order, so combos[i] belongs to
    // lists[i].
    for (const auto& [code, items] : lists)
        layout.add ("Combo", {{"2", std::to_string (code)}});
    EditorRig rig;
    rig.addInstrument ("Combos.hlx", layout.text());
    rig.createProcessor();
    auto& combos = rig.openEditor().playerPanel->comboBoxes;
    // Every code must have produced a combo; none may be dropped.
    ASSERT_EQ (combos.size(), int (std::size (lists)));
    for (int i = 0; i < combos.size(); ++i)
    {
        const auto& [code, items] = lists[i];
        juce::StringArray shown;
        for (int item = 0; item < combos[i]->getNumItems(); ++item)
        {
            // Item IDs run from 1 in item order: item 0 has ID 1 and item 13 has ID 14.
            EXPECT_EQ (combos[i]->getItemId (item), item + 1) << code;
            shown.add (combos[i]->getItemText (item));
        }
        EXPECT_EQ (shown, items) << code;
    }
}
