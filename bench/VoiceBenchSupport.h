/*
 * Builds benchmark engines from WAV files the benchmarks write themselves. writeWav makes a 16-bit
 * PCM file of seeded noise, and temporaryFolder gives it a per-process home that is deleted when
 * the process ends. configure puts the engine's settings in place and then creates its voices, and
 * addZone builds a zone over a file and hands it to the engine's first group. Callers configure an
 * engine first, then add zones, then start its voices on those zones directly.
 */
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MGroup.h"
#include "MInstrument.h"
#include "MZone.h"

// Engines whose zones play WAV files the benchmark writes itself, with voices driven directly.
namespace voicebench
{
// A 16-bit WAV of deterministic noise at the given rate; returns its path.
inline std::string writeWav (const std::string& path, int channels, int64_t frames, int32_t rate,
                             uint32_t seed)
{
    // If the file cannot be opened, the caller gets an empty string instead of a path.
    std::FILE* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return {};
    const auto put32 = [file] (uint32_t v) { std::fwrite (&v, 4, 1, file); };
    const auto put16 = [file] (uint16_t v) { std::fwrite (&v, 2, 1, file); };
    // Sixteen-bit samples take 2 bytes each, so 12 s of stereo at 48 kHz is 576,000 × 2 × 2 =
    // 2,304,000 bytes.
    const auto dataBytes = uint32_t (frames * channels * 2);
    std::fwrite ("RIFF", 1, 4, file);
    // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk header and body
    // (8 + 16) and the data header (8), which make 36, plus the samples.
    put32 (36 + dataBytes);
    std::fwrite ("WAVEfmt ", 1, 8, file);
    // The format chunk is 16 bytes: format 1 (PCM), channels, rate, byte rate (rate × channels ×
    // 2), block align (channels × 2) and 16 bits per sample.
    put32 (16);
    put16 (1);
    put16 (uint16_t (channels));
    put32 (uint32_t (rate));
    put32 (uint32_t (rate * channels * 2));
    put16 (uint16_t (channels * 2));
    put16 (16);
    std::fwrite ("data", 1, 4, file);
    put32 (dataBytes);
    std::vector<int16_t> block (8'192);
    // The file is written in blocks of 8,192 samples, and the last block is cut to the samples
    // left, so frames × channels need not be a multiple of the block.
    for (int64_t done = 0; done < frames * channels; done += int64_t (block.size()))
    {
        for (auto& v : block)
        {
            // This linear congruential step makes each file's content depend only on its seed; the
            // arithmetic shift by 18 keeps the top 14 bits, so samples lie in −8,192..8,191.
            seed = seed * 1'664'525u + 1'013'904'223u;
            v = int16_t (int32_t (seed) >> 18); // about -18 dBFS
        }
        std::fwrite (block.data(), 2,
                     size_t (std::min<int64_t> (int64_t (block.size()), frames * channels - done)), file);
    }
    std::fclose (file);
    return path;
}

// A folder for the benchmark's files, removed with them when the process ends.
inline std::string temporaryFolder()
{
    struct Folder
    {
        // The folder is named by process id, so two benchmark processes never share files; the
        // static is created on first use and removed at exit, with removal errors ignored.
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("orbelline-voice-bench-" + std::to_string (::getpid()));
        Folder() { std::filesystem::create_directories (path); }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all (path, ignored);
        }
    };
    static Folder folder;
    return folder.path.string();
}

// Sets the pool up (suspended) and adds a zone over `path` to the first group.
inline void configure (MInstrument& engine, bool streaming, int32_t polyphony, int32_t bufferFrames,
                       float sampleRate, int32_t quality)
{
    // The sample memory limit is 2^34 bytes (16 GiB).
    engine.sampleMemory.setLimit (uint64_t (1) << 34);
    MInstrumentSettings& s = engine.settings;
    // Each setting and its pending twin get the same value.
    s.diskStreaming = s.pendingDiskStreaming = streaming ? 1 : 0;
    s.use16BitSamples = s.pendingUse16BitSamples = 1;
    s.streamBufferFrames = s.pendingStreamBufferFrames = bufferFrames;
    s.polyphony = s.pendingPolyphony = polyphony;
    s.interpolationQuality = quality;
    engine.setSampleRate (sampleRate);
    // Voices are created only after every setting and the sample rate are in place.
    engine.createVoices();
}

inline MZone* addZone (MInstrument& engine, const std::string& path, bool loop)
{
    // The engine's structure lock is held while the zone is built and added to its group.
    std::lock_guard structure (engine.structureLock);
    auto zone = std::make_unique<MZone> (engine, path, nullptr, 0);
    // Returns nullptr when the zone's file did not load.
    if (!zone->loaded)
        return nullptr;
    MZoneSettings& s = zone->settings;
    s.rootKey = 60;
    s.attack = 0.0f;
    s.decay = 0.0f;
    s.sustain = 0.0f;
    s.release = 100.0f;
    if (loop)
    {
        // Loop mode 2 runs from a quarter of the way in to 10 frames before the end; with end =
        // 352,800 that is 88,200..352,790. clampPoints then keeps the points in range.
        s.loopMode = 2;
        s.loopStart = s.end / 4;
        s.loopEnd = s.end - 10;
    }
    zone->clampPoints();
    // The raw pointer is taken before the unique_ptr is moved into the group, which then owns the
    // zone.
    MZone* added = zone.get();
    engine.groups.front()->addZone (std::move (zone));
    return added;
}
} // namespace voicebench
