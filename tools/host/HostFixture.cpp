// Test helper of orbelline-host's CTest cases.
//   host_fixture make DIR    writes DIR/silent.mid (one note above every key the demo plays),
//                            DIR/bad.mid (not a MIDI file), DIR/Beep.hlx (a looped sine), Beep
//                            with the panel a new instrument has (the built-in layout, no
//                            background picture) as DIR/Default.hlx and with a layout cut off
//                            in the middle as DIR/BrokenLayout.hlx, and two files the plug-in
//                            refuses: DIR/Broken.hlx (Beep with a wrong magic) and DIR/Empty.hlx
//   host_fixture check WAV   checks a render of the demo piece: a 24-bit stereo WAV file at
//                            48 kHz, as long as the piece and its tail, with sound in it

#include <cmath>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <juce_audio_formats/juce_audio_formats.h>

#include "DefaultLayout.h"
#include "InstrumentFileWriter.h"
#include "RenderedWave.h"

namespace
{
bool make (const std::string& folder)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 120, uint8_t (100)), 0);
    track.addEvent (juce::MidiMessage::noteOff (1, 120), 960);
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    const juce::File silent (folder + "/silent.mid");
    silent.deleteFile(); // a FileOutputStream appends to what is there
    juce::FileOutputStream out (silent);
    if (!out.openedOk() || !file.writeTo (out))
        return false;
    std::ofstream (folder + "/bad.mid") << "MThd and then nothing that a MIDI file holds";

    // A 1 kHz sine at root key 69: 100 periods make the 4,410-frame loop; ten frames more
    // continue it for interpolation.
    std::vector<int16_t> sine (4'420);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = int16_t (
            std::lround (8'000.0 * std::sin (2.0 * 3.141592653589793 * 1'000.0 * double (i) / 44'100.0)));
    InstrumentFileWriter writer;
    writer.name = "Beep";
    writer.embeddedFlag = 1;
    InstrumentFileWriter::Zone zone;
    zone.path = "beep";
    zone.data = InstrumentFileWriter::embeddedBlock16 (1, sine);
    zone.record.rootKey = 69;
    zone.record.loopMode = 2;
    zone.record.end = sine.size() - 1;
    zone.record.loopEnd = 4'410;
    MGroupSettings group = InstrumentFileWriter::defaultGroupRecord();
    group.active = 1;
    writer.groups = {{"Beep", group, {}, {zone}}};
    try
    {
        writer.save (folder + "/Beep.hlx");
        writer.name = "Default Panel";
        writer.layout.assign (kDefaultLayoutXml, kDefaultLayoutXmlSize);
        writer.save (folder + "/Default.hlx");
        writer.name = "Broken Layout";
        writer.layout = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<player width=\"400\" height=\"200\">\n"
                        "<knob x=\"10\" y=\"10\" 2=\"2\"/>\n<label x=";
        writer.save (folder + "/BrokenLayout.hlx");
        writer.name = "Beep";
        writer.layout.clear();
        writer.magic = {'H', 'L', 'Y', ' '};
        writer.save (folder + "/Broken.hlx");
        InstrumentFileWriter::saveBytes (folder + "/Empty.hlx", {});
    }
    catch (const std::exception&)
    {
        return false;
    }
    return true;
}

bool check (const std::string& path)
{
    const auto wave = RenderedWave::read (path);
    if (!wave)
        return false;
    const auto& audio = wave->audio;
    const double seconds = wave->seconds();
    const float peak = std::max (audio.getMagnitude (0, 0, audio.getNumSamples()),
                                 audio.getMagnitude (1, 0, audio.getNumSamples()));
    const bool good = wave->bitsPerSample == 24 && audio.getNumChannels() == 2 &&
                      wave->sampleRate == 48'000.0 && seconds > 8.0 && seconds < 20.0 && peak > 0.05f &&
                      peak <= 1.0f;
    if (!good)
        std::cerr << path << ": " << wave->bitsPerSample << " bits, " << audio.getNumChannels()
                  << " channels, " << wave->sampleRate << " Hz, " << seconds << " s, peak " << peak << '\n';
    return good;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode == "make")
        return make (argv[2]) ? 0 : 1;
    if (mode == "check")
        return check (argv[2]) ? 0 : 1;
    std::cerr << "usage: host_fixture make DIR | check WAV\n";
    return 2;
}
