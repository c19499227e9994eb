// Test helper of orbelline-host's CTest cases.
//   host_fixture make DIR    writes DIR/silent.mid (one note above every key the demo plays)
//                            and DIR/bad.mid (not a MIDI file)
//   host_fixture check WAV   checks a render of the demo piece: a 24-bit stereo WAV file at
//                            48 kHz, as long as the piece and its tail, with sound in it

#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <juce_audio_formats/juce_audio_formats.h>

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
    return true;
}

bool check (const std::string& path)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (juce::File (path)), true));
    if (reader == nullptr)
    {
        std::cerr << "cannot read " << path << '\n';
        return false;
    }
    const double seconds = double (reader->lengthInSamples) / reader->sampleRate;
    juce::AudioBuffer<float> audio (int (reader->numChannels), int (reader->lengthInSamples));
    reader->read (&audio, 0, int (reader->lengthInSamples), 0, true, true);
    const float peak = std::max (audio.getMagnitude (0, 0, audio.getNumSamples()),
                                 audio.getMagnitude (1, 0, audio.getNumSamples()));
    const bool good = reader->bitsPerSample == 24 && reader->numChannels == 2 &&
                      reader->sampleRate == 48'000.0 && seconds > 8.0 && seconds < 20.0 && peak > 0.05f &&
                      peak <= 1.0f;
    if (!good)
        std::cerr << path << ": " << reader->bitsPerSample << " bits, " << reader->numChannels
                  << " channels, " << reader->sampleRate << " Hz, " << seconds << " s, peak " << peak << '\n';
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
