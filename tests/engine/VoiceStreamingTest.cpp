/*
 * Checks voice playback against several references: a streamed note against the same note from
 * memory, the run renderer against frame-by-frame rendering, and streamed output against closed
 * forms through loops, crossfades, files changed on disk, positions past 2^24 frames, short zones
 * and underruns. `noise` makes repeatable samples, `PitchTrack` fixes the per-frame pitch inputs,
 * and `ScriptRunner` renders one rig's voice 0 either frame by frame or in runs. `playScript`
 * drives every runner through the same events, clipping blocks at events and hold releases.
 * Streaming rigs' structure locks are held after events, and the script waits for refills between
 * blocks. A runner's `renderBlock` must be called with `from` increasing, as its output vectors
 * grow with each call.
 */
#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <vector>

#include "MDSVoice.h"
#include "MGroup.h"
#include "UnitTables.h"
#include "VoiceReference.h"
#include "VoiceRig.h"
#include "WaveFileWriter.h"

namespace
{
// Fills frames * channels values from a linear congruential generator seeded with `seed`, so equal
// arguments always give equal samples.
std::vector<int32_t> noise (int frames, int channels, int bits, uint32_t seed)
{
    std::vector<int32_t> samples (size_t (frames * channels));
    uint32_t state = seed;
    for (auto& s : samples)
    {
        state = state * 1'664'525u + 1'013'904'223u;
        // The arithmetic shift keeps the top `bits` bits of the state as a signed value: for bits
        // = 24 the shift is 8, giving −8,388,608 .. 8,388,607.
        s = int32_t (state) >> (32 - bits);
    }
    return samples;
}

// Zero attack and decay with sustain 0 keep the envelope at full level through the note, which the
// comparisons with closed forms rely on.
void flatEnvelope (MZoneSettings& s)
{
    s.attack = 0.0f;
    s.decay = 0.0f;
    s.sustain = 0.0f;
    s.release = 100.0f;
}

// How the pitch moves while a scenario plays.
enum Motion
{
    // The file is at 22,050 Hz, so the voice plays at rate 0.5 throughout.
    rateHalf,
    rateOdd, // 66,075 / 44,100 = 1.4983
    // The file is at 88,200 Hz, so the voice plays at rate 2.
    rateTwo,
    // The file is at 44,100 Hz and the PitchTrack bends, with rates taken to lie between 0.7 and
    // 1.5.
    bend,
    // The file is at 44,100 Hz and the rigs glide, with playMode 1 and a glide time of 30.
    glide,
    // The number of motions, used as the end of the parameter range.
    motionCount
};

// Zone shapes, sized from the buffer length N so that each one meets the ring in a different way.
enum ZoneKind
{
    // No loop, and the sample is three quarters of the playback length, so the voice reaches its
    // end and stops.
    toItsEnd,
    // A loop of n / 3 + 7 frames, which is shorter than one buffer.
    loopShorterThanBuffer,
    // A loop of n * 23 / 10 frames, which is longer than two buffers.
    loopLongerThanBuffer,
    // Playback starts 37 frames before the loop end, so the loop wraps almost at once.
    startNearLoopEnd,
    zoneKindCount
};

// Per-frame pitch inputs as the block renderer produces them: a bend smoothed by 0.01 a
// frame toward targets that change now and then, and an LFO.
struct PitchTrack
{
    std::vector<float> ratio, lfoOutput;
    std::vector<bool> moving;

