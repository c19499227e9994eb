#include "DemoInstrument.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "DemoPanel.h"
#include "InstrumentFileWriter.h"
#include "WaveFileWriter.h"

namespace
{
constexpr int kRate = 44'100;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Scaled to the given peak and rounded to 16 bits.
std::vector<int16_t> toPcm16 (const std::vector<double>& signal, double peak)
{
    double largest = 0.0;
    for (double x : signal)
        largest = std::max (largest, std::abs (x));
    const double scale = largest > 0.0 ? peak * 32'767.0 / largest : 0.0;
    std::vector<int16_t> out (signal.size());
    for (size_t i = 0; i < signal.size(); ++i)
        out[i] = int16_t (std::lround (signal[i] * scale));
    return out;
}

// A plucked string at middle C: harmonics that die away faster the higher they are. The hard
// layer is brighter and starts with a short click.
std::vector<int16_t> pluck (bool hard)
{
    const double f0 = 261.6256; // C4, the zone's root key 60
    const int frames = int (1.2 * kRate);
    const double tilt = hard ? 0.9 : 1.7;
    std::vector<double> signal (size_t (frames), 0.0);
    for (int k = 1; k * f0 < 9'000.0; ++k)
    {
        const double amplitude = 1.0 / std::pow (double (k), tilt);
        const double decayPerSecond = 2.5 + 1.8 * k;
        for (int i = 0; i < frames; ++i)
        {
            const double t = double (i) / kRate;
            signal[size_t (i)] += amplitude * std::exp (-decayPerSecond * t) * std::sin (kTwoPi * k * f0 * t);
        }
    }
    if (hard)
    {
        // A click: a few milliseconds of a fixed sequence of alternating steps.
        for (int i = 0; i < 120; ++i)
            signal[size_t (i)] += 0.3 * (i % 2 == 0 ? 1.0 : -1.0) * std::exp (-double (i) / 30.0);
    }
    // A 2 ms fade-in keeps the first frame at zero.
    for (int i = 0; i < 88; ++i)
        signal[size_t (i)] *= double (i) / 88.0;
    return toPcm16 (signal, hard ? 0.9 : 0.6);
}

// Noise from a fixed 32-bit generator (xorshift), so every run writes the same hit.
std::vector<int16_t> noiseHit()
{
    const int frames = int (0.5 * kRate);
    std::vector<double> signal (size_t (frames), 0.0);
    uint32_t state = 0x2545f491u;
    double low = 0.0, previous = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const double white = double (state) / 4'294'967'295.0 * 2.0 - 1.0;
        low += 0.35 * (white - low);        // one-pole low pass, about 3 kHz
        const double band = low - previous; // and a first difference: a snare-like band
        previous = low;
        const double t = double (i) / kRate;
        signal[size_t (i)] = band * std::exp (-t / 0.09) * std::min (1.0, double (i) / 20.0);
    }
    return toPcm16 (signal, 0.8);
}

// Three detuned saws near C3 (root key 48). Each makes a whole number of periods in
// kPadLoopFrames, so a loop of that length is seamless wherever it starts.
constexpr int kPadLoopFrames = 44'164; // 131 periods of C3 (130.81 Hz)
constexpr int kPadLoopStart = kPadLoopFrames / 2;
constexpr int kPadLoopEnd = kPadLoopStart + kPadLoopFrames;

std::vector<int32_t> pad()
{
    const int frames = kPadLoopEnd + 64; // neighbours past the loop end for interpolation
    std::vector<double> signal (size_t (frames), 0.0);
    for (int periods : {130, 131, 132})
    {
        const double f = double (periods) * kRate / kPadLoopFrames;
        for (int k = 1; k * f < 5'000.0; ++k)
        {
            // Band-limited saw; each voice starts at its own phase so the sum does not spike.
            const double phase = 0.37 * periods;
            const double amplitude = 1.0 / k;
            for (int i = 0; i < frames; ++i)
                signal[size_t (i)] += amplitude * std::sin (kTwoPi * k * f * double (i) / kRate + k * phase);
        }
    }
    const auto pcm = toPcm16 (signal, 0.5);
    return {pcm.begin(), pcm.end()};
}

MGroupSettings groupRecord (int keyLow, int keyHigh, float volumeDb, int outputPair)
{
    MGroupSettings g = InstrumentFileWriter::defaultGroupRecord();
    g.active = 1;
    g.keyLow = keyLow;
    g.keyHigh = keyHigh;
    g.volume = volumeDb;
    g.outputPair = outputPair;
    return g;
}

InstrumentFileWriter::Zone embeddedZone (const std::string& key, const std::vector<int16_t>& pcm, int rootKey)
{
    InstrumentFileWriter::Zone zone;
    zone.path = key;
    zone.data = InstrumentFileWriter::embeddedBlock16 (1, pcm, kRate);
    zone.record.rootKey = rootKey;
    zone.record.end = pcm.size() - 1;
    zone.record.loopEnd = pcm.size() - 1;
    return zone;
}
} // namespace

void DemoInstrument::writeInstrument (const std::filesystem::path& folder)
{
    InstrumentFileWriter writer;
    writer.name = kName;
    writer.author = "Tarnix DSP";
    writer.embeddedFlag = 1;
    writer.image = DemoPanel::backgroundPng();
    writer.layout = DemoPanel::layout();

    MInstrumentSettings& s = writer.settings;
    s.streamBufferFrames = s.pendingStreamBufferFrames = 16'384;
    s.diskStreaming = s.pendingDiskStreaming = 1;
    s.use16BitSamples = s.pendingUse16BitSamples = 1; // embedded values are 16-bit
    s.polyphony = s.pendingPolyphony = 32;
    s.volume = -9.0f; // dB: headroom for chords, accents and hits together
    s.velocityRange = -30;
    s.colour = DemoPanel::kPanelColour; // the loading overlay and menu highlights
    s.reverbEnable = 1;
    s.reverbMix = 0.18f;
    s.reverbSize = 0.55f;
    s.reverbDamping = 0.6f;

    // Pluck: soft layer up to velocity 89, bright layer from 90.
    auto soft = embeddedZone ("Pluck Soft", pluck (false), 60);
    soft.record.velocityHigh = 89;
    auto hard = embeddedZone ("Pluck Hard", pluck (true), 60);
    hard.record.velocityLow = 90;
    for (auto* zone : {&soft, &hard})
        zone->record.release = 250.0f;

    // Pad: a WAV file beside the instrument. In a file with embedded samples every zone has
    // a data block; this one holds no frames, so the plug-in finds the sample by its path.
    InstrumentFileWriter::Zone padZone;
    padZone.path = (std::filesystem::path (kSampleFolder) / kPadSample).generic_string();
    padZone.data = InstrumentFileWriter::embeddedBlock (2, kRate, 1, 0, {});
    padZone.record.rootKey = 48;
    padZone.record.loopMode = 2;
    padZone.record.start = 0;
    padZone.record.end = kPadLoopEnd + 63;
    padZone.record.loopStart = kPadLoopStart;
    padZone.record.loopEnd = kPadLoopEnd;
    padZone.record.attack = 250.0f;
    padZone.record.release = 900.0f;
    padZone.record.volume = -4.0f;

    // Hit: one-shot, choke id 1 (a new hit cuts the last one short).
    auto hit = embeddedZone ("Noise Hit", noiseHit(), 30);
    hit.record.loopMode = 1;
    hit.record.zoneId = 1;
    hit.record.fixedPitch = 1;
    hit.record.release = 60.0f;

    writer.groups = {
        {"Pluck", groupRecord (60, 96, 0.0f, 0), {}, {soft, hard}},
        {"Pad", groupRecord (36, 59, -3.0f, 0), {}, {padZone}},
        {"Hit", groupRecord (24, 35, -2.0f, 1), {}, {hit}},
    };

    const auto samples = folder / kSampleFolder;
    std::filesystem::create_directories (samples);
    WaveFileWriter wave;
    wave.format (1, 16, kRate).data (16, pad()).sampler (48, {{kPadLoopStart, kPadLoopEnd}});
    wave.save ((samples / kPadSample).string());
    writer.save ((folder / kInstrumentFile).string());
}

void DemoInstrument::writeMidi (const std::filesystem::path& file)
{
    constexpr int kTicks = 480; // per quarter note, at 120 bpm
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500'000), 0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0);
    const auto note = [&] (int key, int velocity, double startBeats, double lengthBeats)
    {
        const double on = startBeats * kTicks, off = (startBeats + lengthBeats) * kTicks;
        track.addEvent (juce::MidiMessage::noteOn (1, key, uint8_t (velocity)), on);
        track.addEvent (juce::MidiMessage::noteOff (1, key), off);
    };

    // Four bars: C, A minor, F, G on the pad; an arpeggio on the pluck whose accents reach
    // the bright layer; hits on beats two and four.
    const int chords[4][3] = {{48, 52, 55}, {45, 48, 52}, {41, 45, 48}, {43, 47, 50}};
    for (int bar = 0; bar < 4; ++bar)
    {
        const double beat = 4.0 * bar;
        for (int key : chords[bar])
            note (key, 80, beat, 3.9);
        for (int step = 0; step < 8; ++step)
        {
            // One or two octaves up from the chord, always within the pluck's keys.
            const int lift = (chords[bar][0] < 46 ? 24 : 12) + (step < 3 ? 0 : 12);
            const int key = chords[bar][step % 3] + lift;
            note (key, step % 4 == 0 ? 112 : 72, beat + 0.5 * step, 0.45);
        }
        note (30, 100, beat + 1.0, 0.25);
        note (30, 100, beat + 3.0, 0.25);
    }
    note (60, 120, 16.0, 2.0);
    note (36, 90, 16.0, 2.0);
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (kTicks);
    midi.addTrack (track);
    // Written by its path's bytes: the framework's files would decode the path.
    juce::MemoryOutputStream bytes;
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    if (midi.writeTo (bytes))
        out.write (static_cast<const char*> (bytes.getData()), std::streamsize (bytes.getDataSize()));
    out.close();
    if (bytes.getDataSize() == 0 || !out)
        throw std::runtime_error ("cannot write " + file.string());
}
