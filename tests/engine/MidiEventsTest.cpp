/*
 * Drives an engine loaded through EngineFixture with queued MIDI events and checks their effects
 * after rendering. It covers controller mappings, pitch bend, the sustain pedal, channel-specific
 * note-offs, release-trigger groups, voice stealing with waiting notes, sound-off and release-all
 * requests, the controller reset and group selection. Events act only when a block is rendered, so
 * each test queues them and then calls handle or render before checking. Levels are read from
 * output channel 0 by frame index. A frozen engine clock makes hold time depend only on rendered
 * frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "CountingDelegate.h"
#include "EngineFixture.h"
#include "EnginePlatform.h"
#include "UnitTables.h"

namespace
{
using Writer = InstrumentFileWriter;

// Handles the queued events in one short block.
void handle (EngineFixture& fixture)
{
    // Renders 16 frames in a single 16-frame block, enough for events queued at small frame
    // offsets.
    fixture.render (16, 16);
}

float level (const EngineFixture& fixture, size_t frame)
{
    return fixture.channel (0).at (frame);
}
} // namespace

TEST (MidiEvents, ControllersActOnTheSettingsAndGroups)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<uint8_t, uint8_t>> controllers;
        std::function<void (MInstrument&)> check;
    };
    // Reads a group-0 setting through a member pointer, so the envelope rows can share one
    // accessor.
    const auto groupField = [] (MInstrument& e, float MGroupSettings::*field)
    { return e.getGroup (0)->settings.*field; };
    // Each case sends its controllers in order, then checks the engine. Mod-wheel depth and reverb
    // send are value / 127. Pan and balance are (v − 64) / 64, so 0 gives -1 and 127 gives 63/64.
    // Volume 0 is -60 dB and 127 is 0 dB. Expression 0 is -30 dB, and a later volume sets the gain
    // outright. The pedal is down from 64. Cutoff is (v / 127)^5. Controllers 72, 73, 75 and 76
    // write group 0's release, attack, decay and sustain, where 127 gives 2.0 and 0 gives 0.
    const Case cases[] = {
        {"mod wheel sets the depth",
         {{1, 127}},
         [] (MInstrument& e) { EXPECT_EQ (e.settings.lfoDepth, 1.0f); }},
        {"bend range", {{6, 48}}, [] (MInstrument& e) { EXPECT_EQ (e.bendRange, 48); }},
        {"bend range 0 is kept", {{6, 0}}, [] (MInstrument& e) { EXPECT_EQ (e.bendRange, 2); }},
        {"volume 0",
         {{7, 0}},
         [] (MInstrument& e)
         {
             // Volume 0 maps to -60 dB, whose gain 10^(-60/20) is 0.001.
             EXPECT_FLOAT_EQ (e.settings.volume, -60.0f);
             EXPECT_NEAR (e.masterGainTarget, 0.001f, 1e-7f);
         }},
        {"volume 127", {{7, 127}}, [] (MInstrument& e) { EXPECT_EQ (e.masterGainTarget, 1.0f); }},
        {"pan hard left",
         {{10, 0}},
         [] (MInstrument& e)
         {
             // Pan -1 turns into full left gain and no right gain.
             EXPECT_EQ (e.settings.pan, -1.0f);
             EXPECT_EQ (e.panGainLeft, 1.0f);
             EXPECT_EQ (e.panGainRight, 0.0f);
         }},
        {"balance right", {{8, 127}}, [] (MInstrument& e) { EXPECT_EQ (e.settings.pan, 63.0f / 64.0f); }},
        {"expression 0",
         {{11, 0}},
         [] (MInstrument& e) { EXPECT_NEAR (e.masterGainTarget, std::pow (10.0f, -1.5f), 1e-6f); }},
        {"volume replaces expression",
         {{11, 0}, {7, 127}},
         [] (MInstrument& e) { EXPECT_EQ (e.masterGainTarget, 1.0f); }},
        {"pedal 64 is down", {{64, 64}}, [] (MInstrument& e) { EXPECT_TRUE (e.sustainPedal); }},
        {"pedal 63 is up", {{64, 127}, {64, 63}}, [] (MInstrument& e) { EXPECT_FALSE (e.sustainPedal); }},
        {"release scale",
         {{72, 127}},
         [&] (MInstrument& e) { EXPECT_FLOAT_EQ (groupField (e, &MGroupSettings::release), 2.0f); }},
        {"attack scale",
         {{73, 0}},
         [&] (MInstrument& e) { EXPECT_EQ (groupField (e, &MGroupSettings::attack), 0.0f); }},
        {"decay scale",
         {{75, 127}},
         [&] (MInstrument& e) { EXPECT_FLOAT_EQ (groupField (e, &MGroupSettings::decay), 2.0f); }},
        {"sustain",
         {{76, 127}},
         [&] (MInstrument& e) { EXPECT_FLOAT_EQ (groupField (e, &MGroupSettings::sustain), 2.0f); }},
        {"cutoff",
         {{74, 64}},
         [] (MInstrument& e) { EXPECT_FLOAT_EQ (e.settings.filterCutoff, std::pow (64.0f / 127.0f, 5.0f)); }},
        {"reverb send", {{91, 127}}, [] (MInstrument& e) { EXPECT_EQ (e.settings.reverbSend, 1.0f); }},
        {"other numbers are only stored",
         {{20, 99}, {127, 5}},
         [] (MInstrument& e)
         {
             // Controllers without a mapping land only in controllerValues, and the volume stays
             // at 0 dB.
             EXPECT_EQ (e.controllerValues[20], 99);
             EXPECT_EQ (e.controllerValues[127], 5);
             EXPECT_EQ (e.settings.volume, 0.0f);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineFixture fixture;
        fixture.useZone (EngineFixture::constantZone (1000));
        ASSERT_TRUE (fixture.load());
        CountingDelegate delegate;
        fixture.engine->delegate = &delegate;
        for (auto [number, value] : c.controllers)
            fixture.controller (number, value);
        handle (fixture);
        c.check (*fixture.engine);
        // Whatever the mapping, the last controller's raw value is stored in controllerValues.
        EXPECT_EQ (fixture.engine->controllerValues[c.controllers.back().first], c.controllers.back().second);
    }

    // The mod wheel feeds the depth only while it is the depth's source.
    EngineFixture fixture;
    // With lfoAmountSource 0, neither the mod wheel nor key pressure (status 0xA0) changes the
    // depth.
    fixture.writer.settings.lfoAmountSource = 0;
    fixture.useZone (EngineFixture::constantZone (1000));
    ASSERT_TRUE (fixture.load());
    fixture.controller (1, 127);
    fixture.engine->queueMidiEvent (0xA0, 0, 60, 127, 0);
    handle (fixture);
    EXPECT_EQ (fixture.engine->settings.lfoDepth, 0.0f);
    // Set directly on settings without an application, source 2 makes the next key pressure of 64
    // set the depth to 64/127.
    fixture.engine->settings.lfoAmountSource = 2;
    fixture.engine->queueMidiEvent (0xA0, 0, 60, 64, 0);
    handle (fixture);
    EXPECT_EQ (fixture.engine->settings.lfoDepth, 64.0f / 127.0f);
}

TEST (MidiEvents, PitchBendSetsTheTargetRatio)
{
    fillUnitTables(); // the expected ratios read the table before any engine exists
    struct Case
    {
        uint8_t lsb, msb;
        uint8_t range;
        float bend;
        float ratio;
    };
    // The bend is (msb × 128 + lsb − 8192) / 8192: 0x40/0x00 gives 0, 0x7F/0x7F gives 8191/8192
    // and 0x00/0x00 gives -1. With range 2 the ratio comes from kCentsTable at 2400 plus the bend
    // in whole cents, so the top gives 199 rather than 199.98. Wider ranges are checked against
    // 2^(range × bend / 12).
    const Case cases[] = {
        {0x00, 0x40, 2, 0.0f, 1.0f},
        {0x7F, 0x7F, 2, 8191.0f / 8192.0f, kCentsTable[2400 + 199]},
        {0x00, 0x00, 2, -1.0f, kCentsTable[2400 - 200]},
        {0x7F, 0x7F, 48, 8191.0f / 8192.0f, std::pow (2.0f, 48.0f * (8191.0f / 8192.0f) / 12.0f)},
        {0x00, 0x00, 127, -1.0f, std::pow (2.0f, -127.0f / 12.0f)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (int (c.range));
        EngineFixture fixture;
        fixture.useZone (EngineFixture::constantZone (1000));
        ASSERT_TRUE (fixture.load());
        // The range arrives through controller 6 in the same block, ahead of the bend.
        fixture.controller (6, c.range);
        fixture.engine->queueMidiEvent (0xE0, 0, c.lsb, c.msb, 0);
        handle (fixture);
        EXPECT_FLOAT_EQ (fixture.engine->pitchBend, c.bend);
        // Relative tolerance: 1e-6 of the expected ratio.
        EXPECT_NEAR (fixture.engine->pitchRatioTarget, c.ratio, 1e-6f * c.ratio);
    }
}

TEST (MidiEvents, ThePedalHoldsReleasedNotesUntilItGoesUp)
{
    EngineFixture fixture;
    fixture.useZone (EngineFixture::constantZone (16'384));
    ASSERT_TRUE (fixture.load());
    // Pedal value 64 counts as down, so the note-off that follows marks the voice sustained
    // instead of released.
    fixture.controller (64, 64);
    fixture.noteOn (60);
    fixture.noteOff (60, 8);
    handle (fixture);
    MVoice& voice = *fixture.engine->voices[0];
    EXPECT_TRUE (voice.isPlaying());
    EXPECT_FALSE (voice.isReleased());
    EXPECT_TRUE (voice.isSustained());

    // 63 counts as up, which releases the held voice, and 200 more frames let it finish.
    fixture.controller (64, 63);
    handle (fixture);
    EXPECT_TRUE (voice.isReleased());
    fixture.render (200, 200);
    EXPECT_EQ (fixture.playingVoices(), 0);

    // Velocity 0 is a note-off too.
    fixture.noteOn (62);
    // The zero-velocity note-on arrives 5 frames into the block and releases the voice holding
    // note 62.
    fixture.noteOn (62, 0, 5);
    handle (fixture);
    EXPECT_TRUE (fixture.engine->voices[0]->isReleased());
}

TEST (MidiEvents, ANoteOffReleasesOnlyItsNoteAndChannel)
{
    EngineFixture fixture;
    // Eight voices, so the three notes need no stealing.
    fixture.writer.settings.polyphony = fixture.writer.settings.pendingPolyphony = 8;
    fixture.useZone (EngineFixture::constantZone (16'384));
    // Group 1 answers only channel 3 through selection mode 1, with its own zone.
    fixture.writer.groups.push_back (
        {"Ch3", EngineFixture::group(), {}, {EngineFixture::constantZone (8000)}});
    fixture.writer.groups[1].record.selectionMode = 1;
    fixture.writer.groups[1].record.midiChannel = 3;
    ASSERT_TRUE (fixture.load());

    fixture.noteOn (60, 127, 0, 3); // group 0 (any channel) and group 1 (channel 3)
    fixture.noteOn (61, 127, 0, 0);
    handle (fixture);
    auto& voices = fixture.engine->voices;
    ASSERT_EQ (fixture.playingVoices(), 3);
    // The group-1 voice reports channel 4 for an event sent on channel 3.
    EXPECT_EQ (voices[1]->getChannel(), 4);

    fixture.noteOff (60, 0, 5); // another channel: only the any-channel voice goes
    handle (fixture);
    EXPECT_TRUE (voices[0]->isReleased());
    EXPECT_FALSE (voices[1]->isReleased());
    EXPECT_FALSE (voices[2]->isReleased());
    fixture.noteOff (60, 0, 3);
    handle (fixture);
    EXPECT_TRUE (voices[1]->isReleased());
    EXPECT_FALSE (voices[2]->isReleased());
}

namespace
{
// A plain group and a release-trigger group answering every note; velocity curve row 2
// (v / 127) so that a voice's level tells its velocity: 10^((v/127 * 48 - 48) / 20).
void releaseTriggerInstrument (EngineFixture& fixture, float decayMs)
{
    fixture.writer.settings.velocityCurve = 2;
    fixture.useZone (EngineFixture::constantZone (16'384));
    fixture.writer.groups.push_back (
        {"Release", EngineFixture::group(), {}, {EngineFixture::constantZone (16'384)}});
    // Group 1 sounds on note-off, and releaseDecay is the time in ms over which its velocity falls
    // with the time the note was held.
    fixture.writer.groups[1].record.releaseTrigger = 1;
    fixture.writer.groups[1].record.releaseDecay = decayMs;
}

float velocityLevel (int velocity)
{
    // Velocity 127 gives 0.5, and velocity 0 gives 0.5 × 10^-2.4 ≈ 0.002.
    return 0.5f * std::pow (10.0f, (float (velocity) / 127.0f * 48.0f - 48.0f) / 20.0f);
}

// The gain table's 0.01 dB steps.
void expectLevel (float actual, int velocity)
{
    const float expected = velocityLevel (velocity);
    // One 0.01 dB step is about 0.115 % in amplitude, inside the 0.2 % relative tolerance.
    EXPECT_NEAR (actual, expected, expected * 2e-3f) << "velocity " << velocity;
}
} // namespace

TEST (MidiEvents, ReleaseTriggersDecayWithTheTimeHeldOnTheEnginesClock)
{
    struct Case
    {
        int heldFrames; // at 44.1 kHz
        int velocity;
    };
    // With a 1000 ms decay, the release note's velocity of 100 falls in proportion to the time
    // held. 11,025 frames is 0.25 s and gives 100 × 0.75 = 75. One second or more gives 0, and no
    // hold keeps 100.
    const Case cases[] = {{11'025, 75}, {44'100, 0}, {88'200, 0}, {0, 100}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.heldFrames);
        // The wall clock stands still: only rendered frames count.
        static std::atomic<double> frozen{1000.0};
        // Each case installs the frozen clock, which always returns 1000, and removes it with
        // setEngineClock(nullptr) after rendering.
        setEngineClock ([] { return frozen.load(); });

        EngineFixture fixture;
        releaseTriggerInstrument (fixture, 1000.0f);
        ASSERT_TRUE (fixture.load());
        fixture.noteOn (60, 100);
        fixture.render (c.heldFrames, 512);
        fixture.noteOff (60);
        // The output is cleared after the note-off, so frame 500 of the next render is measured
        // from there.
        fixture.clearOutput();
        fixture.render (600, 600);
        setEngineClock (nullptr);

        // The held note fades within ~50 frames; then only the release note sounds.
        expectLevel (level (fixture, 500), c.velocity);
        EXPECT_EQ (fixture.playingVoices(), 1);
    }
}

TEST (MidiEvents, NoReleaseTriggerUnderThePedal)
{
    EngineFixture fixture;
    releaseTriggerInstrument (fixture, 0.0f);
    ASSERT_TRUE (fixture.load());
    // With the pedal down, the note-off is held: the release group starts no voice, and only the
    // sustained original plays.
    fixture.controller (64, 127);
    fixture.noteOn (60, 100);
    fixture.noteOff (60, 100);
    handle (fixture);
    EXPECT_EQ (fixture.playingVoices(), 1);
    EXPECT_TRUE (fixture.engine->voices[0]->isSustained());

    // Pedal up releases the held note and starts nothing.
    fixture.controller (64, 0);
    fixture.render (300, 300);
    EXPECT_EQ (fixture.playingVoices(), 0);
}

TEST (MidiEvents, WaitingNotesOfReleaseTriggersAndOneShotsSurviveTheirNoteOff)
{
    {
        SCOPED_TRACE ("release trigger stealing the only voice");
        EngineFixture fixture;
        // A single voice makes each new note steal it and wait for the old note's fade.
        fixture.writer.settings.polyphony = fixture.writer.settings.pendingPolyphony = 1;
        releaseTriggerInstrument (fixture, 0.0f);
        ASSERT_TRUE (fixture.load());
        fixture.noteOn (60, 100);
        fixture.noteOff (60, 100);
        fixture.render (600, 600);
        MVoice& voice = *fixture.engine->voices[0];
        ASSERT_TRUE (voice.isPlaying());
        // After the fade the voice belongs to the release group at the full velocity of 100, since
        // a 0 ms decay leaves velocity unscaled by hold time.
        EXPECT_EQ (voice.getZone()->group, fixture.engine->getGroup (1));
        expectLevel (level (fixture, 500), 100);
    }
    {
        SCOPED_TRACE ("one-shot whose note-off lands in the fade");
        EngineFixture fixture;
        fixture.writer.settings.polyphony = fixture.writer.settings.pendingPolyphony = 1;
        auto oneShot = EngineFixture::constantZone (16'384, 44'100, false);
        oneShot.record.loopMode = 1;
        fixture.useZone (oneShot);
        ASSERT_TRUE (fixture.load());
        fixture.noteOn (60);
        // Note 62 at frame 100 steals the voice and waits, and its note-off arrives during that
        // wait. The one-shot still starts and is above 0.4 at frame 500.
        fixture.noteOn (62, 127, 100);
        fixture.noteOff (62, 110);
        fixture.render (600, 600);
        MVoice& voice = *fixture.engine->voices[0];
        ASSERT_TRUE (voice.isPlaying());
        EXPECT_EQ (voice.getNote(), 62);
        EXPECT_GT (level (fixture, 500), 0.4f);
    }
    {
        SCOPED_TRACE ("an ordinary waiting note goes with its note-off");
        EngineFixture fixture;
        fixture.writer.settings.polyphony = fixture.writer.settings.pendingPolyphony = 1;
        fixture.useZone (EngineFixture::constantZone (16'384));
        ASSERT_TRUE (fixture.load());
        fixture.noteOn (60);
        fixture.noteOn (62, 127, 100);
        fixture.noteOff (62, 110);
        fixture.render (600, 600);
        // The ordinary waiting note is dropped with its note-off, and note 60 has faded by then,
        // so no voice remains.
        EXPECT_EQ (fixture.playingVoices(), 0);
    }
}

TEST (MidiEvents, SoundOffSilencesWaitingNotesToo)
{
    for (uint8_t controller : {120, 123})
    {
        SCOPED_TRACE (int (controller));
        EngineFixture fixture;
        fixture.writer.settings.polyphony = fixture.writer.settings.pendingPolyphony = 1;
        fixture.useZone (EngineFixture::constantZone (16'384));
        ASSERT_TRUE (fixture.load());
        fixture.noteOn (60);
        handle (fixture);
        fixture.noteOn (62, 127, 0); // steals the only voice: waits for its fade
        // The controller arrives at frame 10 while note 62 waits for note 60's fade. From frame
        // 200 on, every sample must be exactly 0.
        fixture.controller (controller, 0, 10);
        fixture.clearOutput();
        fixture.render (1000, 500);
        EXPECT_EQ (fixture.playingVoices(), 0);
        for (size_t i = 200; i < 1000; ++i)
            ASSERT_EQ (level (fixture, i), 0.0f) << i;
    }

    EngineFixture fixture;
    fixture.writer.settings.polyphony = fixture.writer.settings.pendingPolyphony = 1;
    fixture.useZone (EngineFixture::constantZone (16'384));
    ASSERT_TRUE (fixture.load());
    fixture.noteOn (60);
    fixture.noteOn (62, 127, 3);
    handle (fixture);
    // stopAllVoices, called outside the MIDI stream, also leaves no voice after 500 frames, the
    // waiting note included.
    fixture.engine->stopAllVoices();
    fixture.render (500, 500);
    EXPECT_EQ (fixture.playingVoices(), 0);
}

TEST (MidiEvents, ReleaseAllRequestsActAtTheNextBlock)
{
    for (bool fast : {true, false})
    {
        SCOPED_TRACE (fast ? "fast" : "release");
        EngineFixture fixture;
        // Two voices and a 500 ms release: the third note steals the first voice and waits for its
        // fade.
        fixture.setPolyphony (2);
        auto slow = EngineFixture::constantZone (16'384);
        slow.record.release = 500.0f;
        fixture.useZone (slow);
        ASSERT_TRUE (fixture.load());
        fixture.noteOn (60);
        fixture.noteOn (61);
        fixture.noteOn (62, 127, 5); // waits on the first voice's fade
        handle (fixture);
        // The request is only recorded here and acts when the next block starts.
        fixture.engine->requestReleaseAllVoices (fast);
        EXPECT_FALSE (fixture.engine->voices[1]->isReleased()); // nothing before the block
        fixture.render (400, 100);
        // A fast release silences everything, the waiting note included; a plain one leaves
        // the note fading with its zone's release, and the waiting note starts after the fade.
        auto& voices = fixture.engine->voices;
        if (fast)
        {
            EXPECT_EQ (fixture.playingVoices(), 0);
            continue;
        }
        // voices[1] holds note 61, released but still sounding through its 500 ms release.
        // voices[0] now plays the waiting note 62, not released.
        EXPECT_TRUE (voices[1]->isPlaying() && voices[1]->isReleased());
        EXPECT_EQ (voices[0]->getNote(), 62);
        EXPECT_FALSE (voices[0]->isReleased());
    }
}

TEST (MidiEvents, ResetControllersQueuesZeroForAllButTheMixControllers)
{
    EngineFixture fixture;
    fixture.useZone (EngineFixture::constantZone (16'384));
    ASSERT_TRUE (fixture.load());
    fixture.controller (64, 127);
    fixture.controller (1, 90);
    fixture.controller (7, 100);
    fixture.noteOn (60);
    // Controller 121 at frame 5 is handled in this block and queues 113 controller events for the
    // following blocks.
    fixture.controller (121, 0, 5);
    handle (fixture);
    EXPECT_EQ (fixture.engine->midiQueue.queuedCount(), 113u);

    fixture.render (400, 200);
    EXPECT_FALSE (fixture.engine->sustainPedal);
    EXPECT_EQ (fixture.engine->controllerValues[1], 0);
    // Volume keeps its 100, while the mod wheel returns to 0 and the pedal comes up.
    EXPECT_EQ (fixture.engine->controllerValues[7], 100);
    // 120 and 123 were among them: the held note is gone.
    EXPECT_EQ (fixture.playingVoices(), 0);

    // A load queues the same reset: a pedal held before it is up after its first block.
    fixture.controller (64, 127);
    handle (fixture);
    ASSERT_TRUE (fixture.engine->sustainPedal);
    ASSERT_TRUE (fixture.load());
    // Right after load the 113 events are only queued, and none has been handled yet.
    EXPECT_EQ (fixture.engine->midiQueue.queuedCount(), 113u);
    fixture.render (200, 200);
    EXPECT_FALSE (fixture.engine->sustainPedal);
}

TEST (MidiEvents, GroupSelectionFollowsKeySwitchesControllersProgramsAndChannels)
{
    EngineFixture fixture;
    // Builds an inactive group with a selection mode and one setting changed. The modes used are 0
    // always, 1 MIDI channel, 2 key switch, 3 controller range, 4 program and 5 manual.
    const auto groupWith = [] (int32_t mode, std::function<void (MGroupSettings&)> set)
    {
        MGroupSettings g = EngineFixture::group();
        g.selectionMode = mode;
        g.active = 0;
        set (g);
        return Writer::Group{"", g, {}, {}};
    };
    fixture.writer.groups = {
        groupWith (2, [] (auto& g) { g.keyswitchNote = 24; }), // 0 KS 24
        groupWith (2, [] (auto& g) { g.keyswitchNote = 25; }), // 1 KS 25
        groupWith (0, [] (auto&) {}),                          // 2 always
        groupWith (3,
                   [] (auto& g)
                   {
                       g.controllerNumber = 20;
                       g.controllerHigh = 63;
                   }), // 3 CC 20 low
        groupWith (3,
                   [] (auto& g)
                   {
                       g.controllerNumber = 20;
                       g.controllerLow = 64;
                       g.controllerHigh = 127;
                   }),
        groupWith (4, [] (auto& g) { g.programNumber = 5; }), // 5 program 5
        groupWith (1, [] (auto& g) { g.midiChannel = 3; }),   // 6 channel 3
        groupWith (0,
                   [] (auto& g)
                   {
                       g.disabled = 1;
                       g.active = 1;
                   }),                                 // 7 disabled
        groupWith (5, [] (auto& g) { g.active = 1; }), // 8 manual
    };
    for (size_t i = 0; i < fixture.writer.groups.size(); ++i)
        fixture.writer.groups[i].name = std::string ("G").append (std::to_string (i));
    fixture.writer.groups[0].zones = {EngineFixture::constantZone (1000)};
    ASSERT_TRUE (fixture.load());
    MInstrument& engine = *fixture.engine;
    CountingDelegate delegate;
    engine.delegate = &delegate;

    // Lists the active group names in list order, each followed by a space, to match the expected
    // strings.
    const auto active = [&engine]
    {
        std::string names;
        for (auto* g : engine.activeGroups)
            names += g->name + " ";
        return names;
    };

    struct Step
    {
        uint8_t status, data1, data2;
        const char* expected;
    };
    // Each step is one event and the active list after it. The key switch on 24 clears the list,
    // dropping the manual G8 and leaving G0 with the always-on G2. Controller 20 at 10 picks G3,
    // and at 100 picks G4. Program 5 adds G5 only after the next event. The channel-3 note adds
    // G6, and the next channel-0 event drops it. Program 6 drops G5 one event later. The disabled
    // G7 never appears.
    const Step steps[] = {
        {0x90, 24, 100, "G0 G2 "}, // the switch empties the list, manual groups too
        {0x90, 25, 0, "G1 G2 "},   // velocity 0 still switches
        {0x80, 24, 0, "G1 G2 "},   // a note-off does not
        {0xB0, 20, 10, "G1 G2 G3 "},   {0xB0, 20, 100, "G1 G2 G4 "},
        {0xC0, 5, 0, "G1 G2 G4 "}, // the program counts from the next event
        {0xB0, 21, 0, "G1 G2 G4 G5 "}, {0x93, 60, 100, "G1 G2 G4 G5 G6 "}, // channel 3
        {0x80, 60, 0, "G1 G2 G4 G5 "}, {0xC0, 6, 0, "G1 G2 G4 G5 "},
        {0x90, 20, 100, "G1 G2 G4 "}, // note 20 re-reads controller 20: still 100
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (std::to_string (step.status) + " " + std::to_string (step.data1));
        // The status byte splits into its high nibble, the message type, and its low nibble, the
        // channel.
        engine.queueMidiEvent (step.status & 0xF0, step.status & 0x0F, step.data1, step.data2, 0);
        handle (fixture);
        EXPECT_EQ (active(), step.expected);
    }
    for (auto& g : engine.groups)
        EXPECT_EQ (g->settings.active != 0, active().find (g->name + " ") != std::string::npos) << g->name;
    // Selection changes reached the delegate at least once.
    EXPECT_GT (delegate.activeGroupsChanges.load(), 0);
}
