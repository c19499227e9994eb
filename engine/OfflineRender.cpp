/*
 * Loads an instrument and a MIDI piece into an engine and renders the piece block by block without
 * an audio device. setMidi flattens every track into one time-ordered list; render walks it,
 * giving each block its events (tempo and time signature as engine tempo changes, everything else
 * as raw MIDI at its offset in the block), waits for the stream buffers the block reads, renders
 * it and hands it to the sink. After the last event it renders on until no voice plays or the hang
 * limit passes, then adds the tail.
 */
#include "OfflineRender.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "EnginePlatform.h"
#include "HLXDelegate.h"
#include "ScopedFile.h"

namespace
{
// Reports a load on a stream: progress in tenths, and each sample that cannot be found
// (answered with none, so the zone stays silent).
class LoggingDelegate : public HLXDelegate
{
public:
    explicit LoggingDelegate (std::ostream& stream) : log (stream) {}

    bool loadProgress (float fraction, const char*, const char*) override
    {
        // Logs once per new tenth: fraction 0.37 gives tenth 3 and "loading 30%"; since lastTenth
        // starts at -1, the first call logs "loading 0%".
        const int tenth = int (fraction * 10.0f);
        if (tenth > lastTenth)
        {
            lastTenth = tenth;
            log << "loading " << tenth * 10 << "%\n";
        }
        return true;
    }
    bool query() override { return true; }
    void activeGroupsChanged() override {}
    void locateSampleFile (const char* missingPath, char*) override
    {
        log << "missing sample: " << missingPath << '\n';
    }
    void settingsChanged() override {}
    void notify() override {}

private:
    std::ostream& log;
    int lastTenth = -1;
};
} // namespace

OfflineRender::OfflineRender (MInstrument& e) : engine (e) {}

OfflineRender::LoadResult OfflineRender::loadInstrument (const std::string& path, std::ostream& log)
{
    std::error_code error;
    // The error_code overload does not throw; a missing path, a directory or a failed check all
    // count as missing.
    if (!std::filesystem::is_regular_file (path, error))
        return LoadResult::missing;

    LoggingDelegate delegate (log);
    // The delegate is a local, so the previous one is put back whatever loadFile returns;
    // otherwise the engine would keep a pointer to a destroyed object.
    HLXDelegate* const previous = engine.delegate;
    engine.delegate = &delegate;
    const bool loaded = engine.loadFile (path);
    engine.delegate = previous;
    return loaded ? LoadResult::loaded : LoadResult::unusable;
}

bool OfflineRender::loadMidiFile (const std::string& path)
{
    // Read by its bytes as they are: the path never becomes a juce::String, whose reading of
    // bytes that are not UTF-8 would name another file (or worse).
    const ScopedFile in (openFileUtf8 (path));
    if (in == nullptr)
        return false;
    std::vector<char> bytes;
    // Reads in 64 KiB pieces until fread returns 0; ferror then tells a read failure from a normal
    // end of file.
    char chunk[64 * 1024];
    for (size_t got; (got = std::fread (chunk, 1, sizeof (chunk), in.get())) > 0;)
        bytes.insert (bytes.end(), chunk, chunk + got);
    if (std::ferror (in.get()))
        return false;

    juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
    juce::MidiFile file;
    // A time format of 0 is refused because setMidi could not turn its ticks into seconds.
    if (!file.readFrom (stream, true) || file.getTimeFormat() == 0)
        return false;
    setMidi (file);
    return true;
}

void OfflineRender::setMidi (const juce::MidiFile& source)
{
    // Copied because the conversion below rewrites the timestamps.
    juce::MidiFile file (source);
    // Ticks to seconds through the tempo map (or the SMPTE frame rate).
    if (file.getTimeFormat() != 0)
        file.convertTimestampTicksToSeconds();

    messages.clear();
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (const auto* event : *file.getTrack (t))
        {
            const juce::MidiMessage& m = event->message;
            const double seconds = m.getTimeStamp();
            // Events with a negative or non-finite time are dropped, so every kept frame position
            // is at least 0.
            if (!std::isfinite (seconds) || seconds < 0.0)
                continue;
            // Channel messages and the tempo map; sysex and other meta events are skipped.
            if (m.isTempoMetaEvent() || m.isTimeSignatureMetaEvent() || (!m.isMetaEvent() && !m.isSysEx()))
                messages.push_back ({seconds, m});
        }
    // Merged in time order; equal times keep track order.
    std::stable_sort (messages.begin(), messages.end(),
                      [] (const TimedMessage& a, const TimedMessage& b) { return a.seconds < b.seconds; });
}

double OfflineRender::getLengthSeconds() const
{
    // The list is sorted, so its last entry holds the latest time; an empty piece has length 0.
    return messages.empty() ? 0.0 : messages.back().seconds;
}

