// State chunks from a host: the whole check, then an accepted block applied to a small
// instrument and one block rendered from it.
//
// Inputs whose first byte is odd patch a real chunk (written from the instrument itself)
// instead of being a chunk themselves, so the fuzzer starts from the chunks this system
// writes and reaches the record handling at once.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "CStateChunk.h"
#include "FuzzFolder.h"
#include "MGroup.h"
#include "MInstrument.h"
#include "MZoneSettings.h"

namespace
{
constexpr int kGroups = 3;
constexpr int kChannels = 32;
constexpr int kFrames = 64;

void appendBytes (std::vector<uint8_t>& bytes, const void* data, size_t size)
{
    const auto* from = static_cast<const uint8_t*> (data);
    bytes.insert (bytes.end(), from, from + size);
}

void appendText (std::vector<uint8_t>& bytes, const std::string& text)
{
    appendBytes (bytes, text.c_str(), text.size() + 1);
}

void appendInt32 (std::vector<uint8_t>& bytes, int32_t value)
{
    appendBytes (bytes, &value, 4);
}

// An instrument file of three groups, each with one zone playing `wave` on every key.
std::vector<uint8_t> instrumentFile (const std::string& wave)
{
    MInstrument defaults;
    MInstrumentSettings settings = defaults.settings;
    settings.pendingDiskStreaming = 0;
    settings.pendingPolyphony = 4;

    std::vector<uint8_t> bytes;
    appendBytes (bytes, "HLX ", 4);
    appendInt32 (bytes, 200);
    bytes.push_back (0); // samples in WAV files
    appendText (bytes, "Fuzz");
    appendText (bytes, "Fuzz");
    appendBytes (bytes, &settings, sizeof (settings));
    appendText (bytes, "");
    appendInt32 (bytes, 0); // no image
    appendText (bytes, "");
    appendInt32 (bytes, 0); // no strings
    appendInt32 (bytes, kGroups);
    for (int g = 0; g < kGroups; ++g)
    {
        appendText (bytes, "Group " + std::to_string (g));
        MGroupSettings group = MGroup::newSettings();
        group.active = 1;
        group.outputPair = g;
        appendBytes (bytes, &group, sizeof (group));
        appendInt32 (bytes, 1);
        appendText (bytes, wave);
        MZoneSettings zone;
        std::memset (&zone, 0, sizeof (zone));
        zone.rootKey = 60;
        zone.keyHigh = 127;
        zone.velocityHigh = 127;
        zone.end = 3'000;
        zone.release = 1.0f;
        appendBytes (bytes, &zone, sizeof (zone));
    }
    return bytes;
}

struct Harness
{
    Harness()
    {
        const std::string wave = folder.writeGoodWave ("tone.wav", 3'000);
        const std::vector<uint8_t> file = instrumentFile (wave);
        const std::string path = folder.write ("fuzz.hlx", file.data(), file.size());
        if (!engine.loadFile (path) || engine.getNumGroups() != kGroups)
            std::abort();
        engine.setSampleRate (44'100.0f);
        engine.applySettings();

        settings = engine.settings;
        for (const auto& group : engine.groups)
            groups.push_back (group->settings);
        juce::MemoryBlock written;
        CStateChunk::append (written, juce::String (path), engine);
        const auto* data = static_cast<const uint8_t*> (written.getData());
        realChunk.assign (data, data + written.getSize());

        for (auto& channel : channels)
            channel.resize (kFrames);
        for (auto& channel : channels)
            pointers.push_back (channel.data());
    }

    // Every input starts from the instrument as loaded.
    void restoreLoadedState()
    {
        engine.settings = settings;
        engine.applySettings();
        engine.deactivateAllGroups();
        for (size_t g = 0; g < groups.size(); ++g)
        {
            engine.groups[g]->settings = groups[g];
            engine.groups[g]->update();
            engine.activateGroup (engine.groups[g].get());
        }
        engine.setCurrentGroupIndex (0);
    }

    void render()
    {
        engine.queueMidiEvent (0x90, 0, 60, 100, 0);
        engine.queueMidiEvent (0x90, 0, 72, 127, 10);
        engine.renderBlock (pointers.data(), kChannels, kFrames);
        // All sound off: the next input starts without voices.
        engine.queueMidiEvent (0xb0, 0, 120, 0, 0);
        engine.renderBlock (pointers.data(), kChannels, 1);
    }

    FuzzFolder folder;
    MInstrument engine;
    MInstrumentSettings settings{};
    std::vector<MGroupSettings> groups;
    std::vector<uint8_t> realChunk;
    std::vector<std::vector<float>> channels{kChannels};
    std::vector<float*> pointers;
};

// A real chunk with the input's patches: each three bytes name an offset and a new byte;
// a leftover byte cuts the chunk.
std::vector<uint8_t> patchedChunk (const std::vector<uint8_t>& real, const uint8_t* data, size_t size)
{
    std::vector<uint8_t> chunk = real;
    size_t i = 0;
    for (; i + 3 <= size; i += 3)
        chunk[(size_t (data[i]) | size_t (data[i + 1]) << 8) % chunk.size()] = data[i + 2];
    if (i < size)
        chunk.resize (chunk.size() - data[i] % 64);
    return chunk;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Harness harness;

    const bool patch = size > 0 && (data[0] & 1) != 0;
    const std::vector<uint8_t> chunk = patch ? patchedChunk (harness.realChunk, data + 1, size - 1)
                                             : std::vector<uint8_t> (data, data + size);

    const auto parsed = CStateChunk::parse (chunk.data(), int (chunk.size()));
    if (!parsed)
        return 0;

    harness.restoreLoadedState();
    CStateChunk::apply (harness.engine, parsed->block);
    harness.render();
    return 0;
}
