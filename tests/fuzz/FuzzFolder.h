#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

// A scratch folder for one fuzz process: files a harness writes once at its start, and the
// links to its memory files (below). Removed when the process ends normally.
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

    // Makes a folder inside this one; returns its path.
    std::string makeFolder (const std::string& name) const
    {
        const std::string path = file (name);
        std::filesystem::create_directories (path);
        return path;
    }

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

// A file of the folder whose bytes live in memory: each run replaces them without a disk
// write. The folder holds a link to /proc/self/fd/N, so the engine opens, stats and preads
// it by path as any regular file, and paths relative to it resolve in the folder.
class MemoryFile
{
public:
    // `path`: where the link goes, in an existing folder.
    explicit MemoryFile (std::string path) : linkPath (std::move (path))
    {
        descriptor = ::memfd_create ("fuzz-input", MFD_CLOEXEC);
        if (descriptor < 0)
            std::abort();
        const std::string target = "/proc/self/fd/" + std::to_string (descriptor);
        if (::symlink (target.c_str(), linkPath.c_str()) != 0)
            std::abort();
    }

    ~MemoryFile() { ::close (descriptor); }

    MemoryFile (const MemoryFile&) = delete;
    MemoryFile& operator= (const MemoryFile&) = delete;

    const std::string& path() const { return linkPath; }

    // The file holds exactly these bytes afterwards; returns its path.
    const std::string& replace (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);
        for (size_t done = 0; done < size;)
        {
            const ssize_t wrote = ::pwrite (descriptor, bytes + done, size - done, off_t (done));
            if (wrote <= 0)
                std::abort();
            done += size_t (wrote);
        }
        // Truncated after the write: pages the next input reuses stay allocated.
        if (::ftruncate (descriptor, off_t (size)) != 0)
            std::abort();
        return linkPath;
    }

private:
    std::string linkPath;
    int descriptor = -1;
};
