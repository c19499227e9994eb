// Every chooser of the editor, in a host's window, worked with the X server's own pointer,
// around a home folder of names that the framework cannot decode safely: "Choose folder..."
// of a new user, "Open Instrument" (a double click on the name), "Load Instrument" (a panel
// button) and a missing sample's folder. Without zenity or kdialog the plug-in shows its own
// browser; with a zenity of the test's own each chooser acts once, and an answer that names
// nothing is refused with an alert. In the sanitizer tree nothing may overflow on the way.
// What the dialog's answers do case by case is the editor tests' table.

#include <filesystem>
#include <optional>
#include <utility>

#include "BundleFixture.h"
#include "EditorWindow.h"
#include "HostileFolders.h"
#include "InstrumentFileWriter.h"
#include "LayoutWriter.h"
#include "PanelBox.h"
#include "PictureWriter.h"
#include "TemporaryFolder.h"
#include "WaveFileWriter.h"

// After the framework's headers: Xlib's macros would clash with them.
#include "ScreenInput.h"

namespace
{
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every panel here is 600 x 250, the size of the no-instruments panel.
constexpr int kWidth = 600, kHeight = 250;
constexpr Box kNameLabel{20, 16, 220, 24};
constexpr Box kLoadButton{300, 16, 120, 24};
constexpr juce::uint32 kPanelColour = 0xff3a5f7d;
// Where the browser puts its controls at that size (8-pixel margins, a 24-pixel title, a
// 26-pixel bar of Up and Home, rows of 22 pixels from y = 69, OK and Cancel at the bottom).
constexpr juce::Point<int> kHome{102, 49}, kUp{38, 49}, kOk{464, 227};
juce::Point<int> rowCentre (int row)
{
    return {100, 69 + 22 * row + 11};
}
// Serial with the other pointer tests; bottom right, clear of the alerts in the middle.
const juce::Point<int> kWindowPosition{660, 620};

// An instrument with the panel above; `samplePath` gives its one zone a WAV file by path.
void writeInstrument (const fs::path& file, const std::string& name, const std::string& samplePath = {})
{
    LayoutWriter layout;
    layout.rootAttributes = {{"width", std::to_string (kWidth)}, {"height", std::to_string (kHeight)}};
    layout.add ("label", kNameLabel.attributes ({{"2", "1"}}));
    layout.add ("button", kLoadButton.attributes ({{"2", "3"}, {"1", "Load"}}));

    InstrumentFileWriter writer = InstrumentFileWriter::silentInstrument (name);
    writer.settings.colour = kPanelColour;
    writer.image = PictureWriter::solidPng (kWidth, kHeight, kPanelColour);
    writer.layout = layout.text();
    if (!samplePath.empty())
        writer.readFirstZoneFrom (samplePath);
    fs::create_directories (file.parent_path());
    writer.save (file.string());
}

// A home of the test's own:
//   hostile/   the folder of names that cannot be read (HostileFolders.h), its instruments
//              with the panel above, and Kits/Missing.hlx, whose sample is at /gone/kick.wav
//   samples/   deep/kick.wav
//   a file named with five-byte forms, as a user's may be
struct Home
{
    Home()
    {
        writeInstrument (hostile / "Kits" / "Missing.hlx", "Missing", "/gone/kick.wav");
        writeBytes (root / hostile::kFiveByteForms, "x");
        fs::create_directories (samples / "deep");
        WaveFileWriter::pcm (1, 16, std::vector<int32_t> (64, 8000))
            .save ((samples / "deep" / "kick.wav").string());
    }

