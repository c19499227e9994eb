// Instrument files: the header peek, then a full load into one long-lived engine.

#include <algorithm>
#include <cstring>

#include "FuzzFolder.h"
#include "HLXDelegate.h"
#include "MInstrument.h"

namespace
{
// Alternates empty and good answers to locate requests; stops some loads.
class FuzzDelegate : public HLXDelegate
{
public:
    explicit FuzzDelegate (std::string goodSample) : good (std::move (goodSample)) {}

    void startLoad (int reportThatStops)
    {
        reports = 0;
        requests = 0;
        stopAt = reportThatStops;
    }

    bool loadProgress (float, const char*, const char*) override { return ++reports != stopAt; }
    bool query() override { return true; }
    void activeGroupsChanged() override {}
    void locateSampleFile (const char*, char* answer) override
    {
        if (requests++ % 2 == 1)
            std::memcpy (answer, good.c_str(), good.size() + 1);
    }
    void settingsChanged() override {}
    void notify() override {}

private:
    std::string good;
    int reports = 0;
    int requests = 0;
    int stopAt = 0;
};

struct Harness
{
    Harness()
    {
        engine.delegate = &delegate;
        engine.sampleMemory.setLimit (64u << 20);
    }

    // The instrument sits one folder down: paths that climb out of its folder list the
    // scratch folder (one entry), not the system's temporary folder.
    FuzzFolder folder;
    std::string instrumentFolder = folder.makeFolder ("instrument");
    MemoryFile input{instrumentFolder + "/input.hlx"};
    FuzzDelegate delegate{folder.writeGoodWave ("instrument/good.wav", 3'000)};
    MInstrument engine;
};

void putInt32 (std::vector<uint8_t>& bytes, size_t at, int32_t value)
{
    std::memcpy (bytes.data() + at, &value, 4);
}

int32_t getInt32 (const std::vector<uint8_t>& bytes, size_t at)
{
    int32_t value = 0;
    std::memcpy (&value, bytes.data() + at, 4);
    return value;
}

// Keeps the voice pool small, so runs stay fast: a load renews a pool of unchanged shape on
// its buffers, but an input of another shape builds a new one, and 32 streaming voices of a
// new engine's size cost milliseconds. A file that ends before the pool values
// gets small ones appended (and its name and author a terminating zero where they lack
// one); the pool's limits and files cut inside the settings have unit tests.
void limitVoicePool (std::vector<uint8_t>& bytes)
{
    // Shorter files are refused or read nothing past the version.
    if (bytes.size() < 9)
        return;
    // Magic, version and flag; then the name and the author end at their zeros.
    size_t at = 9;
    for (int s = 0; s < 2; ++s)
    {
        while (at < bytes.size() && bytes[at] != 0)
            ++at;
        if (at == bytes.size())
            bytes.push_back (0);
        ++at;
    }

    const int32_t small[8] = {1'024, 1'024, 1, 1, 1, 1, 1, 1};
    for (size_t field = 0; field < 8; ++field)
    {
        const size_t offset = at + 4 * field;
        const bool missing = bytes.size() <= offset;
        bytes.resize (std::max (bytes.size(), offset + 4));
        if (missing)
            putInt32 (bytes, offset, small[field]);
    }
    putInt32 (bytes, at + 4, std::min (getInt32 (bytes, at + 4), 8'192));
    putInt32 (bytes, at + 28, std::min (getInt32 (bytes, at + 28), 8));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Harness harness;

    std::vector<uint8_t> bytes (data, data + size);
    limitVoicePool (bytes);
    const std::string& path = harness.input.replace (bytes.data(), bytes.size());

    std::string text;
    MInstrument::readHeader (path, text, false);
    MInstrument::readHeader (path, text, true);

    harness.delegate.startLoad (size % 17 == 0 ? int (size % 5) + 1 : 0);
    harness.engine.loadFile (path);
    // What this load allocated is freed within the run: libFuzzer runs every input again
    // whose run ends with more allocations than frees, to look for a leak.
    harness.engine.clear();
    return 0;
}
