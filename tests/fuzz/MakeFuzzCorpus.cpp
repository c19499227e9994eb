// Writes seed inputs for the fuzz targets with the test writers:
//   make_fuzz_corpus <folder>
// fills <folder>/fuzz_instrument_file, <folder>/fuzz_wave_file,
// <folder>/fuzz_embedded_sample and <folder>/fuzz_text. Instrument seeds name "good.wav", which the
// instrument harness keeps beside its input, so their zones load.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "InstrumentFileWriter.h"
#include "MalformedText.h"
#include "WaveFileWriter.h"

namespace
{
using Writer = InstrumentFileWriter;
using Bytes = std::vector<uint8_t>;

std::vector<int32_t> ramp (int values, int step)
{
    std::vector<int32_t> out;
    for (int i = 0; i < values; ++i)
        out.push_back ((i * step) % 20'000 - 10'000);
    return out;
}

std::vector<int16_t> ramp16 (int values)
{
    std::vector<int16_t> out;
    for (int32_t v : ramp (values, 311))
        out.push_back (int16_t (v));
    return out;
}

MZoneSettings loopingRecord (uint64_t frames, int32_t crossfade)
{
    MZoneSettings r = Writer::defaultZoneRecord();
    r.loopMode = 2;
    r.start = 3;
    r.end = frames - 1;
    r.loopStart = frames / 4;
    r.loopEnd = frames - 5;
    r.loopCrossfade = crossfade;
    r.attack = 2.0f;
    r.sustain = -6.0f;
    return r;
}

Bytes bytesOf (const MZoneSettings& record)
{
    Bytes out (sizeof (record));
    std::memcpy (out.data(), &record, sizeof (record));
    return out;
}

void save (const std::filesystem::path& folder, const std::string& name, const Bytes& bytes)
{
    std::filesystem::create_directories (folder);
    Writer::saveBytes ((folder / name).string(), bytes);
}

void instrumentSeeds (const std::filesystem::path& folder)
{
    Writer onDisk;
    onDisk.image = Bytes (20, 0x42);
    onDisk.layout = "<player width=\"100\" height=\"50\"><knob x=\"1\" y=\"2\" 2=\"2\"/></player>";
    onDisk.strings = {"one", "two"};
    MGroupSettings active = Writer::defaultGroupRecord();
    active.active = 1;
    onDisk.groups = {{"First",
                      active,
                      {},
                      {{"good.wav", {}, loopingRecord (3'000, 0)},
                       {"GOOD.WAV", {}, loopingRecord (3'000, 1)},
                       {"missing.wav", {}, Writer::defaultZoneRecord()},
                       {"..\\missing\\good.wav", {}, Writer::defaultZoneRecord()}}},
                     {"Second", Writer::defaultGroupRecord(), {}, {{"", {}, Writer::defaultZoneRecord()}}}};
    save (folder, "on-disk", onDisk.bytes());

    Writer streaming = onDisk;
    streaming.settings.pendingDiskStreaming = 1;
    streaming.settings.pendingStreamBufferFrames = 1'024;
    streaming.settings.pendingPolyphony = 2;
    save (folder, "streaming", streaming.bytes());

    Writer embedded;
    embedded.embeddedFlag = 1;
    embedded.groups = {
        {"Embedded",
         active,
         {},
         {{"shared", Writer::embeddedBlock16 (1, ramp16 (64)), loopingRecord (64, 0)},
          {"shared", {}, loopingRecord (64, 2)},
          {"", Writer::embeddedBlock16 (2, ramp16 (80)), Writer::defaultZoneRecord()},
          {"good.wav", Writer::embeddedBlock (2, 44'100, 1, 1'000'000, {}), Writer::defaultZoneRecord()}}}};
    save (folder, "embedded-16", embedded.bytes());

    Writer floats = embedded;
    floats.settings.pendingUse16BitSamples = 0;
    floats.groups[0].zones = {
        {"f", Writer::embeddedBlockFloat (2, {0.5f, -0.5f, 0.25f, 0.0f}), Writer::defaultZoneRecord()},
        {"f", {}, loopingRecord (2, 1)}};
    save (folder, "embedded-float", floats.bytes());

    Writer damaged = onDisk;
    damaged.imageSize = -1;
    damaged.stringCount = 0x7FFFFFFF;
    save (folder, "damaged-counts", damaged.bytes());
    damaged = onDisk;
    damaged.groupCount = 0x7FFFFFFF;
    damaged.groups[0].zoneCount = 1'000;
    save (folder, "damaged-groups", damaged.bytes());
}

void waveSeeds (const std::filesystem::path& folder)
{
    struct Seed
    {
        const char* name;
        uint8_t flags; // streaming, 16-bit, buffer size
        MZoneSettings record;
        WaveFileWriter wave;
    };
    const auto mono16 = ramp (3'000, 97);
    std::vector<int32_t> stereo24;
    for (int32_t v : ramp (2'000, 53))
        stereo24.push_back (v * 256);
    std::vector<int32_t> bytes8;
    for (int32_t v : ramp (1'000, 7))
        bytes8.push_back ((v & 0xFF));

    WaveFileWriter looped;
    looped.format (1, 16).sampler (60, {{500, 2'500}, {10, 20}}).cue (2, 2).instrument().data (16, mono16);
    WaveFileWriter odd;
    odd.chunk ("LIST", {1, 2, 3}).format (2, 24).chunk ("junk", {9}, false).data (24, stereo24);

    const Seed seeds[] = {
        {"mono16-whole", 0x00, loopingRecord (3'000, 0), WaveFileWriter::pcm (1, 16, mono16)},
        {"mono16-streaming", 0x03, loopingRecord (3'000, 1), WaveFileWriter::pcm (1, 16, mono16)},
        {"stereo24-streaming-float", 0x05, loopingRecord (1'000, 3), WaveFileWriter::pcm (2, 24, stereo24)},
        {"mono8", 0x02, Writer::defaultZoneRecord(), WaveFileWriter::pcm (1, 8, bytes8)},
        {"stereo32", 0x01, loopingRecord (1'000, 2), WaveFileWriter::pcm (2, 32, ramp (2'000, 1'000'003))},
        {"chunks", 0x03, loopingRecord (3'000, 1), looped},
        {"odd-chunks", 0x01, Writer::defaultZoneRecord(), odd},
    };
    for (const auto& seed : seeds)
    {
        Bytes input{seed.flags};
        const Bytes record = bytesOf (seed.record);
        const Bytes wave = seed.wave.bytes();
        input.insert (input.end(), record.begin(), record.end());
        input.insert (input.end(), wave.begin(), wave.end());
        save (folder, seed.name, input);
    }
}

void embeddedSeeds (const std::filesystem::path& folder)
{
    struct Seed
    {
        const char* name;
        uint8_t flags; // streaming, 16-bit, buffer size, float for writeRaw
        uint16_t offset;
        MZoneSettings record;
        Bytes block;
    };
    std::vector<float> floats;
    for (int16_t v : ramp16 (600))
        floats.push_back (float (v) / 32'768.0f);
    const Seed seeds[] = {
        {"mono16", 0x02, 0, loopingRecord (500, 0), Writer::embeddedBlock16 (1, ramp16 (500))},
        {"stereo16-streaming", 0x13, 7, loopingRecord (250, 1), Writer::embeddedBlock16 (2, ramp16 (500))},
        {"float-streaming", 0x01, 3, loopingRecord (300, 2), Writer::embeddedBlockFloat (2, floats)},
        {"float-as-16", 0x02, 0, Writer::defaultZoneRecord(), Writer::embeddedBlockFloat (1, floats)},
    };
    for (const auto& seed : seeds)
    {
        Bytes input{seed.flags, uint8_t (seed.offset), uint8_t (seed.offset >> 8)};
        const Bytes record = bytesOf (seed.record);
        input.insert (input.end(), record.begin(), record.end());
        input.insert (input.end(), seed.offset, 0xCC); // whatever precedes the sample in its file
        input.insert (input.end(), seed.block.begin(), seed.block.end());
        save (folder, seed.name, input);
    }
}
// Texts: every malformed form alone, inside a name, a Windows path and a folder list, and
// well-formed ones around them.
void textSeeds (const std::filesystem::path& folder)
{
    const auto text = [] (const std::string& bytes) { return Bytes (bytes.begin(), bytes.end()); };
    int index = 0;
    const auto add = [&] (const std::string& bytes)
    { save (folder, "text-" + std::to_string (index++), text (bytes)); };

    for (const auto& form : malformedForms())
    {
        add (form.bytes);
        add ("Kit " + form.bytes + " 2");
        add ("..\\Samples\\" + form.bytes + "\\kick.wav");
        add ("/x/" + form.bytes + ";\"/y;" + form.bytes + "\";'/z'");
    }
    for (const char* bytes :
         {"", "a.wav", "B.wav", "sub/K.WAV", "caf\xc3\xa9.wav", "/abs/a.wav", "D:\\x\\a.wav",
          "\xf0\x9f\x8e\xb9\xe2\x82\xac", "../../a.wav", " /a ; ; /b ;", "/a/../a/./b//c"})
        add (bytes);
    // Finding its way to a file by a slash that is none.
    add ("\xfe\xff\xc0\xaf\xc0\xaf..\xc0\xaf\xfe\xff\xc0\xaf"
         "a.wav");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    try
    {
        instrumentSeeds (root / "fuzz_instrument_file");
        waveSeeds (root / "fuzz_wave_file");
        embeddedSeeds (root / "fuzz_embedded_sample");
        textSeeds (root / "fuzz_text");
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
