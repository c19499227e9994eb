#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// A scratch folder for one fuzz process: the harness writes each input into a file here,
// since the engine reads files by path. Removed when the process ends normally.
class FuzzFolder
{
public:
    FuzzFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orbelline-fuzz-XXXXXX").string();
        if (mkdtemp (pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
    }

    ~FuzzFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    FuzzFolder (const FuzzFolder&) = delete;
    FuzzFolder& operator= (const FuzzFolder&) = delete;

    std::string file (const std::string& name) const { return (folder / name).string(); }

    // Writes the bytes to a file of the folder and returns its path.
    std::string write (const std::string& name, const uint8_t* data, size_t size) const
    {
        const std::string path = file (name);
        std::FILE* out = std::fopen (path.c_str(), "wb");
        if (out == nullptr || (size > 0 && std::fwrite (data, 1, size, out) != size))
            std::abort();
        std::fclose (out);
        return path;
    }

    // A valid 16-bit mono WAV of `frames` frames of a ramp.
    std::string writeGoodWave (const std::string& name, uint32_t frames) const
    {
        std::vector<uint8_t> bytes;
        auto put32 = [&] (uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                bytes.push_back (uint8_t (v >> (8 * i)));
        };
        auto put16 = [&] (uint16_t v)
        {
            bytes.push_back (uint8_t (v));
            bytes.push_back (uint8_t (v >> 8));
        };
        auto putId = [&] (const char* id) { bytes.insert (bytes.end(), id, id + 4); };

        putId ("RIFF");
        put32 (36 + frames * 2);
        putId ("WAVE");
        putId ("fmt ");
        put32 (16);
        put16 (1);          // integer PCM
        put16 (1);          // mono
        put32 (44'100);     // Hz
        put32 (44'100 * 2); // bytes per second
        put16 (2);          // block align
        put16 (16);         // bits
        putId ("data");
        put32 (frames * 2);
        for (uint32_t i = 0; i < frames; ++i)
            put16 (uint16_t (i * 97));
        return write (name, bytes.data(), bytes.size());
    }

private:
    std::filesystem::path folder;
};
