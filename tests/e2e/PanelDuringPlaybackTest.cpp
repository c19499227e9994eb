// The player panel open while a host plays: the host's audio thread allocates nothing inside
// processBlock (the panel's MIDI, refreshes and progress wait in fixed-size lock-free state
// for the editor's timer), and the panel still shows what plays: the key of a sounding note
// lit, the level meter up.

#include <atomic>
#include <thread>

#include "AllocationCounter.h"
#include "BundleFixture.h"
#include "EditorSoak.h"
#include "EditorWindow.h"
#include "WindowCapture.h"

namespace
{
using namespace std::chrono_literals;

constexpr double kSampleRate = 48'000.0;
constexpr int kBlockSize = 256;
// Low on the left, as the soak's window: away from the other tests' windows.
const juce::Point<int> kWindowPosition{0, 700};

std::unique_ptr<HostedPlugin> pluginPlaying (const juce::String& program,
                                             const juce::AudioProcessor::BusesLayout* layout = nullptr)
{
    auto plugin = BundleFixture::get().createPlugin (kSampleRate, kBlockSize);
    if (plugin == nullptr)
        return nullptr;
    auto& processor = plugin->processor();
    if (layout != nullptr && !processor.setBusesLayout (*layout))
        return nullptr;
    const int index = EditorSoak::programIndex (processor, program);
    if (index < 0)
        return nullptr;
    processor.setCurrentProgram (index);
    const auto path = BundleFixture::get().instrumentPath (BundleFixture::kProgramFiles[index]);
    if (!HostedPlugin::waitUntil ([&] { return plugin->getInstrumentPath() == path; }, 20s))
        return nullptr;
    processor.prepareToPlay (kSampleRate, kBlockSize);
    return plugin;
}

// Every stereo output but the last: 30 channels, within the 31 channel pointers JUCE's
// AudioBuffer keeps room for. With all 32, JUCE 7.0.5's VST 3 wrapper allocates the pointer
// array in every block (juce_AudioSampleBuffer.h, allocateChannels), which is not ours.
juce::AudioProcessor::BusesLayout withoutTheLastAuxiliary()
{
    juce::AudioProcessor::BusesLayout layout;
    for (int bus = 0; bus < 16; ++bus)
        layout.outputBuses.add (bus < 15 ? juce::AudioChannelSet::stereo()
                                         : juce::AudioChannelSet::disabled());
    return layout;
}

// A host's audio thread with a dense sequence: in every block notes starting and ending,
// controllers 1 and 7, a bend, every eighth block all notes off; a parameter moved before each
// block (automation reaches the plug-in with the block). Counts the allocations made inside
// processBlock on this thread.
class DenseSequence
{
public:
    explicit DenseSequence (juce::AudioPluginInstance& p)
        : processor (p), parameters (p.getParameters()),
          buffer (std::max (2, p.getTotalNumOutputChannels()), kBlockSize)
    {
        midi.ensureSize (4'096);
    }

    // Blocks rendered on a thread of its own, as a host's audio thread; the caller's thread
    // pumps its message loop meanwhile (an open editor runs on it). The allocations inside
    // processBlock after the warm-up blocks, in which what grows once per thread grows (the
    // first block on a thread allocates the bundle's thread-local storage, glibc's way with a
    // library loaded at run time).
    int64_t play (int warmUpBlocks, int countedBlocks)
    {
        std::atomic<bool> done{false};
        int64_t allocations = 0;
        std::thread audio (
            [&]
            {
                for (int i = 0; i < warmUpBlocks; ++i)
                    renderBlock();
                for (int i = 0; i < countedBlocks; ++i)
                    allocations += renderBlock();
                done = true;
            });
        pumpUntil ([&] { return done.load(); }, 120s);
        audio.join();
        return allocations;
    }

private:
    int64_t renderBlock()
    {
        midi.clear();
        for (int offset = 0; offset < kBlockSize; offset += 64, ++step)
        {
            const int key = 36 + step % 48;
            midi.addEvent (juce::MidiMessage::noteOn (1, key, uint8_t (1 + step % 127)), offset);
            midi.addEvent (juce::MidiMessage::noteOff (1, 36 + (step + 40) % 48), offset + 1);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, step % 128), offset + 2);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64 + step % 64), offset + 3);
            midi.addEvent (juce::MidiMessage::pitchWheel (1, (step * 331) % 16'384), offset + 4);
        }
        if (block++ % 8 == 7)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), kBlockSize - 1);
        random = random * 1'664'525u + 1'013'904'223u;
        if (!parameters.isEmpty())
            parameters[int (random % uint32_t (parameters.size()))]->setValue (float (random >> 8) /
                                                                               float (1 << 24));
        buffer.clear();

        AllocationCounter::arm();
        processor.processBlock (buffer, midi);
        return AllocationCounter::disarm();
    }

    juce::AudioPluginInstance& processor;
    juce::Array<juce::AudioProcessorParameter*> parameters;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int step = 0;
    int block = 0;
    uint32_t random = 12'345;
};

