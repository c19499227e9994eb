#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "InstrumentFileWriter.h"
#include "MDSVoice.h"
#include "MInstrument.h"
#include "TemporaryFolder.h"

namespace
{
struct PoolShape
{
    bool streaming;
    bool sixteenBit;
    int32_t bufferFrames;
    int32_t polyphony;
};

std::vector<int16_t> noise (int frames, uint32_t seed)
{
    std::vector<int16_t> values (size_t (frames), 0);
    for (auto& v : values)
    {
        seed = seed * 1'664'525u + 1'013'904'223u;
        v = int16_t (int32_t (seed) >> 18);
    }
    return values;
}

// Two looped layers of embedded noise, long enough to stream through several buffers; the
// seed makes instruments of one library differ in their samples. `extras` also turns on the
// master filter and the LFO on pitch.
InstrumentFileWriter instrument (const PoolShape& shape, uint32_t seed, bool extras)
{
    InstrumentFileWriter w;
    w.embeddedFlag = 1;
    MInstrumentSettings& s = w.settings;
    s.diskStreaming = s.pendingDiskStreaming = shape.streaming ? 1 : 0;
    s.use16BitSamples = s.pendingUse16BitSamples = shape.sixteenBit ? 1 : 0;
    s.streamBufferFrames = s.pendingStreamBufferFrames = shape.bufferFrames;
    s.polyphony = s.pendingPolyphony = shape.polyphony;
    if (extras)
    {
        s.filterType = 1;
        s.filterCutoff = 0.3f;
        s.lfoDepth = 0.5f;
        s.lfoRate = 7.0f;
    }

    MGroupSettings group = InstrumentFileWriter::defaultGroupRecord();
    group.keyLow = group.velocityLow = 0;
    group.keyHigh = group.velocityHigh = 127;
    group.active = 1;
    InstrumentFileWriter::Group g{"G", group, {}, {}};
    for (uint32_t layer = 0; layer < 2; ++layer)
    {
        const int frames = 9'000 + int (layer) * 1'500;
        InstrumentFileWriter::Zone z;
        z.path = "layer" + std::to_string (seed) + "-" + std::to_string (layer) + ".wav";
        // Embedded data comes in the pool's sample format.
        const auto values = noise (frames, seed * 7 + layer);
        if (shape.sixteenBit)
        {
            z.data = InstrumentFileWriter::embeddedBlock16 (1, values, 44'100);
        }
        else
        {
            std::vector<float> floats;
            for (int16_t v : values)
                floats.push_back (float (v) / 32'768.0f);
            z.data = InstrumentFileWriter::embeddedBlockFloat (1, floats, 44'100);
        }
        z.record.rootKey = 60;
        z.record.loopMode = 2;
        z.record.start = 10 * layer;
        z.record.end = uint64_t (frames - 1);
        z.record.loopStart = 2'000;
        z.record.loopEnd = uint64_t (frames - 100);
        z.record.attack = 1.0f;
        z.record.decay = 50.0f;
        z.record.sustain = -6.0f;
        z.record.release = 20.0f;
        g.zones.push_back (z);
    }
    w.groups = {g};
    return w;
}

class Player
{
public:
    explicit Player (TemporaryFolder& f) : folder (f) {}

    void load (const InstrumentFileWriter& writer, const std::string& name)
    {
        const std::string path = folder.file (name);
        writer.save (path);
        ASSERT_TRUE (engine.loadFile (path));
        engine.setSampleRate (44'100.0f);
        engine.applySettings();
    }

    // Blocks of 256 frames; with `waiting`, each block waits for the refills it asked for,
    // so that streaming plays the same on every run.
    void render (int blocks, bool waiting = true)
    {
        std::vector<float> left (256), right (256);
        float* channels[2] = {left.data(), right.data()};
        for (int b = 0; b < blocks; ++b)
        {
            engine.renderBlock (channels, 2, 256);
            output.insert (output.end(), left.begin(), left.end());
            output.insert (output.end(), right.begin(), right.end());
            while (waiting && engine.streamService.isRefillOutstanding())
                std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
    }

    void note (uint8_t key, uint8_t velocity = 100, int32_t offset = 0)
    {
        engine.queueMidiEvent (velocity > 0 ? 0x90 : 0x80, 0, key, velocity, offset);
    }

    // The first instrument's history: more notes than voices (so voices are stolen and wait
    // with notes), underruns, and notes just started, whose refills may still be outstanding.
    void playFirst()
    {
        for (uint8_t k = 0; k < 6; ++k)
        {
            note (uint8_t (55 + k * 2), uint8_t (40 + k * 10), int32_t (k * 30));
            render (3);
        }
        {
            // Refills held back (the loader only try-locks): streaming notes underrun.
            std::lock_guard hold (engine.structureLock);
            render (30, false);
        }
        note (80);
        note (81, 127, 5);
        render (1, false);
    }

    // What is compared: notes, steals, releases and a sustain pedal on the second instrument.
    std::vector<float> playSecond()
    {
        // The load's controller reset is queued for "now", which depends on the wall clock
        // since the last block: a silent block takes it first.
        render (1);
        output.clear();
        note (60, 90);
        note (64, 70, 100);
        render (4);
        engine.queueMidiEvent (0xb0, 0, 64, 127, 0);
        for (uint8_t k = 0; k < 5; ++k)
        {
            note (uint8_t (67 + k), uint8_t (50 + k * 15), int32_t (k * 40));
            render (2);
        }
        note (60, 0);
        engine.queueMidiEvent (0xb0, 0, 64, 0, 17);
        render (6);
        note (62, 110);
        render (60);
        return output;
    }

    MInstrument engine;
    std::vector<float> output;

private:
    TemporaryFolder& folder;
};

std::vector<const void*> streamBuffers (MInstrument& engine)
{
    std::vector<const void*> buffers;
    for (auto& voice : engine.voices)
        if (const MDSVoice* streaming = voice->asStreamingVoice(); streaming != nullptr)
            buffers.insert (buffers.end(), {streaming->getStreamBuffer (0), streaming->getStreamBuffer (1)});
    return buffers;
}

void expectPoolOfShape (MInstrument& engine, const PoolShape& shape)
{
    ASSERT_EQ (engine.getNumVoices(), shape.polyphony);
    for (auto& voice : engine.voices)
    {
        const MDSVoice* streaming = voice->asStreamingVoice();
        ASSERT_EQ (streaming != nullptr, shape.streaming);
        if (streaming != nullptr)
        {
            EXPECT_EQ (streaming->getStreamBufferFrames(), shape.bufferFrames);
            EXPECT_EQ (streaming->uses16BitSamples(), shape.sixteenBit);
        }
    }
}

struct ReuseCase
{
    const char* name;
    PoolShape first, second;
};
} // namespace

// A load into a pool of unchanged shape keeps its stream buffers but not a trace of what
// played: after the first instrument played (voices streaming, stolen, waiting with notes),
// the second plays bit for bit as in a pool rebuilt from scratch and as in a new engine. A
// load that changes the shape builds the pool anew.
TEST (VoicePoolReuse, LoadPlaysAsInAFreshPool)
{
    const std::vector<ReuseCase> cases{
        {"streaming 16-bit", {true, true, 1'024, 4}, {true, true, 1'024, 4}},
        {"streaming float", {true, false, 2'048, 3}, {true, false, 2'048, 3}},
        {"in memory", {false, true, 1'024, 4}, {false, true, 1'024, 4}},
        {"other polyphony", {true, true, 1'024, 4}, {true, true, 1'024, 3}},
        {"other buffer frames", {true, true, 1'024, 4}, {true, true, 2'048, 4}},
        {"other sample format", {true, true, 1'024, 4}, {true, false, 1'024, 4}},
        {"to memory", {true, true, 1'024, 4}, {false, true, 1'024, 4}},
        {"to streaming", {false, true, 1'024, 4}, {true, true, 1'024, 4}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder folder;
        const bool sameShape =
            c.first.streaming == c.second.streaming && c.first.sixteenBit == c.second.sixteenBit &&
            c.first.bufferFrames == c.second.bufferFrames && c.first.polyphony == c.second.polyphony;

        // Reused: the second instrument loads into the pool the first one played in.
        Player reused (folder);
        reused.load (instrument (c.first, 1, false), "reused-first.hlx");
        reused.playFirst();
        const auto buffersBefore = streamBuffers (reused.engine);
        EXPECT_EQ (reused.engine.streamService.getUnderrunCount() > 0, c.first.streaming);
        reused.load (instrument (c.second, 2, false), "reused-second.hlx");
        expectPoolOfShape (reused.engine, c.second);
        if (sameShape)
        {
            EXPECT_EQ (streamBuffers (reused.engine), buffersBefore);
        }
        const auto reusedOutput = reused.playSecond();

        // Rebuilt: the same history, the pool emptied before the load.
        Player rebuilt (folder);
        rebuilt.load (instrument (c.first, 1, false), "rebuilt-first.hlx");
        rebuilt.playFirst();
        rebuilt.engine.destroyVoices();
        rebuilt.load (instrument (c.second, 2, false), "rebuilt-second.hlx");
        const auto rebuiltOutput = rebuilt.playSecond();

        Player fresh (folder);
        fresh.load (instrument (c.second, 2, false), "fresh.hlx");
        const auto freshOutput = fresh.playSecond();

        ASSERT_EQ (reusedOutput.size(), freshOutput.size());
        EXPECT_TRUE (reusedOutput == rebuiltOutput);
        EXPECT_TRUE (reusedOutput == freshOutput);
        EXPECT_EQ (reused.engine.streamService.getUnderrunCount(),
                   fresh.engine.streamService.getUnderrunCount());
        EXPECT_FALSE (
            std::all_of (freshOutput.begin(), freshOutput.end(), [] (float x) { return x == 0.0f; }));
    }
}

// With the master filter and the LFO on pitch, the engine's own running state differs from a
// new engine's; a reused pool still plays as a rebuilt one after the same history.
TEST (VoicePoolReuse, ReusedPoolEqualsRebuiltWithFilterAndLfo)
{
    const PoolShape shape{true, true, 1'024, 4};
    TemporaryFolder folder;
    std::vector<float> outputs[2];
    for (int rebuild = 0; rebuild < 2; ++rebuild)
    {
        Player player (folder);
        player.load (instrument (shape, 3, true), "first" + std::to_string (rebuild) + ".hlx");
        player.playFirst();
        if (rebuild == 1)
            player.engine.destroyVoices();
        player.load (instrument (shape, 4, true), "second" + std::to_string (rebuild) + ".hlx");
        outputs[rebuild] = player.playSecond();
    }
    EXPECT_TRUE (outputs[0] == outputs[1]);
}
