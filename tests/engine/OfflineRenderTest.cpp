#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "BusyPiece.h"
#include "EngineFixture.h"
#include "MVoice.h"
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
juce::MidiFile busyPiece()
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (busyTrack (true));
    return file;
}
} // namespace

// Buffers of 1,024 frames: at these rates each voice leaves a buffer every block or two, so
// nearly every block has a refill coming that a later block needs. The streamed render waits
// for exactly those and comes out as the in-memory one, bit for bit. Blocks of 4,096 frames
// play past a note's head and through several buffers within one block: those buffers are
// asked for and waited for inside the block.
TEST (OfflineRender, StreamedRendersEqualInMemoryRendersWhenMostBlocksNeedARefill)
{
    for (int blockSize : {512, 300, 64, 4096})
    {
        SCOPED_TRACE (blockSize);
        std::vector<float> renders[2];
        for (bool streaming : {false, true})
        {
            EngineFixture fixture;
            auto& s = fixture.writer.settings;
            s.diskStreaming = s.pendingDiskStreaming = streaming ? 1 : 0;
            s.streamBufferFrames = s.pendingStreamBufferFrames = 1'024;
            fixture.setPolyphony (6);
            auto zone = EngineFixture::zone (chirpSamples (400'000));
            zone.record.fixedPitch = 0;
            zone.record.release = 30.0f;
            fixture.useZone (zone);
            ASSERT_TRUE (fixture.load (44'100.0f));

            OfflineRender render (*fixture.engine);
            render.setMidi (busyPiece());
            OfflineRender::Options options;
            options.sampleRate = 44'100.0f;
            options.blockSize = blockSize;
            options.tailSeconds = 0.05;
            std::vector<float>& out = renders[streaming ? 1 : 0];
            render.render (options,
                           [&out] (const float* const* channels, int, int frames)
                           {
                               out.insert (out.end(), channels[0], channels[0] + frames);
                               out.insert (out.end(), channels[1], channels[1] + frames);
                               return true;
                           });
            EXPECT_EQ (fixture.engine->streamService.getUnderrunCount(), 0u);
        }
        ASSERT_EQ (renders[0].size(), renders[1].size());
        ASSERT_GT (*std::max_element (renders[0].begin(), renders[0].end()), 0.2f);
        for (size_t i = 0; i < renders[0].size(); ++i)
            ASSERT_EQ (renders[1][i], renders[0][i]) << "value " << i;
    }
}

// What a block waits for rests on a bound of the frames each voice advances in it: never
// below what it does advance, however the pitch moves within the block.
TEST (OfflineRender, TheFramesAVoiceReachesInABlockBoundWhatItPlays)
{
    struct Case
    {
        const char* name;
        int32_t playMode;
        float glideTime;
        std::vector<MMidiEvent> events; // after the note-on of note 60 at frame 0 of block 0
        float editorBend;               // NaN: none
    };
    const float none = std::nanf ("");
    const std::vector<Case> cases = {
        {"steady", 0, 0.0f, {}, none},
        {"bend up, widest range set in the block", 0, 0.0f, {{0xB0, 6, 127, 3}, {0xE0, 0x7F, 0x7F, 5}}, none},
        {"bend from the editor", 0, 0.0f, {}, 1.0f},
        {"mod wheel into the LFO on pitch", 0, 0.0f, {{0xB0, 1, 127, 0}}, none},
        {"legato jump to note 127", 2, 0.0f, {{0x90, 127, 100, 10}}, none},
        {"legato glide to note 120", 2, 30.0f, {{0x90, 120, 100, 1}}, none},
        {"note-off and release", 0, 0.0f, {{0x80, 60, 0, 100}}, none},
    };
    for (const Case& c : cases)
        for (int blockSize : {64, 512, 4096})
        {
            SCOPED_TRACE (c.name);
            SCOPED_TRACE (blockSize);
            EngineFixture fixture;
            fixture.writer.settings.playMode = c.playMode;
            fixture.writer.settings.glideTime = c.glideTime;
            fixture.writer.settings.lfoRate = 40.0f; // swings within every block
            fixture.setPolyphony (2);
            // Long enough for four blocks of 4,096 frames at note 127's rate.
            auto zone = EngineFixture::zone (chirpSamples (900'000), false);
            zone.record.fixedPitch = 0;
            zone.record.release = 1'000.0f;
            fixture.useZone (zone);
            ASSERT_TRUE (fixture.load (44'100.0f));
            MVoice& voice = *fixture.engine->voices[0];

            fixture.noteOn (60, 100, 0);
            for (int block = 0; block < 4; ++block)
            {
                if (block == 2)
                {
                    for (MMidiEvent event : c.events)
                    {
                        event.sampleOffset = std::min (event.sampleOffset, blockSize - 1);
                        fixture.engine->queueMidiEvent (event.status, 0, event.data1, event.data2,
                                                        event.sampleOffset);
                    }
                    if (!std::isnan (c.editorBend))
                        fixture.engine->requestPitchBend (c.editorBend);
                }
                const auto outlook = fixture.engine->streamService.outlookOfNextBlock (blockSize);
                const double before = double (voice.getFramePosition()) + voice.getFraction();
                const int64_t reach = block == 0 ? 0 : MStreamService::reachableFrames (voice, outlook);
                fixture.renderBlock (blockSize);
                ASSERT_TRUE (voice.isPlaying());
                const double advanced = double (voice.getFramePosition()) + voice.getFraction() - before;
                if (block > 0)
                {
                    EXPECT_LE (advanced, double (reach)) << "block " << block;
                }
                // Not wildly above what it plays either, while nothing moves the pitch.
                if (block == 1 && c.events.empty() && std::isnan (c.editorBend))
                {
                    EXPECT_LT (double (reach), 3.0 * advanced + 400.0) << "block " << block;
                }
            }
        }
}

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
