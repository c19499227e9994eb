#pragma once

// The generated piece the render benchmark plays and the reference-render test checks: two
// groups (both answer every note) of eight looping 16-bit stereo zones side by side over the
// keyboard, their samples embedded in a temporary stream, and a MIDI piece of held notes with
// pedal, controller ramps and a bend sweep. Header only: the benchmarks use it without the
// test library.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "MEmbeddedSampleHeader.h"
#include "MGroup.h"
#include "MInstrument.h"
#include "MZone.h"

namespace generatedpiece
{
constexpr int kSampleRate = 48'000;
constexpr int kZonesPerGroup = 8;
constexpr int kSampleFrames = 2 * kSampleRate; // two seconds, the last 1.5 looped

// A stereo tone with a few partials, as 16-bit frames behind its embedded header.
inline void appendSample (std::FILE* stream, double hz)
{
    const MEmbeddedSampleHeader header{2, kSampleRate, 2, 0, kSampleFrames};
    std::fwrite (&header, sizeof (header), 1, stream);
    std::vector<int16_t> frames (2 * size_t (kSampleFrames));
    for (int i = 0; i < kSampleFrames; ++i)
    {
        const double t = double (i) / kSampleRate;
        double v = 0.0;
        for (int partial = 1; partial <= 4; ++partial)
            v += std::sin (2.0 * std::numbers::pi * hz * partial * t) / partial;
        frames[2 * size_t (i)] = int16_t (6'000.0 * v);
        frames[2 * size_t (i) + 1] = int16_t (5'000.0 * v);
    }
    std::fwrite (frames.data(), sizeof (int16_t), frames.size(), stream);
}

// Null when the temporary stream cannot be made.
inline std::unique_ptr<MInstrument> makeInstrument (bool streaming, int quality)
{
    auto engine = std::make_unique<MInstrument>();
    MInstrumentSettings& s = engine->settings;
    s.polyphony = s.pendingPolyphony = 64;
    s.diskStreaming = s.pendingDiskStreaming = streaming ? 1 : 0;
    s.streamBufferFrames = s.pendingStreamBufferFrames = 16'384;
    s.use16BitSamples = s.pendingUse16BitSamples = 1;
    s.interpolationQuality = quality;
    s.lfoDestination = 1;
    s.lfoAmountSource = 1; // the mod wheel ramps drive the depth
    s.lfoRate = 5.0f;
    s.lfoShape = 1;
    s.filterType = 1;
    s.filterCutoff = 0.6f;
    engine->createVoices();
    engine->clear();

    std::FILE* stream = std::tmpfile();
    if (stream == nullptr)
        return nullptr;
    engine->embeddedStream.reset (stream);
    std::vector<int64_t> offsets;
    for (int z = 0; z < 2 * kZonesPerGroup; ++z)
    {
        offsets.push_back (int64_t (std::ftell (stream)));
        appendSample (stream, 55.0 * std::pow (2.0, z / 2.0));
    }
    std::fflush (stream);

    for (int g = 0; g < 2; ++g)
    {
        MGroup* group = engine->addGroup (g == 0 ? "Body" : "Air");
        group->settings.outputPair = g;
        for (int z = 0; z < kZonesPerGroup; ++z)
        {
            auto zone = std::make_unique<MZone> (*engine, std::string(), stream,
                                                 offsets[size_t (g * kZonesPerGroup + z)]);
            MZoneSettings& r = zone->settings;
            r.keyLow = z * 16;
            r.keyHigh = z * 16 + 15;
            r.velocityLow = 0;
            r.velocityHigh = 127;
            r.rootKey = z * 16 + 8;
            r.loopMode = 2;
            r.start = 0;
            r.end = kSampleFrames - 1;
            r.loopStart = kSampleRate / 2;
            r.loopEnd = kSampleFrames - 1;
            r.attack = 5.0f;
            r.decay = 300.0f;
            r.sustain = -6.0f;
            r.release = 250.0f;
            if (!zone->clampPoints())
                return nullptr;
            group->addZone (std::move (zone));
        }
        engine->activateGroup (group);
    }
    return engine;
}

// 120 bpm: a note every beat held a beat and a half, the pedal down for each bar, ramps of
// controllers 1, 11 and 74 and a bend sweep in sixteenths. 64 beats make the benchmark's piece.
inline juce::MidiFile makePiece (int beats = 64)
{
    constexpr int ticksPerBeat = 480;
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500'000), 0);
    for (int beat = 0; beat < beats; ++beat)
    {
        const int at = beat * ticksPerBeat;
        const int note = 36 + (beat * 7) % 60;
        track.addEvent (juce::MidiMessage::noteOn (1, note, uint8_t (60 + beat % 60)), at);
        track.addEvent (juce::MidiMessage::noteOff (1, note), at + ticksPerBeat * 3 / 2);
        if (beat % 4 == 0)
        {
            track.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), at + 10);
            track.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), at + 4 * ticksPerBeat - 10);
        }
        for (int step = 0; step < 4; ++step)
        {
            const int t = at + step * ticksPerBeat / 4;
            const int phase = (beat * 4 + step) % 64;
            track.addEvent (juce::MidiMessage::controllerEvent (1, 1, phase * 2), t);
            track.addEvent (juce::MidiMessage::controllerEvent (1, 11, 127 - phase), t);
            track.addEvent (juce::MidiMessage::controllerEvent (1, 74, 40 + phase), t);
            const int bend = 8192 + int (3000.0 * std::sin (double (beat * 4 + step) * 0.3));
            track.addEvent (juce::MidiMessage::pitchWheel (1, bend), t);
        }
    }
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerBeat);
    file.addTrack (track);
    return file;
}
} // namespace generatedpiece