    // Each 3,000 frames with `bending`, the target becomes (i / 3,000) % 5 * 1.7 − 3 semitones,
    // cycling through −3, −1.3, 0.4, 2.1 and 3.8. The ratio then steps 0.01 a frame toward the
    // target and snaps to it once within 0.01.
    PitchTrack (int frames, bool bending, bool lfo)
    {
        float current = 1.0f, target = 1.0f;
        for (int i = 0; i < frames; ++i)
        {
            if (bending && i % 3'000 == 0)
                target = semitonesToRatio (float ((i / 3'000) % 5) * 1.7f - 3.0f);
            // A frame counts as moving when the ratio changed on it, including the frame where it
            // lands on the target; the frame after that is steady.
            const bool move = current != target;
            if (move)
                current = std::abs (current - target) < 0.01f ? target
                                                              : current + (current < target ? 0.01f : -0.01f);
            ratio.push_back (current);
            moving.push_back (move);
            // The LFO output is sin(i * 0.002), with a period of about 3,142 frames, and it is 0
            // without `lfo`.
            lfoOutput.push_back (lfo ? float (std::sin (i * 0.002)) : 0.0f);
        }
    }
};

// Renders one voice per rig through the same script, in blocks, with the same pitch inputs.
// Runs use the run renderer; `perFrame` rigs use render with the engine's fields set frame by
// frame, as the block renderer would.
struct ScriptRunner
{
    VoiceRig& rig;
    // When true, `renderBlock` uses render frame by frame; when false, it uses renderRun.
    bool perFrame;
    const PitchTrack& track;
    // Copied into the engine's settings at each block, so both runners of a script modulate alike.
    float lfoDepth;
    // Whole-script output from frame 0, grown by each `renderBlock`.
    std::vector<float> left, right;

    // Renders frames [from, from + frames) into `left` and `right`, splitting them into runs of
    // `runFrames` when not per frame.
    void renderBlock (int from, int frames, int runFrames)
    {
        MVoice& voice = rig.voice (0);
        // Resizing keeps earlier blocks and zeroes the new frames, which is why `from` must only
        // increase.
        left.resize (size_t (from + frames), 0.0f);
        right.resize (size_t (from + frames), 0.0f);
        MInstrument& e = rig.engine;
        e.settings.lfoDepth = lfoDepth;
        if (perFrame)
        {
            for (int i = from; i < from + frames; ++i)
            {
                e.pitchRatio = track.ratio[size_t (i)];
                e.pitchMoving = track.moving[size_t (i)];
                e.lfo.lastOutput = track.lfoOutput[size_t (i)];
                float l = 0.0f, r = 0.0f;
                // A frame where render returns false keeps the 0 written by the resize.
                if (voice.render (l, r))
                {
                    left[size_t (i)] = l;
                    right[size_t (i)] = r;
                }
            }
            return;
        }
        // The per-frame LFO pitch factor, which only applies when lfoDestination is 1; otherwise
        // every factor is 1.
        std::vector<float> factor (static_cast<size_t> (frames));
        for (int i = 0; i < frames; ++i)
            factor[size_t (i)] = e.settings.lfoDestination == 1
                                     ? semitonesToRatio (track.lfoOutput[size_t (from + i)] * lfoDepth)
                                     : 1.0f;
        // The last run of a block may be short: 512 frames in runs of 61 give eight runs of 61 and
        // one of 24.
        for (int done = 0; done < frames; done += runFrames)
        {
            const int n = std::min (runFrames, frames - done);
            // A run is steady only when the LFO does not move pitch and no frame of the run has a
            // moving bend.
            bool steady = lfoDepth == 0.0f || e.settings.lfoDestination != 1;
            for (int i = 0; i < n; ++i)
                steady = steady && !track.moving[size_t (from + done + i)];
            // Pointers into the track and the factors, offset to the run's first frame.
            const MVoiceRunInputs inputs{track.ratio.data() + from + done, factor.data() + done, steady};
            // The engine's fields as they stand at the run's end, for starts between runs.
            e.pitchRatio = track.ratio[size_t (from + done + n - 1)];
            e.pitchMoving = track.moving[size_t (from + done + n - 1)];
            e.lfo.lastOutput = track.lfoOutput[size_t (from + done + n - 1)];
            // renderRun returns how many frames it played; the rest of the run is set to 0,
            // matching the silent frames of the per-frame branch.
            const int played =
                voice.renderRun (left.data() + from + done, right.data() + from + done, n, inputs);
            std::fill (left.begin() + from + done + played, left.begin() + from + done + n, 0.0f);
            std::fill (right.begin() + from + done + played, right.begin() + from + done + n, 0.0f);
        }
    }
};

// One script event: the frame it happens at, what kind it is, and the note to start.
struct Event
{
    int frame;
    enum Kind
    {
        start,
        // Started like `start`; what makes it legato comes from the engine's play mode.
        legato,
        // The voice is stolen first, then started with the new note.
        steal
    } kind;
    uint8_t note;
};

// Plays a script of events on voice 0 of every rig alike. A streaming rig's loader is held
// back (the test holds its structure lock) for `heldFrames` after each event; otherwise the
// script waits for the refills between blocks of `blockFrames`.
void playScript (std::vector<ScriptRunner*> runners, const std::vector<MZone*>& zones,
                 const std::vector<Event>& events, int frames, int blockFrames, int runFrames, int heldFrames)
{
    // `next` indexes `events`, which must be in frame order. An event frame is always reached
    // exactly, because blocks are cut at the next event.
    size_t next = 0;
    int heldUntil = -1;
    // One lock slot per runner, filled only for streaming rigs when heldFrames > 0.
    std::vector<std::unique_lock<std::recursive_mutex>> held (runners.size());
    bool holding = false;
    for (int at = 0; at < frames;)
    {
        // Only one event is handled per pass; a second event at the same frame gets a zero-length
        // block, then its own pass.
        if (next < events.size() && events[next].frame == at)
        {
            for (size_t r = 0; r < runners.size(); ++r)
            {
                VoiceRig& rig = runners[r]->rig;
                MVoice& voice = rig.voice (0);
                // The lock is taken once per hold, before the start, so the loader cannot serve
                // the new note's refills until heldUntil.
                if (heldFrames > 0 && rig.engine.settings.diskStreaming != 0 && !held[r].owns_lock())
                {
                    held[r] = std::unique_lock (rig.engine.structureLock);
                    holding = true;
                }
                const Event& e = events[next];
                if (e.kind == Event::steal)
                    voice.steal();
                // zones[r] belongs to runners[r]'s rig; each rig starts its own zone.
                voice.start (zones[r], e.note, 127, 0);
            }
            heldUntil = at + heldFrames;
            ++next;
        }
        // A block ends at the earliest of the script end, the block size, the next event and the
        // hold release.
        int end = std::min (frames, at + blockFrames);
        if (next < events.size())
            end = std::min (end, events[next].frame);
        if (holding)
            end = std::min (end, heldUntil);
        for (ScriptRunner* runner : runners)
            runner->renderBlock (at, end - at, runFrames);
        at = end;
        // All locks are released together once the hold runs out.
        if (holding && at >= heldUntil)
        {
            for (auto& lock : held)
                if (lock.owns_lock())
                    lock.unlock();
            holding = false;
        }
        // Refills are awaited only once no lock is held, so a held stretch plays only what was
        // buffered before the event.
        if (!holding)
            for (ScriptRunner* runner : runners)
                runner->rig.waitForRefills();
    }
}
} // namespace

//==============================================================================
// A streamed note sounds exactly as the same note played from memory: memcmp of the outputs
// over kinds, channels, qualities, buffer sizes, zones and pitch motions, with starts, Legato
// restarts and steals made while the loader is held back.

using Scenario = std::tuple<bool, int, int, int, int, int>; // 16-bit, channels, quality, N, zone, motion

// Parameterised over the Scenario tuple; it needs no setup of its own.
class MemoryVersusStreaming : public testing::TestWithParam<Scenario>
{
};

TEST_P (MemoryVersusStreaming, OutputIsBitIdentical)
{
    juce::ScopedNoDenormals noDenormals;
    const Scenario& scenario = GetParam();
    const bool sixteenBit = std::get<0> (scenario);
    const int channels = std::get<1> (scenario), quality = std::get<2> (scenario), n = std::get<3> (scenario);
    const int zoneKind = std::get<4> (scenario), motion = std::get<5> (scenario);
    // The playback length, in file frames, is n * (crossings + 2): 54,272 for n = 1,024, 40,960
    // for n = 4,096 and 176,400 for n = 44,100.
    const int crossings = n == 1'024 ? 52 : n == 4'096 ? 8 : 2;
    const int64_t playback = int64_t (n) * (crossings + 2);

    // The voice's rate is fileRate / 44,100, for example 0.5 at 22,050 Hz and 2 at 88,200 Hz.
    const int32_t fileRate = motion == rateHalf  ? 22'050
                             : motion == rateOdd ? 66'075
                             : motion == rateTwo ? 88'200
                                                 : 44'100;
    // The lowest rate the motion reaches. Dividing playback by it sizes `frames`, so even the
    // slowest pass covers the playback length. For n = 1,024 at rateHalf with a loop, that gives
    // 54,272 / 0.5 = 108,544 frames.
    const double slowest = motion == rateHalf ? 0.5
                           : motion == glide  ? 0.5
                           : motion == bend   ? 0.7
                                              : fileRate / 44'100.0;
    // The highest rate, which sizes blocks and holds so that one block never consumes more than
    // half a buffer.
    const double fastest = motion == bend ? 1.5 : motion == glide ? 1.2 : fileRate / 44'100.0;
    // toItsEnd renders 0.9 of that length, which is still longer than its sample.
    const int frames = int (double (playback) / slowest * (zoneKind == toItsEnd ? 0.9 : 1.0));

    VoiceRig::ZoneRecipe recipe;
    recipe.channels = channels;
    recipe.bits = sixteenBit ? 16 : 24;
    recipe.sampleRate = fileRate;
    int sampleFrames = 0;
    switch (zoneKind)
    {
        case toItsEnd:
            // For n = 4,096 the sample has 30,720 frames against 40,960 of playback, so the voice
            // ends before the script does.
            sampleFrames = int (playback * 3 / 4);
            recipe.edit = [] (MZoneSettings& s) { flatEnvelope (s); };
            break;
        case loopShorterThanBuffer:
            // For n = 1,024 the loop is 512 .. 860, 348 frames inside a 2,148-frame sample.
            sampleFrames = 2 * n + 100;
            recipe.edit = [n] (MZoneSettings& s)
            {
                flatEnvelope (s);
                s.loopMode = 2;
                s.loopStart = uint64_t (n / 2);
                s.loopEnd = uint64_t (n / 2 + n / 3 + 7);
            };
            break;
        case loopLongerThanBuffer:
            // For n = 1,024 the loop is 256 .. 2,611, 2,355 frames inside a 4,096-frame sample.
            sampleFrames = 4 * n;
            recipe.edit = [n] (MZoneSettings& s)
            {
                flatEnvelope (s);
                s.loopMode = 2;
                s.loopStart = uint64_t (n / 4);
                s.loopEnd = uint64_t (n / 4 + n * 23 / 10);
            };
            break;
        default:
            // For n = 1,024 the loop is 1,000 .. 2,547 and playback starts at 2,510.
            sampleFrames = 2 * n + 2'000;
            recipe.edit = [n] (MZoneSettings& s)
            {
                flatEnvelope (s);
                s.loopMode = 2;
                s.loopStart = 1'000;
                s.loopEnd = uint64_t (1'000 + n * 3 / 2 + 11);
                s.start = s.loopEnd - 37;
            };
            break;
    }
    // The seed mixes n, the zone kind and the channel count, so the scenarios play different
    // noise.
    recipe.samples = noise (sampleFrames, channels, recipe.bits, uint32_t (n + zoneKind * 7 + channels));

    VoiceRig::Options options;
    options.sixteenBit = sixteenBit;
    options.quality = quality;
    options.bufferFrames = n;
    options.polyphony = 1;
    // Both rigs share every option except streaming.
    VoiceRig memory (options);
    options.streaming = true;
    VoiceRig streamed (options);
    // Both rigs get the same play mode, glide time and last note, so the first start behaves the
    // same in each.
    for (VoiceRig* rig : {&memory, &streamed})
    {
        rig->engine.settings.playMode = motion == glide ? 1 : 0;
        rig->engine.settings.glideTime = 30.0f;
        rig->engine.lastNote = 48;
    }
    // One file is written, and both rigs load it with the same edit.
    const std::string path = memory.writeWav (recipe);
    MZone& memoryZone = memory.addZoneFromFile (path, recipe.edit);
    MZone& streamedZone = streamed.addZoneFromFile (path, recipe.edit);
    // The options must really give one memory zone and one streamed zone, or the comparison proves
    // nothing.
    ASSERT_FALSE (memoryZone.streaming);
    ASSERT_TRUE (streamedZone.streaming);

    // Only `bend` moves the ratio, and no LFO is used here.
    const PitchTrack track (frames, motion == bend, false);
    ScriptRunner a{memory, false, track, 0.0f, {}, {}};
    ScriptRunner b{streamed, false, track, 0.0f, {}, {}};
    // A start, then a legato change at a third and a steal at two thirds, each followed by a hold
    // on the streaming loader.
    const std::vector<Event> events{
        {0, Event::start, 60}, {frames / 3, Event::legato, 63}, {2 * frames / 3, Event::steal, 58}};
    // A block never takes the ring through more than half a buffer.
    const int blockFrames = std::max (64, int (n / (2.0 * fastest)));
    // The hold stays within half a buffer of playback and is capped at 300 frames.
    const int heldFrames = std::min (300, int (n / (2.0 * fastest)));
    // Runs of 97 frames cut across the blocks, events and holds.
    playScript ({&a, &b}, {&memoryZone, &streamedZone}, events, frames, blockFrames, 97, heldFrames);

    // A script that stopped early would leave `a.left` short.
    ASSERT_EQ (a.left.size(), size_t (frames));
    EXPECT_EQ (std::memcmp (a.left.data(), b.left.data(), a.left.size() * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (a.right.data(), b.right.data(), a.right.size() * sizeof (float)), 0);
    // Finds the first differing frame for the failure message, as memcmp only says that the
    // outputs differ.
    for (int i = 0; i < frames; ++i)
        if (a.left[size_t (i)] != b.left[size_t (i)] || a.right[size_t (i)] != b.right[size_t (i)])
        {
            ADD_FAILURE() << "first difference at frame " << i << ": " << a.left[size_t (i)] << " vs "
                          << b.left[size_t (i)];
            break;
        }
    // Every block had to arrive in time, or silence could hide in both outputs.
    EXPECT_EQ (streamed.engine.streamService.getUnderrunCount(), 0u);
    // The notes were heard, not two silences.
    EXPECT_GT (std::count_if (a.left.begin(), a.left.end(), [] (float x) { return x != 0.0f; }), frames / 3);
}

// 2 × 2 × 3 × 3 × 4 × 5 = 720 scenarios.
INSTANTIATE_TEST_SUITE_P (Voices, MemoryVersusStreaming,
                          testing::Combine (testing::Bool(), testing::Values (1, 2),
                                            testing::Values (0, 1, 2), testing::Values (1'024, 4'096, 44'100),
                                            testing::Range (0, int (zoneKindCount)),
                                            testing::Range (0, int (motionCount))));

//==============================================================================
// The run renderer gives what frame-by-frame rendering gives, bit for bit, across kernels,
// sample kinds, channels, sources, pitch motion, LFO and hand-overs inside runs.

TEST (VoiceRuns, RunsMatchFrameByFrameRenderingBitForBit)
{
    juce::ScopedNoDenormals noDenormals;
    // 2 × 2 × 2 × 4 × 4 = 128 combinations, each rendering the same script in two rigs.
    for (const bool streaming : {false, true})
        for (const bool sixteenBit : {true, false})
            for (const int channels : {1, 2})
                for (const int quality : {0, 1, 2, 7})
                    for (const int motion : {0, 1, 2, 3}) // steady, bend, LFO, glide
                    {
                        SCOPED_TRACE (testing::Message()
                                      << (streaming ? "streamed" : "memory")
                                      << (sixteenBit ? " 16-bit" : " float") << " channels " << channels
                                      << " quality " << quality << " motion " << motion);
                        VoiceRig::Options options;
                        options.streaming = streaming;
                        options.sixteenBit = sixteenBit;
                        options.quality = quality;
                        options.polyphony = 1;
                        VoiceRig frameRig (options), runRig (options);
                        // A 9,000-frame file at 48 kHz with a shaped envelope and a loop of 2,000
                        // .. 5,000, so the envelope stages and the loop wraps fall inside runs.
                        VoiceRig::ZoneRecipe recipe{channels, 16, noise (9'000, channels, 16, 3), 48'000,
                                                [] (MZoneSettings& s)
                                                {
                                                    s.attack = 3.0f;
                                                    s.decay = 20.0f;
                                                    s.sustain = -12.0f;
                                                    s.release = 5.0f;
                                                    s.loopMode = 2;
                                                    s.loopStart = 2'000;
                                                    s.loopEnd = 5'000;
                                                }};
                        const std::string path = frameRig.writeWav (recipe);
                        // A 700-frame one-shot at 44,100 Hz, short enough to end inside a run.
                        VoiceRig::ZoneRecipe shortSpec{channels, 16, noise (700, channels, 16, 5), 44'100,
                                                     flatEnvelope};
                        const std::string shortPath = frameRig.writeWav (shortSpec);
                        for (VoiceRig* rig : {&frameRig, &runRig})
                        {
                            // With lfoDestination 1, the LFO moves pitch whenever lfoDepth is
                            // non-zero, which is only for motion 2.
                            rig->engine.settings.lfoDestination = 1;
                            rig->engine.settings.playMode = motion == 3 ? 2 : 0;
                            rig->engine.settings.glideTime = 40.0f;
                        }
                        std::vector<MZone*> zones{&frameRig.addZoneFromFile (path, recipe.edit),
                                                  &runRig.addZoneFromFile (path, recipe.edit)};
                        std::vector<MZone*> shortZones{&frameRig.addZoneFromFile (shortPath, flatEnvelope),
                                                       &runRig.addZoneFromFile (shortPath, flatEnvelope)};
                        constexpr int frames = 12'000;
                        const PitchTrack track (frames, motion == 1, motion == 2);
                        // `f` renders frame by frame and `r` renders in runs, with the same track
                        // and LFO depth.
                        ScriptRunner f{frameRig, true, track, motion == 2 ? 0.8f : 0.0f, {}, {}};
                        ScriptRunner r{runRig, false, track, motion == 2 ? 0.8f : 0.0f, {}, {}};
                        const std::vector<Event> events{{0, Event::start, 60},
                                                        {2'500, Event::legato, 67},
                                                        {5'000, Event::steal, 55},
                                                        {9'000, Event::steal, 62}};
                        // Runs of 61 frames do not line up with 512-frame blocks or with the
                        // events at 2,500 and 5,000. With no hold, refills are awaited after every
                        // block.
                        playScript ({&f, &r}, zones, events, 9'000, 512, 61, 0);
                        // A short one-shot note that ends inside a run, then silence.
                        for (size_t k = 0; k < 2; ++k)
                        {
                            VoiceRig& rig = k == 0 ? frameRig : runRig;
                            rig.voice (0).silence();
                            rig.voice (0).start (shortZones[k], 60, 127, 0);
                        }
                        // 3,000 frames cover the 700-frame note and the silence after it, in runs
                        // of 61.
                        f.renderBlock (9'000, 3'000, 61);
                        r.renderBlock (9'000, 3'000, 61);
                        ASSERT_EQ (f.left.size(), r.left.size());
                        EXPECT_EQ (std::memcmp (f.left.data(), r.left.data(), f.left.size() * sizeof (float)),
                                   0);
                        EXPECT_EQ (
                            std::memcmp (f.right.data(), r.right.data(), f.right.size() * sizeof (float)), 0);
                        for (size_t i = 0; i < f.left.size(); ++i)
                            if (f.left[i] != r.left[i] || f.right[i] != r.right[i])
                            {
                                ADD_FAILURE() << "first difference at " << i << ": " << f.left[i] << " vs "
                                              << r.left[i];
                                break;
                            }
                        // The voices must also end at the same position, not just produce the same
                        // samples.
                        EXPECT_EQ (frameRig.voice (0).getFramePosition(),
                                   runRig.voice (0).getFramePosition());
                    }
}

//==============================================================================

namespace
{
// Divides each sample by `scale` and rounds it through float, so the reference starts from values
// that a float can hold.
std::vector<double> valuesOf (const std::vector<int32_t>& samples, double scale)
{
    std::vector<double> values;
    for (int32_t s : samples)
        values.push_back (double (float (double (s) / scale)));
    return values;
}

// Renders in blocks a buffer's worth of playback apart at most, waiting for refills between.
std::vector<float> renderStreamed (VoiceRig& rig, MVoice& voice, int frames, int blockFrames)
{
    std::vector<float> out, left, right;
    for (int done = 0; done < frames; done += blockFrames)
    {
        rig.renderFrames (voice, std::min (blockFrames, frames - done), left, right);
        out.insert (out.end(), left.begin(), left.end());
        rig.waitForRefills();
    }
    return out;
}
} // namespace

// Refills continue where the zone's head ended and read through the loop crossfade, so the
// stream is the closed-form crossfaded playback whatever the buffer size and wherever the
// refill boundaries cut the fades.
TEST (VoiceStreaming, CrossfadedLoopsMatchTheClosedFormAcrossRefills)
{
    juce::ScopedNoDenormals noDenormals;
    // 20,000 mono 24-bit frames, shared by every case.
    const std::vector<int32_t> samples = noise (20'000, 1, 24, 21);
    struct Case
    {
        int64_t start, loopStart, loopEnd;
        int32_t crossfade;
    };
    // Covers a loop from the start, a start inside the loop (11,000 within 5,000 .. 12,000), a
    // 1,500-frame loop shorter than N = 4,096 and 44,100, and a larger crossfade setting.
    for (const int n : {1'024, 4'096, 44'100})
        for (const Case& c : {Case{0, 6'000, 13'000, 1}, Case{11'000, 5'000, 12'000, 1},
                              Case{0, 2'000, 3'500, 1}, Case{0, 10'000, 19'000, 2}})
        {
            SCOPED_TRACE (testing::Message() << "N " << n << ", loop " << c.loopStart << ".." << c.loopEnd
                                             << " from " << c.start);
            VoiceRig::Options options;
            options.streaming = true;
            options.sixteenBit = false;
            options.bufferFrames = n;
            VoiceRig rig (options);
            // A 33,075 Hz file at 44,100 Hz output plays at rate 0.75.
            MZone& zone = rig.addZone ({1, 24, samples, 33'075,
                                        [&] (MZoneSettings& s)
                                        {
                                            flatEnvelope (s);
                                            s.start = uint64_t (c.start);
                                            s.loopMode = 2;
                                            s.loopStart = uint64_t (c.loopStart);
                                            s.loopEnd = uint64_t (c.loopEnd);
                                            s.loopCrossfade = c.crossfade;
                                        }});
            // The reference reads back the zone's settings after loading, so it plays the loop the
            // zone actually kept.
            PlaybackReference reference;
            reference.left = reference.right = valuesOf (samples, 8'388'608.0);
            reference.start = int64_t (zone.settings.start);
            reference.end = int64_t (zone.settings.end);
            reference.looping = true;
            reference.loopStart = int64_t (zone.settings.loopStart);
            reference.loopEnd = int64_t (zone.settings.loopEnd);
            // The crossfade length in frames is taken from the zone's own mapping of the setting.
            reference.crossfade = MZone::crossfadeLengthFor (c.crossfade);
            MVoice& voice = rig.voice (0);
            ASSERT_TRUE (voice.start (&zone, 60, 127, 0));
            // The head may be shorter than a buffer (a sample ending before N frames from start):
            // the first refills are then due sooner.
            rig.waitForRefills();
            constexpr int frames = 60'000; // several passes of each loop at rate 0.75
            // Blocks are at least 256 frames and at most half a buffer: for n = 1,024, 512 output
            // frames consume 384 file frames.
            const std::vector<float> out = renderStreamed (rig, voice, frames, std::max (256, n / 2));
            // A looping reference never stops early, so it has exactly `frames` values.
            const auto expected = reference.output (2, 0.75, frames, 0);
            ASSERT_EQ (expected.size(), size_t (frames));
            for (size_t k = 0; k < expected.size(); ++k)
                ASSERT_NEAR (out[k], expected[k], 2.0e-6) << k;
            EXPECT_EQ (rig.engine.streamService.getUnderrunCount(), 0u);
        }
}

// A sample file truncated, then deleted, while its note streams: what the refills cannot read
// as it was at load plays as silence, in step, and nothing breaks. A file rewritten with
// another channel count is not read either.
TEST (VoiceStreaming, ASampleChangedOnDiskTurnsSilentInStep)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr int sampleFrames = 20'000;
    // A ramp from 1,000 to 7,999 that repeats every 7,000 frames, never 0, so silence cannot pass
    // for a sample.
    std::vector<int32_t> samples (sampleFrames);
    for (int i = 0; i < sampleFrames; ++i)
        samples[size_t (i)] = 1'000 + (i % 7'000);
    for (const bool rewrite : {false, true})
    {
        SCOPED_TRACE (rewrite ? "rewritten as stereo" : "truncated, then deleted");
        VoiceRig::Options options;
        options.streaming = true;
        options.quality = 0;
        VoiceRig rig (options);
        // 16-bit mono at 44,100 Hz plays at rate 1, so output frame k is file frame k.
        VoiceRig::ZoneRecipe recipe{1, 16, samples, 44'100, flatEnvelope};
        const std::string path = rig.writeWav (recipe);
        MZone& zone = rig.addZoneFromFile (path, flatEnvelope);
        MVoice& voice = rig.voice (0);
        ASSERT_TRUE (voice.start (&zone, 60, 127, 0));

        // Head and blocks 0 .. 2 (frames up to 4,095) are read before the change.
        std::vector<float> out = renderStreamed (rig, voice, 3'000, 512);
        constexpr int cut = 6'500;
        if (rewrite)
            WaveFileWriter::pcm (2, 16, std::vector<int32_t> (size_t (sampleFrames * 2), 9'999)).save (path);
        else
            std::filesystem::resize_file (path, 44 + 2 * cut);
        std::vector<float> more = renderStreamed (rig, voice, 3'000, 512);
        out.insert (out.end(), more.begin(), more.end());
        if (!rewrite)
            std::filesystem::remove (path);
        more = renderStreamed (rig, voice, 10'000, 512);
        out.insert (out.end(), more.begin(), more.end());

        // A rewritten file yields nothing past what was read before the change, while a truncated
        // one still yields frames up to the cut.
        const int lastRead = rewrite ? 4'096 : cut;
        for (int k = 0; k < 16'000; ++k)
        {
            const float expected = k < lastRead ? float (samples[size_t (k)]) / 32'768.0f : 0.0f;
            ASSERT_EQ (out[size_t (k)], expected) << k;
        }
        // The voice keeps playing silence and is still at 16,000, in step with the frames
        // rendered.
        EXPECT_TRUE (voice.isPlaying());
        EXPECT_EQ (voice.getFramePosition(), 16'000);
        EXPECT_EQ (rig.engine.streamService.getUnderrunCount(), 0u);
    }
}

// Positions are a 64-bit frame and a double fraction in both kinds: past 2^24 frames the
// fraction is kept exactly (a float position would step by whole frames there).
TEST (VoiceStreaming, PositionsPast2To24FramesKeepTheirFraction)
{
    juce::ScopedNoDenormals noDenormals;
    // 16,781,312 frames, just past 2^24.
    constexpr uint64_t frames = (uint64_t (1) << 24) + 4'096;
    TemporaryFolder folder;
    const std::string path = folder.file ("long.wav");
    writeRampWav (path, frames);
    for (const bool streaming : {false, true})
    {
        SCOPED_TRACE (streaming ? "streamed" : "in memory");
        VoiceRig::Options options;
        options.streaming = streaming;
        options.quality = 0;
        options.bufferFrames = 4'096;
        // A 44,100 Hz file at 58,800 Hz output plays at rate 0.75.
        options.sampleRate = 58'800.0f; // rate 0.75
        VoiceRig rig (options);
        // Starting 16 frames below 2^24, the position crosses it after about 21 frames.
        constexpr int64_t start = (int64_t (1) << 24) - 16;
        MZone& zone = rig.addZoneFromFile (path,
                                           [] (MZoneSettings& s)
                                           {
                                               flatEnvelope (s);
                                               s.start = uint64_t (start);
                                           });
        MVoice& voice = rig.voice (0);
        ASSERT_TRUE (voice.start (&zone, 60, 127, 0));
        ASSERT_EQ (voice.rate, 0.75);
        std::vector<float> out, left, right;
        for (int k = 0; k < 5'000; ++k)
        {
            rig.renderFrames (voice, 1, left, right);
            out.push_back (left[0]);
            const double position = double (start) + double (k + 1) * 0.75;
            // Multiples of 0.75 added to this start are exact in double, so equality is exact.
            ASSERT_EQ (double (voice.getFramePosition()) + voice.getFraction(), position) << k;
            // Waiting every 1,000 frames consumes 750 file frames between waits, well within a
            // 4,096-frame buffer.
            if (k % 1'000 == 0)
                rig.waitForRefills();
        }
        for (int k = 0; k < 5'000; ++k)
        {
            const double p = double (start) + double (k) * 0.75;
            const auto whole = int64_t (p);
            // The ramp's value at a frame: (frame % 4,096 − 2,048) / 32,768.
            const double x1 = double ((whole % 4'096) - 2'048) / 32'768.0;
            const double x2 = double (((whole + 1) % 4'096) - 2'048) / 32'768.0;
            // Quality 0 is linear interpolation between the two frames around the position.
            ASSERT_NEAR (out[size_t (k)], x1 + (x2 - x1) * (p - double (whole)), 1.0e-6) << k;
        }
    }
}

// A 10,000-frame zone without loop and N = 44,100: the head alone plays, the voice stops at
// the zone's end, and the refills it asked for (reading past the end) are never heard.
TEST (VoiceStreaming, AZoneShorterThanTheHeadPlaysItsHeadAndStops)
{
    VoiceRig::Options options;
    options.streaming = true;
    options.bufferFrames = 44'100;
    VoiceRig rig (options);
    // 10,000 frames at a constant 12,000, shorter than N = 44,100.
    MZone& zone = rig.addZone ({1, 16, std::vector<int32_t> (10'000, 12'000), 44'100, flatEnvelope});
    // The preload is capped at the sample's length.
    EXPECT_EQ (zone.getPreloadFrames(), 10'000u);
    MVoice& voice = rig.voice (0);
    ASSERT_TRUE (voice.start (&zone, 60, 127, 0));
    std::vector<float> left, right;
    // Renders 2,000 frames past the zone's end.
    rig.renderFrames (voice, 12'000, left, right);
    EXPECT_FALSE (voice.isPlaying());
    // Frame 9,997 is still the full value before the stop.
    EXPECT_EQ (left[9'997], 12'000.0f / 32'768.0f);
    EXPECT_EQ (left[9'998], 0.0f); // the voice stops on reaching `end` (frame 9,999)
    // Lets the refills the voice asked for finish before the rig goes away.
    rig.waitForRefills();
}

// A block not refilled in time plays as silence while the ring keeps time; reading resumes
// with the block that arrives, and each late block counts once.
TEST (VoiceStreaming, AnUnderrunIsSilentKeepsTimeAndResumes)
{
    juce::ScopedNoDenormals noDenormals;
    VoiceRig::Options options;
    options.streaming = true;
    options.quality = 0;
    VoiceRig rig (options);
    std::vector<int32_t> samples (20'000);
    // Values 100 .. 10,099, all non-zero, so a silent frame stands out.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int32_t (100 + i % 10'000);
    MZone& zone = rig.addZone ({1, 16, samples, 44'100, flatEnvelope});
    MVoice& voice = rig.voice (0);
    std::vector<float> left, right;
    {
        // Holding the structure lock keeps the loader from filling blocks 0 and 1.
        std::lock_guard heldBack (rig.engine.structureLock);
        ASSERT_TRUE (voice.start (&zone, 60, 127, 0));
        rig.renderFrames (voice, 2'500, left, right); // head, then blocks 0 and 1 missing
        for (int k = 0; k < 1'024; ++k)
            ASSERT_EQ (left[size_t (k)], float (samples[size_t (k)]) / 32'768.0f) << k;
        for (int k = 1'024; k < 2'500; ++k)
            ASSERT_EQ (left[size_t (k)], 0.0f) << k;
        // The refill requests are still pending while the lock is held.
        EXPECT_TRUE (rig.engine.streamService.isRefillOutstanding());
    }
    // Blocks 0 and 1 each count once, however many of their frames were silent.
    EXPECT_EQ (rig.engine.streamService.getUnderrunCount(), 2u);
    rig.waitForRefills();
    // Still in block 1 (frames 2,048 .. 3,071): it arrived, and the note goes on in time.
    const std::vector<float> resumed = renderStreamed (rig, voice, 2'000, 500);
    for (int k = 0; k < 2'000; ++k)
        ASSERT_EQ (resumed[size_t (k)], float (samples[size_t (2'500 + k)]) / 32'768.0f) << k;
    // 2,500 frames under the hold plus 2,000 after it.
    EXPECT_EQ (voice.getFramePosition(), 4'500);
}
