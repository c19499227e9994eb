// What loading an instrument costs beyond reading its bytes: 2,000 zones of embedded 16-bit
// mono samples, 16,384 frames each, held whole in memory (no streaming), against opening the
// same file, allocating its size, reading it whole and closing it. The page cache is warm for
// both. Target: loading at most 1.5x the plain read (counter "ratio").
//
// Switching between two instruments of one library (the same voice pool: 32 streaming voices
// of 44,100 frames, 16-bit), each of 16 streaming zones: the load renews the pool on its
// buffers, against a load that builds the pool anew.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "MEmbeddedSampleHeader.h"
#include "MGroup.h"
#include "MInstrument.h"

namespace
{
constexpr int kZones = 2'000;
constexpr int kFrames = 16'384;

template <typename T>
void put (std::vector<uint8_t>& out, const T& value)
{
    const size_t at = out.size();
    out.resize (at + sizeof (T));
    std::memcpy (out.data() + at, &value, sizeof (T));
}

void putString (std::vector<uint8_t>& out, const std::string& text)
{
    const size_t at = out.size();
    out.resize (at + text.size() + 1); // the zero comes with the resize
    std::memcpy (out.data() + at, text.data(), text.size());
}

// An instrument file, written once per process into a temporary folder.
class BenchInstrument
{
public:
    BenchInstrument (int zones, bool streaming)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orbelline-bench-XXXXXX").string();
        if (mkdtemp (pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
        path = (folder / "bench.hlx").string();

        std::vector<uint8_t> bytes;
        put (bytes, std::array<char, 4>{'H', 'L', 'X', ' '});
        put (bytes, int32_t (200));
        put (bytes, uint8_t (1)); // embedded samples
        putString (bytes, "Bench");
        putString (bytes, "");

        MInstrumentSettings settings;
        std::memset (&settings, 0, sizeof (settings));
        settings.pendingStreamBufferFrames = settings.streamBufferFrames = 44'100;
        settings.pendingUse16BitSamples = settings.use16BitSamples = 1;
        settings.pendingPolyphony = settings.polyphony = 32;
        settings.pendingDiskStreaming = settings.diskStreaming = streaming ? 1 : 0;
        put (bytes, settings);
        putString (bytes, "");
        put (bytes, int32_t (0)); // no image
        putString (bytes, "");
        put (bytes, int32_t (0)); // no strings
        put (bytes, int32_t (1)); // one group
        putString (bytes, "Group");
        MGroupSettings group = MGroup::newSettings();
        group.active = 1;
        put (bytes, group);
        put (bytes, int32_t (zones));

        std::vector<int16_t> samples (kFrames);
        for (int i = 0; i < kFrames; ++i)
            samples[size_t (i)] = int16_t (i * 3);
        for (int z = 0; z < zones; ++z)
        {
            putString (bytes, "zone" + std::to_string (z) + ".wav");
            put (bytes, MEmbeddedSampleHeader{2, 44'100, 1, 0, kFrames});
            const size_t at = bytes.size();
            bytes.resize (at + samples.size() * 2);
            std::memcpy (bytes.data() + at, samples.data(), samples.size() * 2);

            MZoneSettings zone;
            std::memset (&zone, 0, sizeof (zone));
            zone.keyLow = zone.keyHigh = z % 128;
            zone.velocityHigh = 127;
            zone.end = kFrames - 1;
            zone.loopEnd = kFrames - 1;
            zone.release = 100.0f;
            put (bytes, zone);
        }

        std::FILE* out = std::fopen (path.c_str(), "wb");
        if (out == nullptr || std::fwrite (bytes.data(), 1, bytes.size(), out) != bytes.size())
            std::abort();
        std::fclose (out);
        fileBytes = bytes.size();
    }

    ~BenchInstrument()
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    std::filesystem::path folder;
    std::string path;
    size_t fileBytes = 0;
};

const BenchInstrument& instrument()
{
    static const BenchInstrument file (kZones, false);
    return file;
}

constexpr int kLibraryZones = 16;

// Two instruments of one library: the same pool, other zones.
const BenchInstrument& libraryInstrument (int which)
{
    static const BenchInstrument first (kLibraryZones, true);
    static const BenchInstrument second (kLibraryZones, true);
    return which == 0 ? first : second;
}

// Open, allocate, read whole, close: the least any loader must do.
size_t readWholeFile (const std::string& path)
{
    std::FILE* in = std::fopen (path.c_str(), "rb");
    if (in == nullptr)
        std::abort();
    std::fseek (in, 0, SEEK_END);
    const auto size = size_t (std::ftell (in));
    std::rewind (in);
    std::unique_ptr<uint8_t[]> bytes (new uint8_t[size]);
    const size_t got = std::fread (bytes.get(), 1, size, in);
    std::fclose (in);
    benchmark::DoNotOptimize (bytes.get());
    return got;
}

double secondsToRead (const std::string& path)
{
    double best = 1.0e9;
    for (int i = 0; i < 5; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        readWholeFile (path);
        best =
            std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
    return best;
}
} // namespace

static void BM_ReadInstrumentBytes (benchmark::State& state)
{
    const auto& file = instrument();
    readWholeFile (file.path); // warm the page cache
    for (auto _ : state)
        benchmark::DoNotOptimize (readWholeFile (file.path));
    state.SetBytesProcessed (int64_t (state.iterations()) * int64_t (file.fileBytes));
}

static void BM_LoadInstrument (benchmark::State& state)
{
    const auto& file = instrument();
    MInstrument engine;
    const double readSeconds = secondsToRead (file.path);

    double loadSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        if (!engine.loadFile (file.path) || engine.getGroup (0)->zones.size() != size_t (kZones))
            state.SkipWithError ("the instrument did not load whole");
        loadSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    state.SetBytesProcessed (int64_t (state.iterations()) * int64_t (file.fileBytes));
    const double perLoad = loadSeconds / double (std::max<int64_t> (1, int64_t (state.iterations())));
    state.counters["ratio"] = perLoad / readSeconds;
    state.counters["target"] = 1.5;
}

// Argument 1: the pool renewed on its buffers (what a load does); 0: built anew, as a pool of
// another shape is.
static void BM_SwitchInstrument (benchmark::State& state)
{
    const bool renew = state.range (0) != 0;
    MInstrument engine;
    int which = 0;
    for (auto _ : state)
    {
        if (!renew)
            engine.destroyVoices();
        if (!engine.loadFile (libraryInstrument (which).path) || engine.getNumVoices() != 32 ||
            engine.getGroup (0)->zones.size() != size_t (kLibraryZones))
            state.SkipWithError ("the instrument did not load whole");
        which = 1 - which;
    }
}

BENCHMARK (BM_ReadInstrumentBytes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SwitchInstrument)->Arg (1)->Arg (0)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LoadInstrument)->Unit (benchmark::kMillisecond);
