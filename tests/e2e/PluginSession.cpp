/*
 * Drives one hosted instance from the fixture's bundle the way a host would. The constructor
 * creates the instance, and `render` prepares it on first use. `render` then cuts the requested
 * frames into blocks, gives each block the events that fall inside it, and copies every block into
 * one output buffer. `probe` and `renderUntilSilent` are built from `render`, and `selectProgram`
 * maps a name to an index and then polls the loaded path. The free functions measure the rendered
 * buffers.
 */
#include "PluginSession.h"

#include <cmath>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>

#include "BundleFixture.h"

PluginSession::PluginSession (double rate, int block)
    : sampleRate (rate), blockSize (block), hosted (BundleFixture::get().createPlugin (rate, block))
{
}

PluginSession::~PluginSession()
{
    // Resources are released only after a `prepare`, so an instance that never played is destroyed
    // without a `releaseResources` call.
    if (hosted != nullptr && prepared)
        processor().releaseResources();
    // However busy the instance was, it goes at once.
    const auto started = std::chrono::steady_clock::now();
    // Destruction is timed on its own. If it takes a second or more, the destroying test fails.
    hosted.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (1))
        << "destroying the instance";
}

void PluginSession::prepare()
{
    processor().prepareToPlay (sampleRate, blockSize);
    // Setting this flag means `render` prepares the instance at most once, however many renders
    // follow.
    prepared = true;
}

int PluginSession::programIndex (const juce::String& name)
{
    for (int i = 0; i < processor().getNumPrograms(); ++i)
        if (processor().getProgramName (i) == name)
            return i;
    return -1;
}

bool PluginSession::selectProgram (const juce::String& name, std::chrono::milliseconds timeout)
{
    const int index = programIndex (name);
    if (index < 0)
        return false;
    const auto& fixture = BundleFixture::get();
    // The program index is also used to index the fixture's file list, so this relies on programs
    // coming in the same order as `kProgramFiles`.
    const auto expected = fixture.instrumentPath (BundleFixture::kProgramFiles[index]);
    processor().setCurrentProgram (index);
    return HostedPlugin::waitUntil ([&] { return hosted->getInstrumentPath() == expected; }, timeout);
}

juce::AudioBuffer<float> PluginSession::render (int64_t frames, const std::vector<Event>& events)
{
    if (!prepared)
        prepare();
    // At least two channels are kept, so the main-pair reads made by `peakOf` on channels 0 and 1
    // stay in range even with fewer outputs.
    const int channels = std::max (2, processor().getTotalNumOutputChannels());
    juce::AudioBuffer<float> out (channels, int (frames));
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    for (int64_t done = 0; done < frames;)
    {
        // For example, 1'100 frames in blocks of 512 are rendered as 512, 512, then 76.
        const int n = int (std::min<int64_t> (blockSize, frames - done));
        midi.clear();
        // Each event goes to the block that holds its frame, at an offset relative to that block.
        // An event at frame 600 lands in the second block at offset 88. Events at or past `frames`
        // are never sent.
        for (const auto& e : events)
            if (e.frame >= done && e.frame < done + n)
                midi.addEvent (e.message, int (e.frame - done));
        // The short last block reuses the existing allocation because avoidReallocating is true.
        block.setSize (channels, n, false, false, true);
        // Each block starts from silence, so nothing from the previous block is carried into
        // `out`.
        block.clear();
        processor().processBlock (block, midi);
        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, int (done), block, c, 0, n);
        done += n;
    }
    return out;
}

bool PluginSession::probe (int key, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        // Four blocks with the note-on at frame 0, then one block holding the note-off. With
        // 512-frame blocks that is 2'048 frames of note.
        const auto audio = render (blockSize * 4, {{0, juce::MidiMessage::noteOn (1, key, uint8_t (100))}});
        render (blockSize, {{0, juce::MidiMessage::noteOff (1, key)}});
        // Sound on channel 0 means an instrument that plays this key is loaded. Up to ten seconds
        // of audio are then rendered so the caller starts from silence.
        if (peakOf (audio, 0) > 0.0f)
            return renderUntilSilent (int64_t (sampleRate * 10));
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

bool PluginSession::renderUntilSilent (int64_t maxFrames, float threshold)
{
    // `maxFrames` is checked a whole block at a time. For 480'000 frames in blocks of 512, that is
    // at most 938 blocks.
    for (int64_t done = 0; done < maxFrames; done += blockSize)
    {
        const auto audio = render (blockSize);
        // Only the main pair, channels 0 and 1, is tested against the threshold.
        if (peakOf (audio, 0) <= threshold && peakOf (audio, 1) <= threshold)
            return true;
    }
    return false;
}

float peakOf (const juce::AudioBuffer<float>& audio, int channel, int start, int length)
{
    // A negative length means the rest of the channel from `start`.
    if (length < 0)
        length = audio.getNumSamples() - start;
    return audio.getMagnitude (channel, start, length);
}

double rmsOf (const juce::AudioBuffer<float>& audio, int channel, int start, int length)
{
    if (length < 0)
        length = audio.getNumSamples() - start;
    const float* data = audio.getReadPointer (channel, start);
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
        sum += double (data[i]) * data[i];
    // A zero length gives 0 instead of dividing by zero.
    return length > 0 ? std::sqrt (sum / length) : 0.0;
}

double dominantFrequency (const juce::AudioBuffer<float>& audio, int channel, int start, int length,
                          double sampleRate, double guessHz)
{
    // Magnitude of a direct DFT at trial frequencies, Hann-windowed, 0.1 Hz apart within
    // ±5 % of the guess.
    const float* data = audio.getReadPointer (channel, start);
    double bestHz = 0.0, bestMagnitude = -1.0;
    // For a guess of 440 Hz the search runs from 418 to 462 Hz, which is about 441 trials.
    for (double hz = guessHz * 0.95; hz <= guessHz * 1.05; hz += 0.1)
    {
        double re = 0.0, im = 0.0;
        const double step = 2.0 * std::numbers::pi * hz / sampleRate;
        for (int i = 0; i < length; ++i)
        {
            // A Hann window tapers the ends of the range, so the segment's cut edges spread less
            // energy onto neighbouring trial frequencies.
            const double window = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / (length - 1));
            re += window * data[i] * std::cos (step * i);
            im -= window * data[i] * std::sin (step * i);
        }
        // The squared magnitude is enough for comparing trials, so no square root is taken.
        const double magnitude = re * re + im * im;
        // The comparison is strict, so on a tie the lower trial frequency is kept.
        if (magnitude > bestMagnitude)
        {
            bestMagnitude = magnitude;
            bestHz = hz;
        }
    }
    return bestHz;
}