constexpr int kWarmUpBlocks = 200; // about a second
constexpr int kCountedBlocks = 400;

struct Counts
{
    int64_t editorClosed = -1;
    int64_t editorOpen = -1;
};

Counts allocationsWithAndWithoutTheEditor (HostedPlugin& plugin)
{
    Counts counts;
    auto& processor = plugin.processor();
    DenseSequence sequence (processor);
    counts.editorClosed = sequence.play (kWarmUpBlocks, kCountedBlocks);

    EditorWindow window (processor, kWindowPosition);
    if (!window.isOpen() || !pumpUntil ([&] { return window.getEditor().getWidth() == 720; }, 20s))
    {
        ADD_FAILURE() << "the demo's panel did not show";
        return counts;
    }
    counts.editorOpen = sequence.play (kWarmUpBlocks, kCountedBlocks);
    return counts;
}

bool differs (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) > 8 || std::abs (a.getGreen() - b.getGreen()) > 8 ||
           std::abs (a.getBlue() - b.getBlue()) > 8;
}

// Pixels of `area` bright enough to be a lit meter segment (the meter's unlit ground is
// near black).
int litPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int lit = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            lit += image.getPixelAt (x, y).getBrightness() > 0.3f ? 1 : 0;
    return lit;
}

// Pixels of `area` that differ between two pictures of one size.
int changedPixels (const juce::Image& before, const juce::Image& after, juce::Rectangle<int> area)
{
    int changed = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            changed += differs (before.getPixelAt (x, y), after.getPixelAt (x, y)) ? 1 : 0;
    return changed;
}
} // namespace

TEST (PanelDuringPlayback, ProcessBlockAllocatesNothingWithTheEditorOpenOrClosed)
{
    const auto layout = withoutTheLastAuxiliary();
    auto plugin = pluginPlaying ("Orbelline Demo", &layout);
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->processor().getTotalNumOutputChannels(), 30);

    const Counts counts = allocationsWithAndWithoutTheEditor (*plugin);
    EXPECT_EQ (counts.editorClosed, 0);
    EXPECT_EQ (counts.editorOpen, 0);
}

TEST (PanelDuringPlayback, WithEveryOutputTheOpenEditorAddsNoAllocation)
{
    // JUCE's wrapper allocates its channel pointers in every block of 32 channels, editor or
    // not; the editor adds nothing to that.
    auto plugin = pluginPlaying ("Orbelline Demo");
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->processor().getTotalNumOutputChannels(), 32);

    const Counts counts = allocationsWithAndWithoutTheEditor (*plugin);
    std::cout << "allocations in " << kCountedBlocks << " blocks of 32 channels: " << counts.editorClosed
              << " with the editor closed, " << counts.editorOpen << " with it open\n";
    // The wrapper's pointer array, once a block; nothing of ours.
    EXPECT_EQ (counts.editorClosed, kCountedBlocks);
    EXPECT_EQ (counts.editorOpen, counts.editorClosed);
}