void OfflineRender::prepare (float sampleRate)
{
    engine.setSampleRate (sampleRate);
    engine.applySettings();
}

bool OfflineRender::anyVoicePlaying() const
{
    return std::any_of (engine.voices.begin(), engine.voices.end(),
                        [] (const auto& v) { return v->isPlaying(); });
}

OfflineRender::Stats OfflineRender::render (const Options& options, const BlockSink& sink)
{
    // At least one frame per block, and 2 to 32 channels whatever the options ask.
    const int blockSize = std::max (options.blockSize, 1);
    const int numChannels = 2 * std::clamp (options.pairs, 1, 16);
    prepare (options.sampleRate);
    // Frame positions use the rate the engine reports after prepare, not options.sampleRate.
    const double rate = double (engine.sampleRate);

    // One planar buffer: channel c starts at c x blockSize.
    std::vector<float> storage (size_t (numChannels) * size_t (blockSize));
    std::vector<float*> channels;
    for (int c = 0; c < numChannels; ++c)
        channels.push_back (storage.data() + size_t (c) * size_t (blockSize));

    // 120 bpm in 4/4 until the piece's own tempo and time signature events arrive.
    float bpm = 120.0f;
    int32_t beatsPerBar = 4;
    engine.setTempo (bpm, beatsPerBar);

    Stats stats;
    const uint64_t waitsBefore = engine.streamService.getBlockWaitCount();
    const uint64_t underrunsBefore = engine.streamService.getUnderrunCount();
    const auto started = std::chrono::steady_clock::now();
    const auto lastEventFrame = int64_t (std::llround (getLengthSeconds() * rate));
    // For example, a last event at 10 s at 48,000 Hz is frame 480,000; with 60 s of hang the tail
    // starts by frame 3,360,000 at the latest.
    const auto hangLimit = lastEventFrame + int64_t (options.maxHangSeconds * rate);
    const auto tailFrames = int64_t (std::max (options.tailSeconds, 0.0) * rate);
    // Once every voice has ended after the last event, the tail runs to tailEnd.
    bool inTail = false;
    int64_t tailEnd = 0;
    size_t next = 0;

    for (int64_t blockStart = 0;; blockStart += blockSize)
    {
        const int64_t blockEnd = blockStart + blockSize;
        for (; next < messages.size(); ++next)
        {
            // An event at 0.02 s at 48,000 Hz is frame 960; with 512-frame blocks it goes into the
            // block starting at 512, at offset 448.
            const auto frame = int64_t (std::llround (messages[next].seconds * rate));
            if (frame >= blockEnd)
                break;
            const juce::MidiMessage& m = messages[next].message;
            if (m.isTempoMetaEvent())
            {
                const double secondsPerQuarter = m.getTempoSecondsPerQuarterNote();
                // A tempo of zero or less keeps the previous bpm, but the engine is still told.
                if (secondsPerQuarter > 0.0)
                    bpm = float (60.0 / secondsPerQuarter);
                engine.setTempo (bpm, beatsPerBar);
            }
            else if (m.isTimeSignatureMetaEvent())
            {
                int numerator = 4, denominator = 4;
                m.getTimeSignatureInfo (numerator, denominator);
                // Only the numerator is passed on; the denominator is read and unused.
                beatsPerBar = numerator;
                engine.setTempo (bpm, beatsPerBar);
            }
            else
            {
                engine.queueRawMidi (m.getRawData(), m.getRawDataSize(),
                                     int32_t (std::max<int64_t> (frame - blockStart, 0)));
            }
        }

        // The loader refills beside the render; a block waits only for buffers it may read.
        constexpr auto never = std::chrono::steady_clock::time_point::max();
        // The deadline is the largest time point, so the wait has no time limit.
        engine.streamService.waitForBlockBuffers (blockSize, never);
        {
            // The wait object lives only for this renderBlock call.
            const MStreamService::OfflineBlock waits (engine.streamService, never);
            engine.renderBlock (channels.data(), numChannels, blockSize);
        }
        stats.frames += blockSize;
        ++stats.blocks;
        // The stopped block is still counted in stats.
        if (sink && !sink (channels.data(), numChannels, blockSize))
            break;

        if (next < messages.size())
            continue;
        // Once a tail has begun it is never restarted; with tailSeconds 0 the render ends on the
        // same block.
        if (!inTail && (!anyVoicePlaying() || blockEnd >= hangLimit))
        {
            inTail = true;
            tailEnd = blockEnd + tailFrames;
        }
        if (inTail && blockEnd >= tailEnd)
            break;
    }

    stats.audioSeconds = double (stats.frames) / rate;
    // Differences of the service's counters, so waits and underruns from earlier renders are
    // excluded.
    stats.blocksWaited = engine.streamService.getBlockWaitCount() - waitsBefore;
    stats.underruns = engine.streamService.getUnderrunCount() - underrunsBefore;
    stats.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    return stats;
}
