// Test helper of orbelline-render's CTest cases.
//   render_fixture make DIR    writes DIR/inst.hlx (one looped 440 Hz sine zone, root 69),
//                              DIR/song.mid (notes 69 at 0 s and 81 at 1 s, half a second
//                              each, with sysex and meta events between), DIR/bad.mid and
//                              DIR/text.hlx (neither is what its name says), and a copy of
//                              song.mid whose name holds the bytes C0 AF (not UTF-8).
//                              Also DIR/streamed.hlx and DIR/memory.hlx (one chirp, streamed
//                              through 1,024-frame buffers or held in memory) and DIR/busy.mid
//                              (overlapping notes above the root, bends): most blocks of its
//                              render need a refill.
//   render_fixture check WAV   checks the render of song.mid at 44.1 kHz, 16 bits, 1 pair.
//   render_fixture same A B    checks that two WAV files hold the same samples.
//   render_fixture piece DIR   writes DIR/piece.hlx (eight looped 16-bit stereo zones at
//                              48 kHz, streamed, 128 voices, quality 2) and DIR/piece.mid
//                              (516 notes over 64 s, about 70 voices at once): the piece
//                              timed for offline renders, through the tool and the plug-in.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "BusyPiece.h"
#include "InstrumentFileWriter.h"
#include "RenderedWave.h"