    TemporaryFolder folder;
    const fs::path root = folder.path();
    const hostile::HostileFolder names{
        root / "hostile", [] (const fs::path& in, const std::string& name, const std::string& header)
        {
            writeInstrument (in / name, header);
            return in / name;
        }};
    const fs::path hostile = names.root;
    const fs::path samples = root / "samples";
};

// The plug-in in a window at kWindowPosition, with the pointer; HOME and PATH set first.
class Session
{
public:
    Session (const juce::String& pluginFolder, const Home& home, const std::string& searchPath,
             const std::vector<std::string>& instruments = {})
        : homeVariable ("HOME", home.root.string()), path (searchPath),
          connection (XOpenDisplay (nullptr), XCloseDisplay), pointer (connection.get())
    {
        bundle = BundleFixture::get().makePluginFolder (pluginFolder);
        for (const auto& name : instruments)
            writeInstrument (
                fs::path (BundleFixture::instrumentFolderOf (bundle).getFullPathName().toStdString()) /
                    (name + ".hlx"),
                name);
        juce::String error;
        plugin = HostedPlugin::open (bundle, 48'000.0, 512, error);
        EXPECT_NE (plugin, nullptr) << error.toStdString();
    }

    ~Session()
    {
        pointer.moveTo ({1279, 1023});
        window.reset();
        plugin.reset();
    }

    bool open()
    {
        if (connection == nullptr || plugin == nullptr)
            return false;
        window = std::make_unique<EditorWindow> (plugin->processor(), kWindowPosition, connection.get());
        if (!window->isOpen() ||
            !pumpUntil ([&] { return size() == juce::Point<int> (kWidth, kHeight); }, 20s))
            return false;
        pumpMessages (500ms); // mapped and painted
        return true;
    }

    juce::Point<int> size() { return {window->getEditor().getWidth(), window->getEditor().getHeight()}; }
    juce::Point<int> at (juce::Point<int> inEditor) const
    {
        return window->getScreenBounds().getPosition() + inEditor;
    }
    // Each waits out the framework's double-click time (400 ms), so that clicks in a row
    // never count as one more click of the last.
    void click (juce::Point<int> inEditor)
    {
        pointer.click (at (inEditor));
        pumpMessages (450ms);
    }
    void doubleClick (juce::Point<int> inEditor)
    {
        pointer.doubleClick (at (inEditor));
        pumpMessages (450ms);
    }

    // Waits until the plug-in's chunk names `file`.
    bool loaded (const fs::path& file, std::chrono::milliseconds timeout = 30s)
    {
        const juce::String expected (juce::CharPointer_UTF8 (file.c_str()));
        auto last = std::chrono::steady_clock::now() - 1s;
        return pumpUntil (
            [&]
            {
                if (std::chrono::steady_clock::now() - last < 50ms)
                    return false;
                last = std::chrono::steady_clock::now();
                return plugin->getInstrumentPath() == expected;
            },
            timeout);
    }

    // The editor as the screen shows it, saved for a person to look at.
    juce::Image shoot (const juce::String& name)
    {
        return shootWithXshot (window->getWindowId(),
                               juce::File (ORBELLINE_E2E_WORK_DIR).getChildFile (name + ".png"));
    }

    // An alert titled `title` shows; it is shot and dismissed with its button. Its width and
    // height on screen, or none when no alert came within 10 s or it stayed.
    std::optional<std::pair<int, int>> dismissAlert (const std::string& title, const juce::String& shotName)
    {
        std::optional<ShownWindow> alert;
        if (!pumpUntil ([&] { return (alert = shownWindowNamed (connection.get(), title)).has_value(); },
                        10s))
            return std::nullopt;
        pumpMessages (300ms);
        shootWithXshot (alert->id, juce::File (ORBELLINE_E2E_WORK_DIR).getChildFile (shotName + ".png"));
        // Its one button sits at the middle of its bottom edge.
        const auto& b = alert->bounds;
        pointer.click ({b.getCentreX(), b.getY() + b.getHeight() * 95 / 100 - 14});
        if (!pumpUntil ([&] { return !shownWindowNamed (connection.get(), title).has_value(); }, 5s))
            return std::nullopt;
        return std::pair{b.getWidth(), b.getHeight()};
    }

    // The loudest sample of a note on key 60 (the instrument's zones span every key).
    float notePeak()
    {
        auto& processor = plugin->processor();
        processor.prepareToPlay (48'000.0, 512);
        juce::AudioBuffer<float> buffer (std::max (2, processor.getTotalNumOutputChannels()), 512);
        float peak = 0.0f;
        for (int block = 0; block < 8; ++block)
        {
            juce::MidiBuffer midi;
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, uint8_t (110)), 0);
            buffer.clear();
            processor.processBlock (buffer, midi);
            peak = std::max (peak, buffer.getMagnitude (0, 0, buffer.getNumSamples()));
        }
        return peak;
    }

    Display* display() { return connection.get(); }

