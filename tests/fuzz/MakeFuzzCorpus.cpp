// Writes seed inputs for the fuzz targets with the test writers:
//   make_fuzz_corpus <folder>
// fills <folder>/fuzz_instrument_file, <folder>/fuzz_wave_file, <folder>/fuzz_embedded_sample,
// <folder>/fuzz_text and <folder>/fuzz_layout. Instrument seeds name "good.wav", which the
// instrument harness keeps beside its input, so their zones load.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "InstrumentFileWriter.h"
#include "MalformedText.h"
#include "LayoutWriter.h"
#include "PictureWriter.h"
#include "WaveFileWriter.h"

namespace
{
using Writer = InstrumentFileWriter;
using Bytes = std::vector<uint8_t>;

// Value i is (i × step) % 20,000 - 10,000. For example, step 311 at i = 100 gives 31,100 % 20,000
// - 10,000 = 1,100.
std::vector<int32_t> ramp (int values, int step)
{
    std::vector<int32_t> out;
    for (int i = 0; i < values; ++i)
        out.push_back ((i * step) % 20'000 - 10'000);
    return out;
}

// The step-311 ramp stays within -10,000..9,999, so narrowing to int16 keeps each value.
std::vector<int16_t> ramp16 (int values)
{
    std::vector<int16_t> out;
    for (int32_t v : ramp (values, 311))
        out.push_back (int16_t (v));
    return out;
}

// Puts a loop inside the sample. For example, 3,000 frames give start 3, end 2,999, and a loop
// from 750 to 2,995, with a 2 ms attack and a -6 dB sustain.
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

// Copies the record's in-memory bytes, padding included, so each seed carries exactly
// sizeof(MZoneSettings) bytes of record.
Bytes bytesOf (const MZoneSettings& record)
{
    Bytes out (sizeof (record));
    std::memcpy (out.data(), &record, sizeof (record));
    return out;
}

// Creates the folder on every call, so each harness subfolder exists before its first seed is
// written.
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
    // The first group's zones name good.wav, the same name in capitals, a missing file and a
    // backslash-separated relative path; the second group has one zone with an empty name.
    onDisk.groups = {{"First",
                      active,
                      {},
                      {{"good.wav", {}, loopingRecord (3'000, 0)},
                       {"GOOD.WAV", {}, loopingRecord (3'000, 1)},
                       {"missing.wav", {}, Writer::defaultZoneRecord()},
                       {"..\\missing\\good.wav", {}, Writer::defaultZoneRecord()}}},
                     {"Second", Writer::defaultGroupRecord(), {}, {{"", {}, Writer::defaultZoneRecord()}}}};
    save (folder, "on-disk", onDisk.bytes());

    // Starts from a copy of the on-disk seed and changes only the pending engine settings.
    Writer streaming = onDisk;
    streaming.settings.pendingDiskStreaming = 1;
    streaming.settings.pendingStreamBufferFrames = 1'024;
    streaming.settings.pendingPolyphony = 2;
    save (folder, "streaming", streaming.bytes());

    Writer embedded;
    embedded.embeddedFlag = 1;
    // Embedded zones include two named "shared", the second with no block of its own. There is
    // also an unnamed stereo block and a good.wav zone whose block holds no sample data.
    embedded.groups = {
        {"Embedded",
         active,
         {},
         {{"shared", Writer::embeddedBlock16 (1, ramp16 (64)), loopingRecord (64, 0)},
          {"shared", {}, loopingRecord (64, 2)},
          {"", Writer::embeddedBlock16 (2, ramp16 (80)), Writer::defaultZoneRecord()},
          {"good.wav", Writer::embeddedBlock (2, 44'100, 1, 1'000'000, {}), Writer::defaultZoneRecord()}}}};
    save (folder, "embedded-16", embedded.bytes());

    // Starts from a copy of the embedded seed with 16-bit samples off and replaces the zones with
    // a float block and a block-less two-frame looping zone.
    Writer floats = embedded;
    floats.settings.pendingUse16BitSamples = 0;
    floats.groups[0].zones = {
        {"f", Writer::embeddedBlockFloat (2, {0.5f, -0.5f, 0.25f, 0.0f}), Writer::defaultZoneRecord()},
        {"f", {}, loopingRecord (2, 1)}};
    save (folder, "embedded-float", floats.bytes());

    Writer damaged = onDisk;
    // A negative image size and a very large string count.
    damaged.imageSize = -1;
    damaged.stringCount = 0x7FFFFFFF;
    save (folder, "damaged-counts", damaged.bytes());
    // Starts again from the undamaged seed, so the second file carries only the group damage.
    damaged = onDisk;
    damaged.groupCount = 0x7FFFFFFF;
    damaged.groups[0].zoneCount = 1'000;
    save (folder, "damaged-groups", damaged.bytes());
}

void waveSeeds (const std::filesystem::path& folder)
{
    // Each wave input is one flag byte, then the zone record's bytes, then the whole WAV file.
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
    // Chunks come in this order: format, a sampler with two loops, a cue, an instrument chunk,
    // then data.
    looped.format (1, 16).sampler (60, {{500, 2'500}, {10, 20}}).cue (2, 2).instrument().data (16, mono16);
    WaveFileWriter odd;
    // A LIST chunk comes before the format, and a junk chunk sits between format and data.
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
    // The first byte of each flags value follows the field comment above; the offset says how many
    // filler bytes come before the block.
    const Seed seeds[] = {
        {"mono16", 0x02, 0, loopingRecord (500, 0), Writer::embeddedBlock16 (1, ramp16 (500))},
        {"stereo16-streaming", 0x13, 7, loopingRecord (250, 1), Writer::embeddedBlock16 (2, ramp16 (500))},
        {"float-streaming", 0x01, 3, loopingRecord (300, 2), Writer::embeddedBlockFloat (2, floats)},
        {"float-as-16", 0x02, 0, Writer::defaultZoneRecord(), Writer::embeddedBlockFloat (1, floats)},
    };
    for (const auto& seed : seeds)
    {
        // The layout is the flag byte, the offset as two little-endian bytes, the record, the
        // filler, then the block. For example, offset 7 writes 07 00 and then seven 0xCC bytes.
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
    // Numbers the files text-0, text-1 and so on, in the order add is called.
    int index = 0;
    const auto add = [&] (const std::string& bytes)
    { save (folder, "text-" + std::to_string (index++), text (bytes)); };

    for (const auto& form : malformedForms())
    {
        // Each malformed form is written four ways, so every form gets seeds number 4k to 4k + 3.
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

// fuzz_layout: a first byte for the kind (0 layout text, 1 picture bytes, 3 base64 text)
// and the group count (bits 2-6), then the input.
void layoutSeeds (const std::filesystem::path& folder)
{
    const auto seed = [&folder] (const std::string& name, uint8_t kind, const Bytes& input)
    {
        // For example, kind 1 with three groups gives 1 | 12 = 0x0D.
        Bytes bytes{uint8_t (kind | 3 << 2)}; // three groups
        bytes.insert (bytes.end(), input.begin(), input.end());
        save (folder, name, bytes);
    };
    const auto textBytes = [] (const std::string& text) { return Bytes (text.begin(), text.end()); };

    std::vector<uint32_t> argb;
    for (int i = 0; i < 12 * 8; ++i)
        argb.push_back (uint32_t (i * 0x01030507) | (i % 3 == 0 ? 0xff000000 : 0x40000000));
    const Bytes png = PictureWriter::png (12, 8, argb);
    const Bytes jpeg = PictureWriter::jpeg (12, 8, argb, 80);
    std::vector<uint8_t> greySamples (12 * 8), cmykSamples;
    for (size_t i = 0; i < greySamples.size(); ++i)
    {
        greySamples[i] = uint8_t (i * 3);
        // Four bytes per pixel for the CMYK picture, and one for grey.
        cmykSamples.insert (cmykSamples.end(), {uint8_t (i), uint8_t (255 - i), 200, 255});
    }
    PictureWriter::PngImage palette{12, 8, 3, 4, true, {}, {0xff0000ff, 0x8000ff00, 0x00ff0000}, {}};
    // The samples take 0, 1 and 2 in turn, one for each of the three colours listed.
    for (size_t i = 0; i < greySamples.size(); ++i)
        palette.samples.push_back (uint16_t (i % 3));

    // The default panel's layout as the built-in text has it.
    LayoutWriter defaults;
    defaults.rootTag = "player";
    defaults.rootAttributes = {{"width", "593"}, {"height", "242"}};
    defaults.add ("images");
    defaults.add ("label", {{"x", "173"},
                            {"y", "62"},
                            {"width", "286"},
                            {"height", "21"},
                            {"8", ""},
                            {"2", "1"},
                            {"16777957", "ffffffff"}});
    defaults.add ("label", {{"x", "149"},
                            {"y", "82"},
                            {"width", "317"},
                            {"height", "23"},
                            {"8", ""},
                            {"2", "2"},
                            {"16777957", "ffffffff"}});
    defaults.add ("keyboard", {{"x", "9"}, {"y", "180"}, {"width", "574"}, {"height", "60"}, {"4", "36,95"}});
    // Six knobs share one position and differ only in their "2" attribute.
    for (const char* code : {"101", "102", "103", "104", "2", "3"})
        defaults.add ("knob", {{"x", "75"},
                               {"y", "123"},
                               {"width", "40"},
                               {"height", "40"},
                               {"2", code},
                               {"16782198", "66dfc4c4"},
                               {"16782197", "7fdadadc"}});
    defaults.add ("button",
                  {{"x", "471"}, {"y", "82"}, {"width", "24"}, {"height", "22"}, {"2", "9"}, {"1", "0"}});
    defaults.add ("meter", {{"x", "479"}, {"y", "67"}, {"width", "2"}, {"height", "14"}, {"2", "1"}});
    defaults.add ("meter", {{"x", "485"}, {"y", "67"}, {"width", "2"}, {"height", "14"}, {"2", "2"}});
    seed ("default-layout", 0, textBytes (defaults.text()));

    // Every element kind with every attribute, over pictures of both formats.
    LayoutWriter every;
    every.rootAttributes = {{"width", "720"}, {"height", "320"}, {"website", "https://example.com/x"}};
    every.add ("Images").children = {LayoutWriter::picture ("1", png), LayoutWriter::picture ("2", jpeg),
                                     LayoutWriter::picture ("3", PictureWriter::png (palette))};
    // Several values are out of range or odd in form: a negative x, a y of 2^32 + 1, 1e400 beyond
    // double range, a 30-digit number, and a hex value wider than 32 bits.
    const LayoutWriter::Attributes common{{"x", "-5"},
                                          {"y", "4294967297"},
                                          {"width", "60"},
                                          {"height", "30"},
                                          {"2", "207"},
                                          {"3", "yes"},
                                          {"4", "-60,6"},
                                          {"5", "36"},
                                          {"6", "<Sans-Serif>"},
                                          {"7", "1e400"},
                                          {"8", "caf\xc3\xa9 & co"},
                                          {"9", "123456789012345678901234567890"},
                                          {"10", "0"},
                                          {"11", "4"},
                                          {"16782198", "66dfc4c4"},
                                          {"16797796", "#ff00ff"},
                                          {"16780132", "0x123456789"}};
    for (const char* tag : {"Label", "keyboard", "knob", "Combo", "Button", "fader", "meter", "vu", "Slider"})
    {
        auto& element = every.add (tag, common);
        // Attribute "1" is "1" for the tags that start with k (keyboard and knob) and "3" for all
        // others.
        element.attributes.push_back ({"1", tag[0] == 'k' ? "1" : "3"});
    }
    // A second images element, in capitals, after the controls.
    every.add ("IMAGES").children = {LayoutWriter::picture ("4", png)};
    seed ("every-kind", 0, textBytes (every.text()));

    // Markup the pre-scan follows: comments, CDATA, instructions, quoted '<' and '>'.
    seed ("markup", 0,
          textBytes ("<?xml version=\"1.0\"?>\n<!-- a -->\n<Player><!--<x>--><![CDATA[<y>]]><?p <z>?>"
                     "<knob 6=\"<b>\" 8='&lt;&#65;&#x42;&nbsp;'/>\r\n<a><b></b></a></Player>"));

    // Kind 1 seeds carry raw picture bytes, and kind 3 carries the PNG as base64 text.
    seed ("png", 1, png);
    seed ("png-palette-interlaced", 1, PictureWriter::png (palette));
    seed ("jpeg", 1, jpeg);
    seed ("jpeg-grey-progressive", 1, PictureWriter::jpeg ({12, 8, 1, greySamples, 75, true}));
    seed ("jpeg-cmyk", 1, PictureWriter::jpeg ({12, 8, 4, cmykSamples, 75, false}));
    seed ("base64", 3, textBytes (LayoutWriter::base64 (png)));
}
} // namespace

int main (int argc, char** argv)
{
    // Returns 2 on wrong usage, 1 if any writer throws, and 0 once all five folders are filled.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    try
    {
        // Each fuzz target gets its own subfolder, which save creates if needed.
        instrumentSeeds (root / "fuzz_instrument_file");
        waveSeeds (root / "fuzz_wave_file");
        embeddedSeeds (root / "fuzz_embedded_sample");
        textSeeds (root / "fuzz_text");
        layoutSeeds (root / "fuzz_layout");
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