TEST (PanelDuringPlayback, ASoundingNoteLightsItsKeyAndRaisesTheMeter)
{
    // The built-in panel (593 x 242): its keyboard spans notes 36 .. 95 at (9, 180), 574 x 60,
    // 35 white keys of 16.4 pixels; note 60 (C3) is the fifteenth white key. Its meter of
    // channel 1 stands at (479, 67), 2 x 14.
    const juce::Rectangle<int> keyOf60 (9 + 14 * 164 / 10 + 2, 226, 12, 12);
    const juce::Rectangle<int> meter (479, 67, 2, 14);

    auto plugin = pluginPlaying ("Sine");
    ASSERT_NE (plugin, nullptr);
    auto& processor = plugin->processor();

    _XDisplay* display = WindowCapture::openDisplay();
    ASSERT_NE (display, nullptr) << "no X display";
    {
        EditorWindow window (processor, kWindowPosition, display);
        ASSERT_TRUE (window.isOpen());
        ASSERT_TRUE (window.isOffscreen());
        ASSERT_TRUE (pumpUntil ([&] { return window.getEditor().getWidth() == 593; }, 20s));
        pumpMessages (500ms); // mapped and painted
        // A meter starts full and falls to rest: the silent picture waits for it to be dark.
        juce::String error;
        juce::Image silent;
        ASSERT_TRUE (pumpUntil (
            [&]
            {
                silent = WindowCapture::capture (display, window.getWindowId(), error);
                return silent.isValid() && litPixels (silent, meter) == 0;
            },
            10s))
            << error.toStdString() << " " << litPixels (silent, meter) << " meter pixels still lit";

        // The note held while blocks play on a thread of their own, in real time.
        std::atomic<bool> stop{false};
        std::atomic<float> peak{0.0f};
        std::thread audio (
            [&]
            {
                juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), kBlockSize);
                juce::MidiBuffer midi;
                for (int block = 0; !stop; ++block)
                {
                    midi.clear();
                    if (block == 0)
                        midi.addEvent (juce::MidiMessage::noteOn (1, 60, uint8_t (110)), 0);
                    buffer.clear();
                    processor.processBlock (buffer, midi);
                    peak = std::max (peak.load(), buffer.getMagnitude (0, 0, kBlockSize));
                    std::this_thread::sleep_for (5ms);
                }
                midi.clear();
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
                processor.processBlock (buffer, midi);
            });

        juce::Image sounding;
        const auto shows = [&]
        {
            sounding = WindowCapture::capture (display, window.getWindowId(), error);
            return sounding.isValid() && sounding.getBounds() == silent.getBounds() &&
                   changedPixels (silent, sounding, keyOf60) > 0 && litPixels (sounding, meter) > 0;
        };
        const bool shown = pumpUntil (shows, 5s);
        stop = true;
        audio.join();

        const auto folder = juce::File (ORBELLINE_E2E_WORK_DIR).getChildFile ("screenshots");
        folder.createDirectory();
        WindowCapture::savePng (silent, folder.getChildFile ("panel-silent.png"), error);
        if (sounding.isValid())
            WindowCapture::savePng (sounding, folder.getChildFile ("panel-note-60.png"), error);

        EXPECT_GT (peak.load(), 0.0f) << "the note did not sound";
        ASSERT_TRUE (sounding.isValid()) << error.toStdString();
        EXPECT_TRUE (shown) << changedPixels (silent, sounding, keyOf60) << " pixels of the key changed, "
                            << litPixels (sounding, meter) << " of the meter lit";
        // The keys beside it stay as they were.
        EXPECT_EQ (changedPixels (silent, sounding, keyOf60.translated (-33, 0)), 0);
        EXPECT_EQ (changedPixels (silent, sounding, keyOf60.translated (33, 0)), 0);
    }
    WindowCapture::closeDisplay (display);
}