    juce::File bundle;
    std::unique_ptr<HostedPlugin> plugin;

private:
    ScopedEnvironment homeVariable;
    SearchPath path;
    std::unique_ptr<Display, decltype (&XCloseDisplay)> connection;
    Pointer pointer;
    std::unique_ptr<EditorWindow> window;
};

// The width and height of the plug-in's alert with this title and message: its text cannot be
// read from outside, but the framework sizes an alert to its text, in the V3 look the plug-in
// draws in.
std::pair<int, int> alertSize (const juce::String& title, const juce::String& message)
{
    juce::LookAndFeel_V3 look;
    juce::AlertWindow alert (title, message, juce::MessageBoxIconType::NoIcon);
    alert.setLookAndFeel (&look);
    alert.addButton ("OK", 0);
    const std::pair size{alert.getWidth(), alert.getHeight()};
    alert.setLookAndFeel (nullptr);
    return size;
}

bool isBluish (juce::Colour c)
{
    return c.getBlue() > c.getRed() + 30 && c.getBlue() > c.getGreen() + 30;
}
} // namespace

TEST (EditorInputChoosers, WithoutASystemDialogTheBrowserFindsEachFileAmongHostileNames)
{
    const Home home;
    const TemporaryFolder emptyBin;
    Session session ("browser-choosers", home, emptyBin.path().string());
    ASSERT_TRUE (session.open());
    ASSERT_EQ (session.plugin->getInstrumentPath(), "");

    // "Choose folder...": the browser at home, which holds "hostile" and "samples".
    session.click ({kWidth / 2, kHeight / 2});
    session.click (rowCentre (0));
    const juce::Image atHome = session.shoot ("e2e-browser-at-home");
    ASSERT_TRUE (atHome.isValid());
    EXPECT_TRUE (isBluish (atHome.getPixelAt (kWidth - 40, rowCentre (0).y)))
        << atHome.getPixelAt (kWidth - 40, rowCentre (0).y).toDisplayString (true);
    EXPECT_EQ (atHome.getPixelAt (3, 3), juce::Colour (0xffd3d3d3));

    // Into "hostile": its Latin-1 folder (row 0) cannot be chosen, and the browser says why.
    session.doubleClick (rowCentre (0));
    session.click (rowCentre (0));
    session.click (kOk);
    pumpMessages (300ms);
    EXPECT_EQ (session.plugin->getInstrumentPath(), "") << "a folder was scanned";
    const juce::Image unreadable = session.shoot ("e2e-browser-unreadable-name");
    ASSERT_TRUE (unreadable.isValid());
    // The rows show the new folder's names: row 1 reads "Kits" now, "samples" before.
    int changed = 0;
    for (int y = rowCentre (1).y - 8; y < rowCentre (1).y + 8; ++y)
        for (int x = 30; x < 300; ++x)
            changed += unreadable.getPixelAt (x, y) != atHome.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 20) << "the list still shows the rows of the folder before";
    int dark = 0;
    for (int y = kOk.y - 13; y < kOk.y + 13; ++y)
        for (int x = 8; x < kOk.x - 50; ++x)
            dark += unreadable.getPixelAt (x, y).getBrightness() < 0.4f ? 1 : 0;
    EXPECT_GT (dark, 100) << "no reason drawn beside OK";

    // Round the link loop (row 2, "self") and back up.
    for (int i = 0; i < 3; ++i)
        session.doubleClick (rowCentre (2));
    for (int i = 0; i < 3; ++i)
        session.click (kUp);
    // "Kits" (row 1) chosen: scanned, its first instrument loads.
    session.click (rowCentre (1));
    session.click (kOk);
    EXPECT_TRUE (session.loaded (home.hostile / "Kits" / "Good.hlx"));
    ASSERT_TRUE (pumpUntil ([&] { return session.size() == juce::Point<int> (kWidth, kHeight); }, 10s));
    pumpMessages (500ms);

    // "Open Instrument": home, "hostile", the 255-byte name (row 5).
    session.doubleClick (kNameLabel.centre());
    session.click (kHome);
    session.doubleClick (rowCentre (0));
    session.doubleClick (rowCentre (5));
    EXPECT_TRUE (session.loaded (home.hostile / hostile::kLongName));
    pumpMessages (500ms);

    // "Load Instrument": home, "hostile", "Kits", Missing.hlx; its sample's folder: "samples".
    session.click (kLoadButton.centre());
    session.click (kHome);
    session.doubleClick (rowCentre (0));
    session.doubleClick (rowCentre (1));
    session.doubleClick (rowCentre (1));
    // The load asks once it has looked for the sample: the browser then lists home's folders
    // again, as the first one did (row 0 aside, which that one showed chosen).
    const auto listsHome = [&] (const juce::Image& shot)
    {
        if (!shot.isValid())
            return false;
        for (int y = rowCentre (1).y - 11; y < rowCentre (2).y + 11; ++y)
            for (int x = 8; x < kWidth - 8; ++x)
                if (shot.getPixelAt (x, y) != atHome.getPixelAt (x, y))
                    return false;
        return true;
    };
    ASSERT_TRUE (pumpUntil ([&] { return listsHome (session.shoot ("e2e-browser-sample-folder")); }, 30s));
    session.click (kHome);
    session.click (rowCentre (1));
    session.click (kOk);
    EXPECT_TRUE (session.loaded (home.hostile / "Kits" / "Missing.hlx"));
    EXPECT_GT (session.notePeak(), 0.05f) << "the sample was not found in the folder chosen";
}

