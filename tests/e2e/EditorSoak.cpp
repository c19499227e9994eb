#include "EditorSoak.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "EditorWindow.h"

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kBlockSize = 256;
// Low on the screen (as orbelline-host's shots), away from the windows other tests show and
// shoot at the top left, the alerts in the middle and the mouse test's window at the bottom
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
void changePrograms (juce::AudioPluginInstance& processor, const juce::Array<int>& programs,
                     std::chrono::milliseconds interval, StopSignal& stop, std::atomic<int>& changes)
{
    for (int i = 0; !stop.isRaised(); ++i)
    {
        processor.setCurrentProgram (programs[i % programs.size()]);
        changes.fetch_add (1);
        if (!stop.sleep (interval))
            break;
    }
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

int EditorSoak::programIndex (juce::AudioPluginInstance& processor, const juce::String& name)
{
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        if (processor.getProgramName (i) == name)
            return i;
    return -1;
}

EditorSoak::Result EditorSoak::run (juce::AudioPluginInstance& processor, const Settings& settings,
                                    const std::function<void (int cycle, int width)>& onOddWidth)
{
    Result result;
    juce::Array<int> programs;
    for (const char* name : {"Orbelline Demo", "Sine", "A Silent", "Slow"})
        programs.add (programIndex (processor, name));
    if (programs.contains (-1))
        return result;

    const int resizesBefore = EditorWindow::getForeignThreadResizes();
    std::atomic<int> blocks{0}, changes{0};
    StopSignal stop;
    std::thread renderer (render, std::ref (processor), std::ref (stop), std::ref (blocks));
    std::thread host (changePrograms, std::ref (processor), std::cref (programs), settings.programInterval,
                      std::ref (stop), std::ref (changes));

    juce::Random random (static_cast<juce::int64> (settings.seed));
    const auto spread = static_cast<int> ((settings.shownMax - settings.shownMin).count()) + 1;
    const auto started = Clock::now();
    for (; result.cycles < settings.cycles && Clock::now() - started < settings.timeLimit; ++result.cycles)
    {
        const auto shownFor =
            settings.shownMin + std::chrono::milliseconds (random.nextInt (std::max (1, spread)));
        const int width = showEditor (processor, shownFor);
        if (std::find (std::begin (kViewWidths), std::end (kViewWidths), width) == std::end (kViewWidths))
        {
            ++result.oddWidths;
            if (onOddWidth)
                onOddWidth (result.cycles, width);
        }
    }

    stop.raise();
    renderer.join();
    host.join();
    result.blocks = blocks.load();
    result.programChanges = changes.load();
    result.foreignThreadResizes = EditorWindow::getForeignThreadResizes() - resizesBefore;
    return result;
}
