// The editor opened and closed in a host's window again and again while a render thread plays
// notes, controller 7 and bends and a host thread changes the program: nothing crashes, leaks
// or is used after it went (the sanitizer tree checks), and the process ends with the threads
// and open files it had.
//
// Each open moves the plug-in's message handling to this thread and each close gives it back to
// the plug-in's own thread (JUCE's Linux wrapper), while loads end and post to the editor.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "BundleFixture.h"
#include "EditorWindow.h"
#include "ProcessResources.h"

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kCycles = 200;
constexpr auto kTimeLimit = std::chrono::seconds (60);
constexpr auto kProgramInterval = std::chrono::milliseconds (250);
constexpr double kSampleRate = 48'000.0;
constexpr int kBlockSize = 256;
// Low on the screen, away from the windows other tests show and shoot at the top left, the
// alerts and orbelline-host's shots in the middle and the mouse test's window at the bottom
// right.
const juce::Point<int> kWindowPosition{0, 700};

// A flag the other threads sleep on between steps, so that stopping them is quick.
class StopSignal
{
public:
    void raise()
    {
        {
            const std::lock_guard lock (mutex);
            raised = true;
        }
        wake.notify_all();
    }
    bool isRaised()
    {
        const std::lock_guard lock (mutex);
        return raised;
    }
    // False when raised before `pause` ran out.
    bool sleep (std::chrono::milliseconds pause)
    {
        std::unique_lock lock (mutex);
        return !wake.wait_for (lock, pause, [this] { return raised; });
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool raised = false;
};

// What a sequencer sends, block after block, at about twice real time: a note every eighth
// block on a rising key, released six blocks later; controller 7 and a bend in every block.
void render (juce::AudioPluginInstance& processor, StopSignal& stop, std::atomic<int>& blocks)
{
    const int channels = std::max (2, processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, kBlockSize);
    juce::MidiBuffer midi;
    for (int block = 0; stop.sleep (std::chrono::milliseconds (2)); ++block)
    {
        midi.clear();
        const int key = 36 + (block / 8) % 48;
        if (block % 8 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, key, uint8_t (100)), 0);
        if (block % 8 == 6)
            midi.addEvent (juce::MidiMessage::noteOff (1, key), 10);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, block % 128), 20);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, (block * 331) % 16'384), 30);
        buffer.clear();
        processor.processBlock (buffer, midi);
        blocks.fetch_add (1);
    }
}

// A host's own thread choosing programs in turn: the demo, two small instruments and the slow
// one, whose load is still running when the next change comes.
void changePrograms (juce::AudioPluginInstance& processor, const juce::Array<int>& programs, StopSignal& stop,
                     std::atomic<int>& changes)
{
    for (int i = 0; !stop.isRaised(); ++i)
    {
        processor.setCurrentProgram (programs[i % programs.size()]);
        changes.fetch_add (1);
        if (!stop.sleep (kProgramInterval))
            break;
    }
}

int programIndex (juce::AudioPluginInstance& processor, const juce::String& name)
{
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        if (processor.getProgramName (i) == name)
            return i;
    return -1;
}

// One editor lifetime: opened, shown for `shownFor`, closed. The width of the plug-in's view
// (0 when there was none).
int showEditor (juce::AudioPluginInstance& processor, std::chrono::milliseconds shownFor)
{
    EditorWindow window (processor, kWindowPosition);
    if (!window.isOpen())
        return 0;
    pumpMessages (shownFor);
    return window.getEditor().getWidth();
}
} // namespace

TEST (EditorSoak, OpenedAndClosedWhileNotesControllersBendsAndProgramChangesRun)
{
    // What a process makes once (the module, the framework's threads and display connections,
    // the fonts) is made by a first instance with an editor.
    {
        auto first = BundleFixture::get().createPlugin();
        ASSERT_NE (first, nullptr);
        showEditor (first->processor(), std::chrono::milliseconds (300));
    }
    const int threads = settledThreadCount();
    const int files = openFileCount();

    int cycles = 0;
    std::atomic<int> blocks{0}, changes{0};
    {
        auto plugin = BundleFixture::get().createPlugin();
        ASSERT_NE (plugin, nullptr);
        auto& processor = plugin->processor();
        juce::Array<int> programs;
        for (const char* name : {"Orbelline Demo", "Sine", "A Silent", "Slow"})
            programs.add (programIndex (processor, name));
        ASSERT_FALSE (programs.contains (-1));
        processor.prepareToPlay (kSampleRate, kBlockSize);

        StopSignal stop;
        std::thread renderer (render, std::ref (processor), std::ref (stop), std::ref (blocks));
        std::thread host (changePrograms, std::ref (processor), std::cref (programs), std::ref (stop),
                          std::ref (changes));

        // Views of the built-in panel, of the panel while a load shows its overlay, and of the
        // demo's panel.
        const juce::Array<int> viewWidths{593, 600, 720};
        juce::Random random (11);
        const auto started = Clock::now();
        for (; cycles < kCycles && Clock::now() - started < kTimeLimit; ++cycles)
        {
            const int width = showEditor (processor, std::chrono::milliseconds (20 + random.nextInt (31)));
            EXPECT_TRUE (viewWidths.contains (width))
                << "cycle " << cycles << ": a view " << width << " wide";
        }

        stop.raise();
        renderer.join();
        host.join();
        processor.releaseResources();
    }
    std::cout << cycles << " editors, " << blocks.load() << " blocks, " << changes.load()
              << " program changes\n";
    EXPECT_GT (blocks.load(), cycles);
    EXPECT_GT (changes.load(), 1);

    EXPECT_TRUE (HostedPlugin::waitUntil ([&] { return threadCount() <= threads; }, std::chrono::seconds (2)))
        << threadCount() << " threads, " << threads << " before";
    EXPECT_EQ (openFileCount(), files);
}
