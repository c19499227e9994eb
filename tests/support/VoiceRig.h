#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "MInstrument.h"
#include "MZone.h"
#include "MZoneSettings.h"
#include "TemporaryFolder.h"

// An engine whose zones the test makes from its own WAV files, and whose voices it drives
// directly, frame by frame or in runs, without the block renderer. Test code only.
class VoiceRig
{
public:
    struct Options
    {
        bool streaming = false;
        bool sixteenBit = true;
        int32_t bufferFrames = 1'024;
        int32_t polyphony = 4;
        float sampleRate = 44'100.0f;
        int32_t quality = 2;
    };

    // A zone: the sample (interleaved stored values of `bits` bits) and changes to the record
    // the load made (points, loop, envelope ...; root key 60), applied before the points are
    // clamped.
    struct ZoneRecipe
    {
        int channels = 1;
        int bits = 16;
        std::vector<int32_t> samples;
        int32_t sampleRate = 44'100;
        std::function<void (MZoneSettings&)> edit;
    };

    explicit VoiceRig (const Options& options);
    ~VoiceRig();

    VoiceRig (const VoiceRig&) = delete;
    VoiceRig& operator= (const VoiceRig&) = delete;

    // Writes the sample as a WAV file and adds a zone over it to the first group.
    MZone& addZone (const ZoneRecipe& recipe);
    // A zone over an existing WAV file.
    MZone& addZoneFromFile (const std::string& path, const std::function<void (MZoneSettings&)>& edit = {});
    std::string writeWav (const ZoneRecipe& recipe);

    MVoice& voice (int index) { return *engine.voices[size_t (index)]; }

    // Renders `frames` frames of one voice with the reference path; frames after the voice
    // stopped are 0.
    void renderFrames (MVoice& voice, int frames, std::vector<float>& left, std::vector<float>& right);
    // The same through the run renderer, in runs of `runFrames`, with the engine's current
    // pitch ratio and no LFO.
    void renderRuns (MVoice& voice, int frames, int runFrames, std::vector<float>& left,
                     std::vector<float>& right);

    // Waits until no refill is outstanding (fails the test after 10 s).
    void waitForRefills();

    MInstrument engine;
    TemporaryFolder folder;

private:
    int fileCount = 0;
};

// A mono 16-bit WAV of `frames` frames holding (frame mod 4,096) - 2,048, written piecewise
// (long files cost no memory).
void writeRampWav (const std::string& path, uint64_t frames);
