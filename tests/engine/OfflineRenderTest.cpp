#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "EngineFixture.h"
#include "OfflineRender.h"

namespace
{
// A note at 0.5 s (tempo 120, 480 ticks a beat), released at `offSeconds` unless negative,
// then a controller at 1 s as the last event.
juce::MidiFile piece (double offSeconds)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500'000), 0);
    track.addEvent (juce::MidiMessage::noteOn (1, 60, uint8_t (127)), 480);
    if (offSeconds >= 0.0)
        track.addEvent (juce::MidiMessage::noteOff (1, 60), offSeconds * 960.0);
    track.addEvent (juce::MidiMessage::controllerEvent (1, 20, 5), 960);
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    return file;
}

struct Rendered
{
    std::vector<float> left;
    OfflineRender::Stats stats;
};

Rendered renderPiece (EngineFixture& fixture, const juce::MidiFile& file, int blockSize, double tail,
                      double hang)
{
    OfflineRender render (*fixture.engine);
    render.setMidi (file);
    OfflineRender::Options options;
    options.sampleRate = 48'000.0f;
    options.blockSize = blockSize;
    options.tailSeconds = tail;
    options.maxHangSeconds = hang;
    Rendered out;
    out.stats = render.render (options,
                               [&out] (const float* const* channels, int numChannels, int frames)
                               {
                                   EXPECT_EQ (numChannels, 2);
                                   out.left.insert (out.left.end(), channels[0], channels[0] + frames);
                                   return true;
                               });
    return out;
}
} // namespace

TEST (OfflineRender, NotesLandOnTheirFrameAndTheTailEndsTheRender)
{
    for (int blockSize : {100, 512, 4096})
    {
        SCOPED_TRACE (blockSize);
        EngineFixture fixture;
        fixture.useZone (EngineFixture::constantZone (16'384));
        ASSERT_TRUE (fixture.load (48'000.0f));
        const Rendered r = renderPiece (fixture, piece (0.75), blockSize, 0.3, 60.0);

        const auto first = std::find_if (r.left.begin(), r.left.end(), [] (float x) { return x != 0.0f; });
        EXPECT_EQ (first - r.left.begin(), 24'000);
        // The last event at 1 s ends the piece (the note has long ended); the tail follows.
        const int64_t expected = 48'000 + 14'400;
        EXPECT_GE (r.stats.frames, expected);
        EXPECT_LT (r.stats.frames, expected + 2 * blockSize);
        EXPECT_EQ (int64_t (r.left.size()), r.stats.frames);
        EXPECT_EQ (r.left.back(), 0.0f);
    }
}

TEST (OfflineRender, ANoteThatNeverEndsStopsAfterTheHangLimit)
{
    EngineFixture fixture;
    fixture.useZone (EngineFixture::constantZone (16'384));
    ASSERT_TRUE (fixture.load (48'000.0f));
    const Rendered r = renderPiece (fixture, piece (-1.0), 512, 0.1, 0.5);
    // Last event at 1 s, half a second of hanging, then the tail.
    EXPECT_GE (r.stats.frames, 48'000 + 24'000 + 4'800);
    EXPECT_LT (r.stats.frames, 48'000 + 24'000 + 4'800 + 1'024);
    EXPECT_GT (r.left.back(), 0.4f);
}

TEST (OfflineRender, LoadReportsMissingAndUnusableFiles)
{
    EngineFixture fixture;
    OfflineRender render (*fixture.engine);
    std::ostringstream log;
    EXPECT_EQ (render.loadInstrument (fixture.folder.file ("absent.hlx"), log),
               OfflineRender::LoadResult::missing);
    InstrumentFileWriter::saveBytes (fixture.folder.file ("text.hlx"), {'n', 'o', 'p', 'e'});
    EXPECT_EQ (render.loadInstrument (fixture.folder.file ("text.hlx"), log),
               OfflineRender::LoadResult::unusable);

    fixture.useZone (EngineFixture::constantZone (1000));
    fixture.writer.groups[0].zones.push_back ({"missing.wav", {}, InstrumentFileWriter::defaultZoneRecord()});
    fixture.writer.embeddedFlag = 0;
    fixture.writer.groups[0].zones.erase (fixture.writer.groups[0].zones.begin());
    fixture.writer.save (fixture.folder.file ("inst.hlx"));
    EXPECT_EQ (render.loadInstrument (fixture.folder.file ("inst.hlx"), log),
               OfflineRender::LoadResult::loaded);
    EXPECT_NE (log.str().find ("missing sample: "), std::string::npos) << log.str();
    EXPECT_NE (log.str().find ("missing.wav"), std::string::npos);
    EXPECT_FALSE (render.loadMidiFile (fixture.folder.file ("text.hlx")));
}

TEST (OfflineRender, MidiFilesAreOpenedByTheirBytes)
{
    EngineFixture fixture;
    juce::MemoryOutputStream written;
    ASSERT_TRUE (piece (0.75).writeTo (written));
    const auto* data = static_cast<const uint8_t*> (written.getData());
    const std::vector<uint8_t> bytes (data, data + written.getDataSize());

    // Names the framework's reading of UTF-8 would turn into other files (an overlong '/'),
    // or overflow on (a five-byte form), and one in UTF-8.
    for (const std::string name : {"song\xc0\xaf"
                                   "a.mid",
                                   "song\xf8\x88\x80\x80\x80.mid", "chanson \xc3\xa9.mid"})
    {
        SCOPED_TRACE (name);
        InstrumentFileWriter::saveBytes (fixture.folder.file (name), bytes);
        OfflineRender render (*fixture.engine);
        ASSERT_TRUE (render.loadMidiFile (fixture.folder.file (name)));
        EXPECT_DOUBLE_EQ (render.getLengthSeconds(), 1.0);
    }
    OfflineRender render (*fixture.engine);
    for (const std::string& unreadable :
         {fixture.folder.path().string(), fixture.folder.file ("absent.mid"), std::string()})
        EXPECT_FALSE (render.loadMidiFile (unreadable)) << unreadable;
}