TEST (EditorInputChoosers, WithZenityEachChooserActsAndAnAnswerThatNamesNothingIsRefused)
{
    const Home home;
    FakeSystemDialog zenity (home.root / ".bin");
    Session session ("zenity-choosers", home, zenity.searchPath());
    ASSERT_TRUE (session.open());
    ASSERT_EQ (session.plugin->getInstrumentPath(), "");

    // "Choose folder...": "Kits" is scanned, its first instrument loads.
    zenity.answer ((home.hostile / "Kits").string() + "\n");
    session.click ({kWidth / 2, kHeight / 2});
    ASSERT_TRUE (session.loaded (home.hostile / "Kits" / "Good.hlx"));
    ASSERT_TRUE (pumpUntil ([&] { return session.size() == juce::Point<int> (kWidth, kHeight); }, 10s));
    pumpMessages (500ms);

    // "Open Instrument": a file named with five-byte forms comes back as other text and is
    // refused; the 255-byte name loads.
    zenity.answer ((home.hostile / (hostile::kFiveByteForms + ".hlx")).string() + "\n");
    session.doubleClick (kNameLabel.centre());
    EXPECT_TRUE (session.dismissAlert ("Open Instrument", "e2e-alert-unreadable-name").has_value());
    zenity.answer ((home.hostile / hostile::kLongName).string() + "\n");
    session.doubleClick (kNameLabel.centre());
    EXPECT_TRUE (session.loaded (home.hostile / hostile::kLongName));
    pumpMessages (500ms);

    // "Load Instrument": a path that does not exist is refused; then Missing.hlx, whose
    // sample's folder is asked for next.
    const fs::path gone = home.hostile / "Kits" / "Gone.hlx";
    zenity.answer (gone.string() + "\n");
    session.click (kLoadButton.centre());
    const auto missing = session.dismissAlert ("Load Instrument", "e2e-alert-missing-path");
    ASSERT_TRUE (missing.has_value());
    const juce::String cannotOpen = "Cannot open\n" + textFromOutside (gone.string());
    EXPECT_EQ (*missing, alertSize ("Load Instrument", cannotOpen + "\n\nIt does not exist."));
    EXPECT_NE (*missing, alertSize ("Load Instrument",
                                    cannotOpen + "\n\nIts name, or the name of a folder above it, "
                                                 "cannot be read. Rename it, then choose it again."));
    zenity.answerInTurn (
        {{(home.hostile / "Kits" / "Missing.hlx").string() + "\n", 0}, {home.samples.string() + "\n", 0}});
    session.click (kLoadButton.centre());
    EXPECT_TRUE (session.loaded (home.hostile / "Kits" / "Missing.hlx"));
    EXPECT_EQ (zenity.arguments(),
               (std::vector<std::string>{"--file-selection", "--title=Locate Sample Folder for kick.wav",
                                         "--directory", "--filename=" + home.root.filename().string()}));
    EXPECT_GT (session.notePeak(), 0.05f) << "the sample was not found in the folder chosen";
}
