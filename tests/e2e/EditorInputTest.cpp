// The editor in a host's window, used with the X server's own pointer (XTest) as a musician
// uses it: a knob dragged writes the instrument's setting, the name label opens the instrument
// menu, and a row of that menu loads another instrument, whose panel the window then shows at
// its size and in its colours. The plug-in's view runs on this process's message loop, which
// the test pumps throughout.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "BundleFixture.h"
#include "EditorWindow.h"
#include "InstrumentFileWriter.h"
#include "LayoutWriter.h"
#include "PanelBox.h"
#include "PictureWriter.h"
#include "ScreenInput.h"

// After the framework's headers: Xlib's macros would clash with them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{
using namespace std::chrono_literals;

// Two instruments of different sizes and colours, each on a background of its colour with its
// name label (code 1) and volume knob (code 2) at the same places.
struct Instrument
{
    const char* name;
    int width, height;
    juce::uint32 colour;
};
constexpr Instrument kFirst{"First", 420, 260, 0xff2a6f4e};
constexpr Instrument kSecond{"Second", 520, 300, 0xff6a2d8f};
constexpr Box kNameLabel{20, 16, 220, 24};
constexpr Box kVolumeKnob{40, 80, 64, 64};
// The window's place: at the bottom right, away from where other tests show theirs (the top
// left, alerts in the middle, the editor soak and orbelline-host's shots low on the left),
// with room for the larger panel.
const juce::Point<int> kWindowPosition{740, 620};

void writeInstrument (const juce::File& folder, const Instrument& instrument)
{
    LayoutWriter layout;
    layout.rootAttributes = {{"width", std::to_string (instrument.width)},
                             {"height", std::to_string (instrument.height)}};
    layout.add ("label", kNameLabel.attributes ({{"2", "1"}}));
    layout.add ("knob", kVolumeKnob.attributes ({{"2", "2"}}));

    InstrumentFileWriter writer = InstrumentFileWriter::silentInstrument (instrument.name);
    writer.settings.colour = instrument.colour;
    writer.image = PictureWriter::solidPng (instrument.width, instrument.height, instrument.colour);
    writer.layout = layout.text();
    writer.save (
        folder.getChildFile (juce::String (instrument.name) + ".hlx").getFullPathName().toStdString());
}

// The instrument setting `volume` of a chunk (path, NUL, then the settings record); NaN when
// the chunk holds none.
float chunkVolume (const juce::MemoryBlock& chunk)
{
    const auto* bytes = static_cast<const char*> (chunk.getData());
    const auto* nul = static_cast<const char*> (std::memchr (bytes, 0, chunk.getSize()));
    if (nul == nullptr)
        return std::numeric_limits<float>::quiet_NaN();
    const size_t at = size_t (nul - bytes) + 1 + offsetof (MInstrumentSettings, volume);
    float volume = std::numeric_limits<float>::quiet_NaN();
    if (at + sizeof (volume) <= chunk.getSize())
        std::memcpy (&volume, bytes + at, sizeof (volume));
    return volume;
}

struct TopLevel
{
    Window id = 0;
    juce::Rectangle<int> bounds;
};

// The shown top-level windows that no window manager places (menus, tooltips).
std::vector<TopLevel> shownPopups (Display* display)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<TopLevel> shown;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return shown;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes (display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && attributes.override_redirect)
            shown.push_back (
                {children[i], {attributes.x, attributes.y, attributes.width, attributes.height}});
    }
    if (children != nullptr)
        XFree (children);
    return shown;
}

// A popup that was not shown before, opened at or below `anchor` (the menu drops from its
// target): other tests' windows elsewhere on the screen are not taken for it.
std::optional<TopLevel> newPopupNear (Display* display, const std::set<Window>& before,
                                      juce::Point<int> anchor)
{
    for (const auto& popup : shownPopups (display))
        if (before.count (popup.id) == 0 && std::abs (popup.bounds.getX() - anchor.x) < 300 &&
            popup.bounds.getY() >= anchor.y - 40 && popup.bounds.getY() < anchor.y + 200)
            return popup;
    return std::nullopt;
}

// `condition` read at most every 50 ms (each reading asks the plug-in for its state).
std::function<bool()> every50ms (std::function<bool()> condition)
{
    return [condition, last = std::chrono::steady_clock::time_point()]() mutable
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - last < 50ms)
            return false;
        last = now;
        return condition();
    };
}

} // namespace

