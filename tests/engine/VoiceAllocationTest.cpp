/*
 * Drives an engine through EngineFixture to check how note-ons get voices. It covers play modes
 * across layer layouts with glide, choke ids, stealing from a full pool, fixed velocity, and
 * velocity as LFO depth. Each case builds an instrument from ramp or constant zones, loads it,
 * sends notes and renders. It then inspects the voice pool through census or reads the output
 * channel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "EngineFixture.h"

namespace
{
using Writer = InstrumentFileWriter;

// A rising ramp at the output rate: one step of 1/32768 per frame read, so the output's
// slope is the voice's playback rate.
Writer::Zone rampZone (int32_t sampleRate)
{
    // 30,000 steps stay below the int16 maximum of 32,767, so the ramp never wraps inside the
    // sample.
    std::vector<int16_t> values (30'000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = int16_t (i);
    return EngineFixture::zone (values, false, sampleRate);
}

// Multiplying the step between two output frames by 32,768 undoes the ramp's scale. A voice
// reading at half speed steps 0.5/32,768 per frame, so this returns 0.5. at() throws if frame + 1
// is past the rendered output.
double rateAt (const EngineFixture& fixture, size_t frame)
{
    const auto& out = fixture.channel (0);
    return double (out.at (frame + 1) - out.at (frame)) * 32'768.0;
}

enum class Layout
{
    oneZone,
    stackOfThree,
    twoGroups
};

// Voices one note-on should start: one zone, three stacked zones, or one zone in each of two
// groups.
int layersOf (Layout layout)
{
    return layout == Layout::oneZone ? 1 : (layout == Layout::stackOfThree ? 3 : 2);
}

void build (EngineFixture& fixture, Layout layout, int32_t playMode, float glideMs)
{
    // Sixteen voices leave room for both notes in every layout, so no case here depends on
    // stealing.
    fixture.setPolyphony (16);
    fixture.writer.settings.playMode = playMode;
    fixture.writer.settings.glideTime = glideMs;
    fixture.writer.settings.interpolationQuality = 0;
    switch (layout)
    {
        case Layout::oneZone:
            fixture.useZone (rampZone (48'000));
            break;
        case Layout::stackOfThree:
            fixture.useZones ({rampZone (48'000), rampZone (48'000), rampZone (48'000)});
            break;
        case Layout::twoGroups:
            fixture.useZone (rampZone (48'000));
            // The second group is appended after useZone, so it holds its own ramp zone next to
            // the fixture's first group.
            fixture.writer.groups.push_back ({"Second", EngineFixture::group(), {}, {rampZone (48'000)}});
            break;
    }
}

struct Census
{
    // A multiset is used because stacked layers put the same note in more than once.
    std::multiset<int> soundingNotes; // playing, not released
    int playing = 0;
};

Census census (const EngineFixture& fixture)
{
    Census c;
    // Voices that have stopped are skipped, and released but still fading voices count only toward
    // playing.
    for (const auto& voice : fixture.engine->voices)
    {
        if (!voice->isPlaying())
            continue;
        ++c.playing;
        if (!voice->isReleased())
            c.soundingNotes.insert (voice->getNote());
    }
    return c;
}
} // namespace

// 3 modes x 3 layouts x 2 glide times x 2 second notes make 36 runs, each with a fresh fixture.
// Mode numbers index modeNames.
TEST (VoiceAllocation, PlayModesAcrossLayersGlidesAndRetriggers)
{
    const char* modeNames[] = {"Poly", "Mono", "Legato"};
    for (int32_t mode : {0, 1, 2})
        for (Layout layout : {Layout::oneZone, Layout::stackOfThree, Layout::twoGroups})
            for (float glide : {0.0f, 100.0f})
                for (int second : {72, 60})
                {
                    SCOPED_TRACE (std::string (modeNames[mode]) + " layout " + std::to_string (int (layout)) +
                                  " glide " + std::to_string (int (glide)) + " second note " +
                                  std::to_string (second));
                    EngineFixture fixture;
                    build (fixture, layout, mode, glide);
                    ASSERT_TRUE (fixture.load (48'000.0f));
                    const int layers = layersOf (layout);

                    fixture.noteOn (60);
                    fixture.render (1000, 500);
                    // After the first note, each layer holds exactly one voice.
                    ASSERT_EQ (census (fixture).playing, layers);
                    // The output is cleared so that rateAt's frame indexes count from the second
                    // note.
                    fixture.clearOutput();
                    fixture.noteOn (uint8_t (second));
                    fixture.render (6000, 500);

                    const Census after = census (fixture);
                    std::multiset<int> expected;
                    // Every mode leaves one voice per layer on the second note. Only Poly also
                    // keeps note 60 sounding per layer.
                    for (int i = 0; i < layers; ++i)
                    {
                        expected.insert (second);
                        if (mode == 0)
                            expected.insert (60);
                    }
                    EXPECT_EQ (after.soundingNotes, expected);
                    // Mono's earlier voices have faded; Legato took them over.
                    EXPECT_EQ (after.playing, mode == 0 ? 2 * layers : layers);

                    // The glide is measured only on one ramp zone rising an octave, where the rate
                    // ratio is easy to predict.
                    if (layout != Layout::oneZone || second != 72)
                        continue;

                    // Glide: only outside Poly; from the earlier note's pitch to the new one in
                    // the glide time (4,800 frames at 48 kHz), measured on the playback rate
                    // relative to where it ends.
                    const double end = rateAt (fixture, 5500);
                    // Poly or zero glide: the rate at frame 100 already equals the final rate.
                    if (mode == 0 || glide == 0.0f)
                    {
                        EXPECT_NEAR (rateAt (fixture, 100) / end, 1.0, 1e-3);
                        continue;
                    }
                    // Going from 60 to 72 the glide starts at ratio 0.5. At frame 100 of 4,800 it
                    // reaches 0.5 + 0.5 * 100 / 4800, about 0.5104. At frame 2,400 it reaches
                    // 0.75.
                    EXPECT_NEAR (rateAt (fixture, 100) / end, 0.5 + 0.5 * 100.0 / 4800.0, 2e-3);
                    EXPECT_NEAR (rateAt (fixture, 2400) / end, 0.75, 2e-3);
                    // Just before the glide time ends the rate is still below the target; just
                    // after, it has arrived.
                    EXPECT_LT (rateAt (fixture, 4790) / end, 1.0);
                    EXPECT_NEAR (rateAt (fixture, 4810) / end, 1.0, 1e-4);
                }
}

TEST (VoiceAllocation, ChokeIdsSilenceEarlierNotesButNeverTheirOwnLayers)
{
    struct Case
    {
        const char* what;
        int32_t zoneId;
        int zones;
        int soundingAfterSecondNote;
    };
    // With id 5, note 62 silences note 60, leaving 1 voice playing. Id 0 leaves both. Three
    // stacked zones of one id leave only the three voices of note 62.
    const Case cases[] = {
        {"id 5 chokes the earlier note", 5, 1, 1},
        {"id 0 never chokes", 0, 1, 2},
        {"stacked layers of one id", 5, 3, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineFixture fixture;
        fixture.setPolyphony (8);
        std::vector<Writer::Zone> zones;
        for (int i = 0; i < c.zones; ++i)
        {
            zones.push_back (EngineFixture::constantZone (1000));
            // Every zone of a case shares the same id, so the stacked case tests a note's layers
            // against each other.
            zones.back().record.zoneId = c.zoneId;
        }
        fixture.useZones (zones);
        ASSERT_TRUE (fixture.load());
        fixture.noteOn (60);
        fixture.render (100, 100);
        fixture.noteOn (62);
        fixture.render (300, 100);
        const Census after = census (fixture);
        EXPECT_EQ (after.playing, c.soundingAfterSecondNote);
        // Each zone of the second note must still be sounding.
        EXPECT_EQ (int (after.soundingNotes.count (62)), c.zones);
    }
}

TEST (VoiceAllocation, AFullPoolStealsTheOldestVoice)
{
    EngineFixture fixture;
    // Three voices with three held notes fill the pool, so note 63 must steal.
    fixture.setPolyphony (3);
    fixture.useZone (EngineFixture::constantZone (1000));
    ASSERT_TRUE (fixture.load());
    for (uint8_t note : {60, 61, 62})
    {
        fixture.noteOn (note);
        fixture.render (10, 10);
    }
    auto& voices = fixture.engine->voices;
    ASSERT_EQ (voices.size(), 3u);

    // The new note waits for the oldest voice's fade, then starts on it.
    fixture.noteOn (63);
    fixture.render (10, 10);
    // The oldest voice is first released, keeping note 60 while it fades, and only later carries
    // note 63.
    EXPECT_EQ (voices[0]->getNote(), 60);
    EXPECT_TRUE (voices[0]->isReleased());
    fixture.render (200, 100);
    EXPECT_EQ (voices[0]->getNote(), 63);
    EXPECT_FALSE (voices[0]->isReleased());

    fixture.noteOn (64);
    fixture.render (200, 100);
    // The next steal takes note 61's voice, now the oldest, and leaves note 62 alone.
    EXPECT_EQ (voices[1]->getNote(), 64);
    EXPECT_EQ (voices[2]->getNote(), 62);

    // Equal ages: the first in pool order goes.
    EngineFixture same;
    same.setPolyphony (2);
    same.useZone (EngineFixture::constantZone (1000));
    ASSERT_TRUE (same.load());
    // With no render between these note-ons, notes 60 and 61 have equal ages, so note 62 replaces
    // the first voice in pool order.
    same.noteOn (60);
    same.noteOn (61);
    same.noteOn (62);
    same.render (200, 100);
    EXPECT_EQ (same.engine->voices[0]->getNote(), 62);
    EXPECT_EQ (same.engine->voices[1]->getNote(), 61);
}

TEST (VoiceAllocation, FixedVelocityChoosesByThePlayedOneAndSoundsAtItsOwn)
{
    struct Case
    {
        int32_t fixedVelocity;
        float expectedLevel; // zone level x velocity gain (curve v / 127 over 48 dB)
    };
    // Gain in dB is v / 127 * 48 - 48, so 127 gives 0 dB and 0 gives -48 dB. For example, v = 100
    // gives about -10.2 dB, a gain of about 0.31.
    const auto gainOf = [] (int v) { return std::pow (10.0f, (float (v) / 127.0f * 48.0f - 48.0f) / 20.0f); };
    // Played velocity 20 always picks the soft zone, whose level is 8192 / 32768 = 0.25. Fixed 100
    // sets the gain; 0 and 128 leave the played velocity's gain.
    const Case cases[] = {
        {100, 0.25f * gainOf (100)},
        {0, 0.25f * gainOf (20)},
        {128, 0.25f * gainOf (20)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fixedVelocity);
        EngineFixture fixture;
        fixture.writer.settings.fixedVelocity = c.fixedVelocity;
        fixture.writer.settings.velocityCurve = 2;
        auto soft = EngineFixture::constantZone (8192);
        soft.record.velocityHigh = 63;
        auto loud = EngineFixture::constantZone (16'384);
        loud.record.velocityLow = 64;
        fixture.useZones ({soft, loud});
        fixture.writer.groups[0].record.articulation = 1; // one zone per note
        ASSERT_TRUE (fixture.load());
        fixture.noteOn (60, 20);
        fixture.render (100, 100);
        // The tolerance is relative: 0.2% of the expected level.
        EXPECT_NEAR (fixture.channel (0)[50], c.expectedLevel, c.expectedLevel * 2e-3f);
    }
}

TEST (VoiceAllocation, VelocityCanDriveTheLfoDepth)
{
    EngineFixture fixture;
    fixture.writer.settings.lfoAmountSource = 3;
    fixture.writer.settings.velocityCurve = 2;
    fixture.useZone (EngineFixture::constantZone (1000));
    // The depth follows every note-on, also one that finds no zone.
    fixture.writer.groups[0].record.keyHigh = 10;
    ASSERT_TRUE (fixture.load());
    fixture.noteOn (60, 64);
    fixture.render (10, 10);
    // Exact equality: the depth is the raw velocity over 127, with no curve applied.
    EXPECT_EQ (fixture.engine->settings.lfoDepth, 64.0f / 127.0f);
    EXPECT_EQ (fixture.playingVoices(), 0);
}
