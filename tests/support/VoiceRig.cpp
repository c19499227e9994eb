/*
 * Sets up an MInstrument from test options and writes sample WAVs into the rig's temporary folder.
 * It adds zones over those files to the engine's first group and drives single voices sample by
 * sample or in runs. Zones are built under the engine's structure lock. The destructor body clears
 * the engine before the members are destroyed, so this happens before the folder holding the files
 * is removed.
 */
#include "VoiceRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "MGroup.h"
#include "WaveFileWriter.h"

VoiceRig::VoiceRig (const Options& options)
{
    engine.sampleMemory.setLimit (uint64_t (1) << 33);
    MInstrumentSettings& s = engine.settings;
    // Each setting is written to both its current and its pending field, so the two agree from the
    // start.
    s.diskStreaming = s.pendingDiskStreaming = options.streaming ? 1 : 0;
    s.use16BitSamples = s.pendingUse16BitSamples = options.sixteenBit ? 1 : 0;
    s.streamBufferFrames = s.pendingStreamBufferFrames = options.bufferFrames;
    s.polyphony = s.pendingPolyphony = options.polyphony;
    s.interpolationQuality = options.quality;
    engine.setSampleRate (options.sampleRate);
    engine.createVoices();
}

VoiceRig::~VoiceRig()
{
    engine.clear();
}

std::string VoiceRig::writeWav (const ZoneRecipe& recipe)
{
    // fileCount makes each name unique within the rig: sample0.wav, sample1.wav and so on.
    const std::string path = folder.file ("sample" + std::to_string (fileCount++) + ".wav");
    WaveFileWriter::pcm (uint16_t (recipe.channels), uint16_t (recipe.bits), recipe.samples,
                         uint32_t (recipe.sampleRate))
        .save (path);
    return path;
}

MZone& VoiceRig::addZone (const ZoneRecipe& recipe)
{
    return addZoneFromFile (writeWav (recipe), recipe.edit);
}

MZone& VoiceRig::addZoneFromFile (const std::string& path, const std::function<void (MZoneSettings&)>& edit)
{
    std::lock_guard structure (engine.structureLock);
    auto zone = std::make_unique<MZone> (engine, path, nullptr, 0);
    EXPECT_TRUE (zone->loaded) << path;
    // Notes play at the sample's pitch from note 60 unless a test says otherwise.
    zone->settings.rootKey = 60;
    // The edit runs after the default root key, so a test can override it, and before clampPoints,
    // which then sees the edited points.
    if (edit)
        edit (zone->settings);
    EXPECT_TRUE (zone->clampPoints());
    // The reference is taken before the move empties zone; it stays valid as long as the group
    // keeps the zone.
    MZone& added = *zone;
    EXPECT_TRUE (engine.groups.front()->addZone (std::move (zone)));
    return added;
}

void VoiceRig::renderFrames (MVoice& voice, int frames, std::vector<float>& left, std::vector<float>& right)
{
    left.assign (size_t (frames), 0.0f);
    right.assign (size_t (frames), 0.0f);
    for (size_t i = 0; i < size_t (frames); ++i)
    {
        float l = 0.0f, r = 0.0f;
        // A frame for which render returns false stays at the 0 written by assign.
        if (voice.render (l, r))
        {
            left[i] = l;
            right[i] = r;
        }
    }
}

void VoiceRig::renderRuns (MVoice& voice, int frames, int runFrames, std::vector<float>& left,
                           std::vector<float>& right)
{
    left.assign (size_t (frames), 0.0f);
    right.assign (size_t (frames), 0.0f);
    // Every run reuses one constant pitch-ratio buffer and an LFO buffer of 1.0; runFrames entries
    // are enough because no run is longer.
    std::vector<float> ratio (size_t (runFrames), engine.pitchRatio), lfo (size_t (runFrames), 1.0f);
    MVoiceRunInputs inputs{ratio.data(), lfo.data(), !engine.pitchMoving};
    for (int done = 0; done < frames; done += runFrames)
    {
        // The last run is shorter: 1,000 frames in runs of 256 give 256, 256, 256 and 232.
        const int n = std::min (runFrames, frames - done);
        voice.renderRun (left.data() + done, right.data() + done, n, inputs);
    }
}

void VoiceRig::waitForRefills()
{
    const auto begin = std::chrono::steady_clock::now();
    while (engine.streamService.isRefillOutstanding())
    {
        const auto waited = std::chrono::steady_clock::now() - begin;
        if (waited > std::chrono::seconds (10))
        {
            ADD_FAILURE() << "refills still outstanding after 10 s";
            return;
        }
        // Refills of small buffers take microseconds: spin a little before sleeping.
        if (waited < std::chrono::milliseconds (2))
            std::this_thread::yield();
        else
            std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
}

void writeRampWav (const std::string& path, uint64_t frames)
{
    std::FILE* file = std::fopen (path.c_str(), "wb");
    ASSERT_NE (file, nullptr);
    const auto put32 = [file] (uint32_t v) { std::fwrite (&v, 4, 1, file); };
    const auto put16 = [file] (uint16_t v) { std::fwrite (&v, 2, 1, file); };
    // Two bytes per mono 16-bit frame; the header fields below are PCM, one channel, 44,100 Hz,
    // 88,200 bytes per second and a block of 2.
    const uint64_t dataBytes = frames * 2;
    std::fwrite ("RIFF", 1, 4, file);
    put32 (uint32_t (36 + dataBytes));
    std::fwrite ("WAVEfmt ", 1, 8, file);
    put32 (16);
    put16 (1);
    put16 (1);
    put32 (44'100);
    put32 (88'200);
    put16 (2);
    put16 (16);
    std::fwrite ("data", 1, 4, file);
    put32 (uint32_t (dataBytes));
    std::vector<int16_t> block (4'096);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = int16_t (int (i) - 2'048);
    // The 4,096-value ramp block is written again and again, with the last copy cut to what is
    // left: 5,000 frames take 4,096 and then 904.
    for (uint64_t done = 0; done < frames; done += block.size())
        std::fwrite (block.data(), 2, size_t (std::min<uint64_t> (block.size(), frames - done)), file);
    std::fclose (file);
}