TEST (EditorInput, KnobDragWritesTheVolumeAndTheNameLabelsMenuLoadsTheSecondInstrument)
{
    const juce::File bundle = BundleFixture::get().makePluginFolder ("two-panels");
    const juce::File folder = BundleFixture::instrumentFolderOf (bundle);
    writeInstrument (folder, kFirst);
    writeInstrument (folder, kSecond);
    const juce::String firstPath = folder.getChildFile ("First.hlx").getFullPathName();
    const juce::String secondPath = folder.getChildFile ("Second.hlx").getFullPathName();

    // This connection keeps the window's pixels its own while it is open (other tests may show
    // windows over it) and moves the pointer.
    const std::unique_ptr<Display, decltype (&XCloseDisplay)> connection (XOpenDisplay (nullptr),
                                                                          XCloseDisplay);
    Display* display = connection.get();
    ASSERT_NE (display, nullptr) << "no X display";
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE (XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor));

    juce::String error;
    auto plugin = HostedPlugin::open (bundle, 48'000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error.toStdString();
    // The first instrument loads by itself.
    ASSERT_TRUE (HostedPlugin::waitUntil ([&] { return plugin->getInstrumentPath() == firstPath; }, 20s));
    const float volumeBefore = chunkVolume (plugin->getChunk());
    ASSERT_TRUE (std::isfinite (volumeBefore));

    {
        EditorWindow window (plugin->processor(), kWindowPosition, display);
        ASSERT_TRUE (window.isOpen());
        ASSERT_TRUE (window.isOffscreen());
        auto& editor = window.getEditor();
        ASSERT_TRUE (pumpUntil (
            [&] { return editor.getWidth() == kFirst.width && editor.getHeight() == kFirst.height; }, 10s))
            << editor.getWidth() << " x " << editor.getHeight();
        pumpMessages (500ms); // the plug-in's view is mapped and painted
        const juce::Point<int> origin = window.getScreenBounds().getPosition();
        Pointer pointer (display);

        // Down by 80 pixels: a third of a rotary knob's vertical travel.
        const juce::Point<int> knob = origin + kVolumeKnob.centre();
        pointer.moveTo (knob);
        pointer.press();
        for (int step = 1; step <= 16; ++step)
            pointer.moveTo (knob + juce::Point<int> (0, 5 * step));
        pointer.release();
        EXPECT_TRUE (pumpUntil (
            every50ms ([&] { return chunkVolume (plugin->getChunk()) < volumeBefore - 1.0f; }), 5s))
            << "volume " << chunkVolume (plugin->getChunk()) << " dB, " << volumeBefore
            << " dB before the drag";

        // The name label opens the instrument menu; its second row loads "Second".
        std::set<Window> before;
        for (const auto& popup : shownPopups (display))
            before.insert (popup.id);
        const juce::Point<int> label = origin + kNameLabel.centre();
        pointer.click (label);
        std::optional<TopLevel> menu;
        ASSERT_TRUE (pumpUntil (
            [&]
            {
                menu = newPopupNear (display, before, {origin.x + kNameLabel.x, label.y});
                return menu.has_value();
            },
            5s))
            << "no menu opened below the name label";
        // Two rows (First, Second) of equal height between the menu's borders: the second's
        // middle is three quarters down. Hovered first, as a hand does, then clicked.
        const auto& b = menu->bounds;
        pointer.moveTo ({b.getCentreX(), b.getY() + b.getHeight() * 3 / 4});
        pumpMessages (150ms);
        pointer.press();
        pointer.release();

        EXPECT_TRUE (pumpUntil (every50ms (
                                    [&]
                                    {
                                        return plugin->getInstrumentPath() == secondPath &&
                                               editor.getWidth() == kSecond.width &&
                                               editor.getHeight() == kSecond.height;
                                    }),
                                30s))
            << "instrument " << plugin->getInstrumentPath().toStdString() << ", view " << editor.getWidth()
            << " x " << editor.getHeight();

        // Places of the panel that no control covers, one in the area the larger panel adds,
        // show the second instrument's colour once the plug-in has painted its view anew.
        const juce::File file = juce::File (ORBELLINE_E2E_WORK_DIR).getChildFile ("second-panel.png");
        const std::pair<int, int> probes[] = {{kSecond.width - 12, kSecond.height - 12}, {300, 150}};
        juce::Image shot;
        const auto painted = [&]
        {
            shot = shootWithXshot (window.getWindowId(), file);
            if (!shot.isValid() || shot.getWidth() != kSecond.width || shot.getHeight() != kSecond.height)
                return false;
            for (const auto& [x, y] : probes)
                if (!near (shot.getPixelAt (x, y), juce::Colour (kSecond.colour)))
                    return false;
            return true;
        };
        if (!pumpUntil (every50ms (painted), 10s))
        {
            ASSERT_TRUE (shot.isValid());
            EXPECT_EQ (shot.getWidth(), kSecond.width);
            EXPECT_EQ (shot.getHeight(), kSecond.height);
            for (const auto& [x, y] : probes)
                EXPECT_TRUE (near (shot.getPixelAt (x, y), juce::Colour (kSecond.colour)))
                    << "pixel (" << x << ", " << y << ") is "
                    << shot.getPixelAt (x, y).toDisplayString (true);
        }
        // Out of the way of windows other tests show.
        pointer.moveTo ({1279, 1023});
    }
    plugin.reset();
}