namespace
{
bool writeMidi (const juce::MidiMessageSequence& track, const std::string& path);

// One group of one looped mono zone over the whole keyboard, its sample embedded.
InstrumentFileWriter loopedInstrument (const std::string& groupName, const std::string& samplePath,
                                       const std::vector<int16_t>& samples, uint8_t rootKey, float release)
{
    InstrumentFileWriter writer;
    writer.embeddedFlag = 1;
    InstrumentFileWriter::Zone zone;
    zone.path = samplePath;
    zone.data = InstrumentFileWriter::embeddedBlock16 (1, samples);
    zone.record.rootKey = rootKey;
    zone.record.loopMode = 2;
    zone.record.end = samples.size();
    zone.record.loopEnd = samples.size();
    zone.record.release = release;
    MGroupSettings group = InstrumentFileWriter::defaultGroupRecord();
    group.active = 1;
    writer.groups = {{groupName, group, {}, {zone}}};
    return writer;
}

// A chirp that never repeats, streamed or not, and a piece at 1.2 .. 1.5 times its rate.
bool makeStreamedPair (const std::string& folder)
{
    const std::vector<int16_t> chirp = chirpSamples (300'000);
    for (const bool streaming : {true, false})
    {
        InstrumentFileWriter writer = loopedInstrument ("Chirp", "chirp.wav", chirp, 60, 30.0f);
        writer.name = streaming ? "Chirp streamed" : "Chirp memory";
        writer.settings.diskStreaming = writer.settings.pendingDiskStreaming = streaming ? 1 : 0;
        writer.settings.streamBufferFrames = writer.settings.pendingStreamBufferFrames = 1'024;
        writer.settings.polyphony = writer.settings.pendingPolyphony = 6;
        writer.save (folder + (streaming ? "/streamed.hlx" : "/memory.hlx"));
    }

    return writeMidi (busyTrack (false), folder + "/busy.mid");
}

bool make (const std::string& folder)
{
    if (!makeStreamedPair (folder))
        return false;

    std::vector<int16_t> sine (44'100);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = int16_t (
            std::lround (16'000.0 * std::sin (2.0 * std::numbers::pi * 440.0 * double (i) / 44'100.0)));

    InstrumentFileWriter writer = loopedInstrument ("Sine", "sine.wav", sine, 69, 20.0f);
    writer.save (folder + "/inst.hlx");

    // 480 ticks per quarter at 120 bpm: 960 ticks a second.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500'000), 0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3, 4), 0);
    track.addEvent (juce::MidiMessage::noteOn (1, 69, uint8_t (127)), 0);
    track.addEvent (juce::MidiMessage::noteOff (1, 69), 480);
    const uint8_t sysex[] = {0x7E, 0x7F, 0x09, 0x01};
    track.addEvent (juce::MidiMessage::createSysExMessage (sysex, 4), 600);
    track.addEvent (juce::MidiMessage::textMetaEvent (1, "between"), 700);
    track.addEvent (juce::MidiMessage::noteOn (2, 81, uint8_t (127)), 960);
    track.addEvent (juce::MidiMessage::noteOff (2, 81), 1440);
    track.addEvent (juce::MidiMessage::endOfTrack(), 1440);
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    const juce::File song (folder + "/song.mid");
    song.deleteFile(); // a FileOutputStream appends to what is there
    juce::FileOutputStream out (song);
    if (!out.openedOk() || !file.writeTo (out))
        return false;

    out.flush();
    std::error_code error;
    std::filesystem::copy_file (folder + "/song.mid", folder + "/song\xc0\xaf.mid",
                                std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return false;

    std::ofstream (folder + "/bad.mid") << "MThd but nothing after it";
    std::ofstream (folder + "/text.hlx") << "not an instrument";
    return true;
}

bool writeMidi (const juce::MidiMessageSequence& track, const std::string& path)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    const juce::File out (path);
    out.deleteFile(); // a FileOutputStream appends to what is there
    juce::FileOutputStream stream (out);
    return stream.openedOk() && file.writeTo (stream);
}

bool makePiece (const std::string& folder)
{
    constexpr int kRate = 48'000;
    constexpr int kFrames = 6 * kRate; // six seconds, looped from the first on
    InstrumentFileWriter writer;
    writer.embeddedFlag = 1;
    writer.settings.diskStreaming = writer.settings.pendingDiskStreaming = 1;
    writer.settings.polyphony = writer.settings.pendingPolyphony = 128;
    writer.settings.interpolationQuality = 2;
    writer.settings.lfoDestination = 0;
    writer.settings.hardClip = 0;
    MGroupSettings group = InstrumentFileWriter::defaultGroupRecord();
    group.active = 1;
    std::vector<InstrumentFileWriter::Zone> zones;
    for (int z = 0; z < 8; ++z)
    {
        // A few partials with a slow beat between the sides, so no two frames repeat.
        const double hz = 55.0 * std::pow (2.0, (z * 16 + 8 - 33) / 12.0);
        std::vector<int16_t> values (2 * size_t (kFrames));
        for (int i = 0; i < kFrames; ++i)
        {
            const double t = double (i) / kRate;
            double left = 0.0, right = 0.0;
            for (int partial = 1; partial <= 4; ++partial)
            {
                left += std::sin (2.0 * std::numbers::pi * hz * partial * t) / partial;
                right += std::sin (2.0 * std::numbers::pi * (hz * partial + 0.3) * t) / partial;
            }
            values[2 * size_t (i)] = int16_t (std::lround (1'500.0 * left));
            values[2 * size_t (i) + 1] = int16_t (std::lround (1'500.0 * right));
        }
        InstrumentFileWriter::Zone zone;
        zone.path = "tone" + std::to_string (z) + ".wav";
        zone.data = InstrumentFileWriter::embeddedBlock16 (2, values, kRate);
        zone.record.keyLow = z * 16;
        zone.record.keyHigh = z * 16 + 15;
        zone.record.rootKey = z * 16 + 8;
        zone.record.loopMode = 2;
        zone.record.end = kFrames;
        zone.record.loopStart = kRate;
        zone.record.loopEnd = kFrames;
        zone.record.attack = 5.0f;
        zone.record.release = 800.0f;
        zones.push_back (zone);
    }
    writer.groups = {{"Tones", group, {}, zones}};
    writer.save (folder + "/piece.hlx");

    // 120 bpm, 960 ticks a second: a note every 0.124 s, each held 7.5 s.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500'000), 0);
    for (int k = 0; k < 516; ++k)
    {
        const double at = k * 0.124 * 960.0;
        const int note = 30 + (k * 7) % 72;
        track.addEvent (juce::MidiMessage::noteOn (1, note, uint8_t (70 + k % 50)), at);
        track.addEvent (juce::MidiMessage::noteOff (1, note), at + 7.5 * 960.0);
    }
    track.sort();
    track.updateMatchedPairs();
    return writeMidi (track, folder + "/piece.mid");
}

// Sign changes of the left channel over [from, to) seconds.
int crossings (const juce::AudioBuffer<float>& audio, double rate, double from, double to)
{
    int count = 0;
    const float* left = audio.getReadPointer (0);
    for (auto i = int (from * rate) + 1; i < int (to * rate); ++i)
        if ((left[i - 1] < 0.0f) != (left[i] < 0.0f))
            ++count;
    return count;
}

float peak (const juce::AudioBuffer<float>& audio, double rate, double from, double to)
{
    return audio.getMagnitude (0, int (from * rate), int ((to - from) * rate));
}

bool check (const std::string& path)
{
    const auto wave = RenderedWave::read (path);
    if (!wave)
        return false;
    const auto& audio = wave->audio;
    const double rate = wave->sampleRate;

    bool ok = true;
    const auto expect = [&ok] (bool condition, const std::string& what)
    {
        if (!condition)
        {
            std::cerr << "failed: " << what << '\n';
            ok = false;
        }
    };
    expect (rate == 44'100.0, "44.1 kHz");
    expect (audio.getNumChannels() == 2 && wave->bitsPerSample == 16, "16-bit stereo");
    // The second note ends at 1.5 s, its 20 ms release follows, then the 2-second tail.
    const double seconds = wave->seconds();
    expect (seconds >= 3.5 && seconds < 3.6, "length " + std::to_string (seconds));
    expect (std::abs (peak (audio, rate, 0.1, 0.4) - 16'000.0f / 32'768.0f) < 0.01f, "first note's level");
    expect (std::abs (crossings (audio, rate, 0.1, 0.4) - 264) <= 2, "440 Hz");
    expect (peak (audio, rate, 0.6, 0.95) == 0.0f, "silence between the notes");
    expect (std::abs (crossings (audio, rate, 1.1, 1.4) - 528) <= 2, "880 Hz");
    expect (peak (audio, rate, 1.6, seconds) == 0.0f, "silent tail");
    return ok;
}
bool same (const std::string& pathA, const std::string& pathB)
{
    const auto a = RenderedWave::read (pathA);
    const auto b = RenderedWave::read (pathB);
    if (!a || !b)
        return false;
    const int channels = a->audio.getNumChannels();
    const int frames = a->audio.getNumSamples();
    if (channels != b->audio.getNumChannels() || frames != b->audio.getNumSamples() || frames == 0)
    {
        std::cerr << "failed: shapes differ or empty\n";
        return false;
    }
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            if (a->audio.getSample (c, i) != b->audio.getSample (c, i))
            {
                std::cerr << "failed: channel " << c << " frame " << i << " differs\n";
                return false;
            }
    return a->audio.getMagnitude (0, 0, frames) > 0.1f;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode == "make")
        return make (argv[2]) ? 0 : 1;
    if (mode == "check")
        return check (argv[2]) ? 0 : 1;
    if (mode == "piece")
        return makePiece (argv[2]) ? 0 : 1;
    if (argc == 4 && std::string (argv[1]) == "same")
        return same (argv[2], argv[3]) ? 0 : 1;
    std::cerr << "usage: render_fixture make DIR | check WAV | piece DIR | same WAV WAV\n";
    return 2;
}
