#pragma once

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <juce_audio_formats/juce_audio_formats.h>

// A WAV file that a tool rendered, read whole for a fixture's checks.
struct RenderedWave
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;

    double seconds() const { return double (audio.getNumSamples()) / sampleRate; }

    // Nothing (and a line on stderr) when the file is not a readable WAV.
    static std::optional<RenderedWave> read (const std::string& path)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::FileInputStream (juce::File (path)), true));
        if (reader == nullptr)
        {
            std::cerr << "cannot read " << path << '\n';
            return std::nullopt;
        }
        RenderedWave wave;
        wave.sampleRate = reader->sampleRate;
        wave.bitsPerSample = reader->bitsPerSample;
        wave.audio.setSize (int (reader->numChannels), int (reader->lengthInSamples));
        reader->read (&wave.audio, 0, int (reader->lengthInSamples), 0, true, true);
        return wave;
    }
};
