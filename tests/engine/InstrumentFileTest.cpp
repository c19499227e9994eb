/*
 * Round-trip tests of the instrument file format: InstrumentFileWriter writes a file field by
 * field, and MInstrument::loadFile or readHeader reads it back. The tests compare records byte for
 * byte, decoded sample frames, and the delegate's counters. Helpers save PCM waves into a
 * temporary folder and build distinct sample ramps and byte patterns. They also fill zone and
 * group records with non-default values, reserved tails included, so a dropped or shifted byte
 * shows in the comparison. The tests cover header reading, on-disk and embedded samples, raw block
 * writing, pending pool settings, group activation, path resolution, and descriptors left open
 * across repeated loads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "InstrumentFileWriter.h"
#include "MEmbeddedSoundFile.h"
#include "MInstrument.h"
#include "MWaveFile.h"
#include "ScriptedDelegate.h"
#include "TemporaryFolder.h"
#include "WaveFileWriter.h"

namespace
{
using Writer = InstrumentFileWriter;

// Parent folders are created so nested relative paths like "lib/piano/Samples/E3.WAV" can be
// written. The full path is returned for comparison with getPath.
std::string saveWave (const TemporaryFolder& folder, const std::string& relative, uint16_t channels,
                      uint16_t bits, const std::vector<int32_t>& samples)
{
    const auto path = folder.path() / relative;
    std::filesystem::create_directories (path.parent_path());
    WaveFileWriter::pcm (channels, bits, samples).save (path.string());
    return path.string();
}

// Distinct 16-bit values: frame i, channel c.
std::vector<int32_t> ramp (int frames, int channels, int step)
{
    // For non-negative i*step + c*1000 the result stays in -15,000..14,999, which fits 16 bits and
    // leaves room for the 24-bit scaling by 256. Example: ramp(80, 2, 200) frame 1 channel 1 gives
    // 1,200 - 15,000 = -13,800.
    std::vector<int32_t> values;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            values.push_back ((i * step + c * 1000) % 30'000 - 15'000);
    return values;
}

std::vector<int16_t> toInt16 (const std::vector<int32_t>& values)
{
    // Each value narrows to int16_t. Ramp values already fit, so nothing is lost.
    return {values.begin(), values.end()};
}

std::vector<uint8_t> pattern (size_t bytes, uint8_t seed)
{
    // Bytes wrap modulo 256, and different seeds give each record a different tail.
    std::vector<uint8_t> out (bytes);
    for (size_t i = 0; i < bytes; ++i)
        out[i] = uint8_t (seed + i * 7);
    return out;
}

// A record whose points already lie inside a sample of `frames` frames, so loading keeps it
// byte for byte.
MZoneSettings zoneRecord (uint64_t frames, int32_t keyLow, int32_t keyHigh, uint8_t tailSeed)
{
    // For 100 frames this gives start 2, end 97 and loop 10..90.
    MZoneSettings r = Writer::defaultZoneRecord();
    r.rootKey = 48;
    r.keyLow = keyLow;
    r.keyHigh = keyHigh;
    r.velocityLow = 10;
    r.velocityHigh = 100;
    r.loopMode = 2;
    r.start = 2;
    r.end = frames - 3;
    r.loopStart = 10;
    r.loopEnd = frames - 10;
    r.volume = -3.0f;
    r.pan = 0.25f;
    r.attack = 5.0f;
    r.decay = 50.0f;
    r.sustain = -6.0f;
    r.release = 200.0f;
    r.fineTune = 7.0f;
    r.fixedPitch = 1;
    r.zoneId = 3;
    const auto tail = pattern (sizeof (r.reservedTail), tailSeed);
    std::memcpy (r.reservedTail, tail.data(), tail.size());
    return r;
}

MGroupSettings groupRecord (int32_t active, uint8_t tailSeed)
{
    MGroupSettings r = Writer::defaultGroupRecord();
    // The reserved tail gets a seeded pattern, so a loader that zeroed or shifted it would fail
    // the byte comparison.
    r.active = active;
    r.articulation = 1;
    r.keyLow = 10;
    r.volume = -2.0f;
    r.tune = 0.5f;
    const auto tail = pattern (sizeof (r.reservedTail), tailSeed);
    std::memcpy (r.reservedTail, tail.data(), tail.size());
    return r;
}

template <typename Record>
bool sameBytes (const Record& a, const Record& b)
{
    // Compares every byte, so fields the loader does not interpret and reserved tails must come
    // back unchanged.
    return std::memcmp (&a, &b, sizeof (Record)) == 0;
}

// The frames a zone holds in memory, as the voices see them.
std::vector<float> heldFrames (const MZone& zone, int frames)
{
    // Mono zones give one value per frame and stereo zones give left then right, matching the
    // interleaved order ramp produces.
    std::vector<float> out;
    for (int i = 0; i < frames; ++i)
    {
        float left = 0.0f, right = 0.0f;
        zone.getFrame (i, left, right);
        out.push_back (left);
        if (zone.getNumChannels() == 2)
            out.push_back (right);
    }
    return out;
}

// Dividing by 32,768 maps 16-bit values into -1..1. The 24-bit test also divides by 256 to undo
// its scaling.
std::vector<float> scaled (const std::vector<int32_t>& values, float divisor)
{
    std::vector<float> out;
    for (int32_t v : values)
        out.push_back (float (v) / divisor);
    return out;
}

size_t openDescriptors()
{
    // Counts the entries in the Linux per-process descriptor folder. The listing itself holds a
    // descriptor while counting, which adds the same amount to every call.
    const std::filesystem::directory_iterator entries ("/proc/self/fd");
    return size_t (std::distance (begin (entries), end (entries)));
}
} // namespace

TEST (InstrumentFile, HeaderGivesNameOrAuthorAndColour)
{
    TemporaryFolder folder;
    Writer writer;
    writer.name = "Grand Piano";
    writer.author = "Anna";
    writer.settings.colour = 0xFF336699;
    writer.version = 199; // listed all the same
    const std::string path = folder.file ("piano.hlx");
    writer.save (path);

    std::string text = "untouched";
    // readHeader returns the colour and writes the name into text when its flag is false, the
    // author when true.
    EXPECT_EQ (MInstrument::readHeader (path, text, false), 0xFF336699u);
    EXPECT_EQ (text, "Grand Piano");
    EXPECT_EQ (MInstrument::readHeader (path, text, true), 0xFF336699u);
    EXPECT_EQ (text, "Anna");

    // A file that ends inside the settings record reads the rest as zero bytes.
    Writer::Offsets at;
    // The offsets let the cut fall 100 bytes into the settings record. The name lies before it and
    // is still read, while the colour comes back zero.
    auto bytes = writer.bytes (&at);
    bytes.resize (at.settings + 100);
    Writer::saveBytes (path, bytes);
    EXPECT_EQ (MInstrument::readHeader (path, text, false), 0u);
    EXPECT_EQ (text, "Grand Piano");

    for (size_t i = 0; i < 4; ++i)
    {
        auto wrong = writer.bytes();
        // Flipping bit 0x20 in any one of the first four bytes makes the file unrecognised. The
        // result is 0 and text is left untouched.
        wrong[i] ^= 0x20;
        Writer::saveBytes (path, wrong);
        text = "untouched";
        EXPECT_EQ (MInstrument::readHeader (path, text, false), 0u) << "magic byte " << i;
        EXPECT_EQ (text, "untouched");
    }
    // A missing file and a folder path both return 0 without touching text.
    EXPECT_EQ (MInstrument::readHeader (folder.file ("missing.hlx"), text, true), 0u);
    EXPECT_EQ (MInstrument::readHeader (folder.path().string(), text, true), 0u);
    EXPECT_EQ (text, "untouched");
}

TEST (InstrumentFile, EveryFieldComesBack)
{
    TemporaryFolder folder;
    const auto mono = ramp (100, 1, 300);
    std::vector<int32_t> stereo24;
    for (int32_t v : ramp (80, 2, 200))
        stereo24.push_back (v * 256);
    const std::string monoPath = saveWave (folder, "Samples/mono.wav", 1, 16, mono);
    const std::string stereoPath = saveWave (folder, "Samples/stereo24.wav", 2, 24, stereo24);

    Writer writer;
    // The name ends in non-ASCII bytes, which must come back unchanged.
    writer.name = "Grand Piano \xE2\x99\xAA";
    writer.author = "Anna Example";
    writer.settings.colour = 0xFF336699;
    writer.settings.volume = -6.0f;
    writer.settings.playMode = 1;
    writer.settings.filterType = 1;
    writer.settings.filterCutoff = 0.5f;
    writer.settings.reserved = 77;
    writer.settings.polyphony = 64; // the pending 4 wins
    const auto settingsTail = pattern (sizeof (writer.settings.reservedTail), 3);
    std::memcpy (writer.settings.reservedTail, settingsTail.data(), settingsTail.size());
    writer.extraString = "extra header";
    writer.image = pattern (300, 9);
    writer.layout = "<player width=\"10\" height=\"10\"/>";
    writer.strings = {"first", "", "third"};
    // The stereo zone's path uses a backslash, which must resolve to the same file as a forward
    // slash.
    writer.groups = {
        {"Soft",
         groupRecord (1, 11),
         {},
         {{"Samples/mono.wav", {}, zoneRecord (100, 0, 59, 21)},
          {"Samples\\stereo24.wav", {}, zoneRecord (80, 60, 127, 22)}}},
        {"Loud", groupRecord (0, 12), {}, {{"Samples/mono.wav", {}, zoneRecord (100, 0, 127, 23)}}},
    };
    const std::string path = folder.file ("piano.hlx");
    writer.save (path);

    MInstrument engine;
    ScriptedDelegate delegate;
    engine.delegate = &delegate;
    ASSERT_TRUE (engine.loadFile (path));

    EXPECT_EQ (engine.name, writer.name);
    EXPECT_EQ (engine.author, writer.author);
    // The expected settings are the written ones, except that polyphony becomes 4, the pending
    // value loading makes active.
    MInstrumentSettings expected = writer.settings;
    expected.polyphony = 4;
    EXPECT_TRUE (sameBytes (engine.settings, expected));
    EXPECT_EQ (engine.getNumVoices(), 4);
    EXPECT_EQ (engine.extraHeaderString, writer.extraString);
    EXPECT_EQ (engine.backgroundImage, writer.image);
    EXPECT_EQ (engine.layoutXml, writer.layout);
    EXPECT_EQ (engine.headerStrings, writer.strings);

    ASSERT_EQ (engine.getNumGroups(), 2);
    for (int g = 0; g < 2; ++g)
    {
        const MGroup& group = *engine.getGroup (g);
        const auto& stored = writer.groups[size_t (g)];
        EXPECT_EQ (group.name, stored.name);
        EXPECT_TRUE (sameBytes (group.settings, stored.record)) << "group " << g;
        ASSERT_EQ (group.zones.size(), stored.zones.size());
        for (size_t z = 0; z < group.zones.size(); ++z)
            EXPECT_TRUE (sameBytes (group.zones[z]->settings, stored.zones[z].record))
                << "zone " << g << "/" << z;
    }

    const MGroup& soft = *engine.getGroup (0);
    EXPECT_EQ (soft.zones[0]->soundFile->getPath(), monoPath);
    EXPECT_EQ (soft.zones[1]->soundFile->getPath(), stereoPath);
    EXPECT_EQ (heldFrames (*soft.zones[0], 100), scaled (mono, 32'768.0f));
    EXPECT_EQ (heldFrames (*soft.zones[1], 80), scaled (stereo24, 256.0f * 32'768.0f));
    // Key 59 velocity 50 falls only in the first zone (keys 0..59), and key 60 only in the second
    // (keys 60..127).
    EXPECT_EQ (soft.getCell (59, 50), std::vector<MZone*>{soft.zones[0].get()});
    EXPECT_EQ (soft.getCell (60, 50), std::vector<MZone*>{soft.zones[1].get()});

    // Only Soft is stored with active 1, so only it is active.
    EXPECT_EQ (engine.activeGroups, std::vector<MGroup*>{engine.getGroup (0)});
    EXPECT_EQ (engine.getCurrentGroupIndex(), 0);
    EXPECT_TRUE (delegate.locateRequests.empty());
    // A load with on-disk samples notifies one settings change.
    EXPECT_EQ (delegate.settingsChanges, 1);
    EXPECT_EQ (engine.embeddedStream, nullptr); // samples on disk: the file is closed
}

TEST (InstrumentFile, EmbeddedSamplesShareKeyedBlocks)
{
    TemporaryFolder folder;
    // Three ramps of different length and channel count (mono 50, stereo 40, mono 30), so any
    // mix-up between blocks shows.
    const auto a = ramp (50, 1, 111), b = ramp (40, 2, 222), c = ramp (30, 1, 333);

    Writer writer;
    writer.embeddedFlag = 1;
    // The second zone repeats key "shared.wav" without data. The last two have empty keys and
    // carry their own blocks.
    writer.groups = {{"G",
                      groupRecord (1, 1),
                      {},
                      {{"shared.wav", Writer::embeddedBlock16 (1, toInt16 (a)), zoneRecord (50, 0, 10, 1)},
                       {"shared.wav", {}, zoneRecord (50, 11, 20, 2)},
                       {"", Writer::embeddedBlock16 (2, toInt16 (b)), zoneRecord (40, 21, 30, 3)},
                       {"", Writer::embeddedBlock16 (1, toInt16 (c)), zoneRecord (30, 31, 40, 4)}}}};
    const std::string path = folder.file ("embedded.hlx");
    Writer::Offsets at;
    writer.save (path, &at);
    // The repeated key is followed directly by its record.
    EXPECT_EQ (at.groups[0].zones[1].data, at.groups[0].zones[1].record);

    MInstrument engine;
    ScriptedDelegate delegate;
    engine.delegate = &delegate;
    ASSERT_TRUE (engine.loadFile (path));
    ASSERT_EQ (engine.getNumGroups(), 1);
    const auto& zones = engine.getGroup (0)->zones;
    ASSERT_EQ (zones.size(), 4u);
    for (size_t z = 0; z < 4; ++z)
    {
        // Every zone, including the one that borrows a key, reads from an embedded sound file.
        EXPECT_NE (dynamic_cast<MEmbeddedSoundFile*> (zones[z]->soundFile.get()), nullptr);
        EXPECT_TRUE (sameBytes (zones[z]->settings, writer.groups[0].zones[z].record));
    }
    EXPECT_EQ (heldFrames (*zones[0], 50), scaled (a, 32'768.0f));
    EXPECT_EQ (heldFrames (*zones[1], 50), scaled (a, 32'768.0f));
    EXPECT_EQ (heldFrames (*zones[2], 40), scaled (b, 32'768.0f));
    EXPECT_EQ (heldFrames (*zones[3], 30), scaled (c, 32'768.0f));
    EXPECT_TRUE (delegate.locateRequests.empty());
    // Embedded zones read through this stream, so the engine keeps it open after the load.
    EXPECT_NE (engine.embeddedStream, nullptr);

    // The zones read through the stream the engine keeps open.
    std::vector<int16_t> frame (1);
    zones[3]->soundFile->seekFrame (5);
    EXPECT_EQ (zones[3]->soundFile->readInt16 (frame.data(), 1), 1u);
    EXPECT_EQ (frame[0], c[5]);
}

TEST (InstrumentFile, EmbeddedFloatSamplesLoadAsFloats)
{
    TemporaryFolder folder;
    const std::vector<float> values{0.25f, -0.5f, 0.125f, 1.0f, -1.0f, 0.0f, 0.75f, -0.0625f};

    Writer writer;
    writer.embeddedFlag = 1;
    // A pending value of 0 makes loading switch to floats.
    writer.settings.pendingUse16BitSamples = 0;
    writer.groups = {{"G",
                      groupRecord (1, 1),
                      {},
                      {{"f", Writer::embeddedBlockFloat (2, values), zoneRecord (4, 0, 127, 1)}}}};
    // Eight values over 2 channels make 4 frames, so the points are reset to fit 0..3, replacing
    // zoneRecord's, which assume at least ten frames.
    writer.groups[0].zones[0].record.loopMode = 0;
    writer.groups[0].zones[0].record.start = 0;
    writer.groups[0].zones[0].record.end = 3;
    writer.groups[0].zones[0].record.loopStart = 0;
    writer.groups[0].zones[0].record.loopEnd = 3;
    const std::string path = folder.file ("float.hlx");
    writer.save (path);

    MInstrument engine;
    ASSERT_TRUE (engine.loadFile (path));
    EXPECT_EQ (engine.settings.use16BitSamples, 0);
    const MZone& zone = *engine.getGroup (0)->zones.at (0);
    EXPECT_FALSE (zone.use16Bit);
    // The float values are held exactly, so plain equality holds.
    EXPECT_EQ (heldFrames (zone, 4), values);
}

TEST (InstrumentFile, WriteRawLaysOutTheWritersBlock)
{
    TemporaryFolder folder;
    const auto values = ramp (64, 2, 97);
    const std::string wavePath = saveWave (folder, "s.wav", 2, 16, values);
    MWaveFile wave;
    ASSERT_TRUE (wave.open (wavePath, nullptr, 0));

    for (int32_t bytesPerSample : {2, 4})
    {
        std::FILE* out = std::tmpfile();
        ASSERT_NE (out, nullptr);
        // With 2 bytes per sample the output must match a 16-bit block, and with 4 a float block
        // of the same values divided by 32,768.
        ASSERT_TRUE (wave.writeRaw (out, bytesPerSample));
        // The temporary file starts empty, so the position after writing is the byte count.
        std::vector<uint8_t> written (size_t (std::ftell (out)));
        std::rewind (out);
        ASSERT_EQ (std::fread (written.data(), 1, written.size(), out), written.size());
        std::fclose (out);

        const auto expected = bytesPerSample == 2
                                  ? Writer::embeddedBlock16 (2, toInt16 (values))
                                  : Writer::embeddedBlockFloat (2, scaled (values, 32'768.0f));
        EXPECT_EQ (written, expected) << bytesPerSample << " bytes per sample";
    }
}

TEST (InstrumentFile, PendingPoolValuesBecomeActiveWithinTheirLimits)
{
    struct Case
    {
        int32_t pendingPolyphony, pendingFrames, pendingStreaming, pendingUse16Bit;
        int32_t polyphony, frames;
    };
    // Polyphony is held to 1..1,024: 0 and -5 become 1, and 5,000 becomes 1,024. With streaming
    // on, 10 frames rise to 1,024 and 2,000,000 fall to 1,048,576.
    const Case cases[] = {
        {8, 44'100, 0, 1, 8, 44'100},  {0, 44'100, 0, 0, 1, 44'100},
        {-5, 44'100, 0, 1, 1, 44'100}, {5'000, 44'100, 0, 1, 1'024, 44'100},
        {2, 10, 1, 1, 2, 1'024},       {1, 2'000'000, 1, 0, 1, 1'048'576},
    };

    TemporaryFolder folder;
    const std::string path = folder.file ("pool.hlx");
    // One engine is reloaded for every case.
    MInstrument engine;
    for (const auto& c : cases)
    {
        Writer writer;
        // The active values are written opposite to the pending ones, so a load that ignored the
        // pending values would fail.
        writer.settings.polyphony = 64;
        writer.settings.streamBufferFrames = 4'096;
        writer.settings.diskStreaming = 1 - c.pendingStreaming;
        writer.settings.use16BitSamples = 1 - c.pendingUse16Bit;
        writer.settings.pendingPolyphony = c.pendingPolyphony;
        writer.settings.pendingStreamBufferFrames = c.pendingFrames;
        writer.settings.pendingDiskStreaming = c.pendingStreaming;
        writer.settings.pendingUse16BitSamples = c.pendingUse16Bit;
        writer.save (path);

        ASSERT_TRUE (engine.loadFile (path));
        const auto& s = engine.settings;
        EXPECT_EQ (s.polyphony, c.polyphony) << c.pendingPolyphony;
        EXPECT_EQ (engine.getNumVoices(), c.polyphony);
        EXPECT_EQ (s.streamBufferFrames, c.frames) << c.pendingFrames;
        EXPECT_EQ (s.diskStreaming, c.pendingStreaming);
        EXPECT_EQ (s.use16BitSamples, c.pendingUse16Bit);
        EXPECT_EQ (s.pendingPolyphony, c.pendingPolyphony); // the stored values stay as stored
        EXPECT_EQ (s.pendingStreamBufferFrames, c.pendingFrames);
    }
}

TEST (InstrumentFile, StoredActiveGroupsAreActivated)
{
    TemporaryFolder folder;
    const std::string path = folder.file ("groups.hlx");
    MInstrument engine;
    ScriptedDelegate delegate;
    engine.delegate = &delegate;

    Writer writer;
    // Stored active values 0, 1, 2, 1: only groups stored as 1 are activated, and group 2 keeps
    // its 2 but stays inactive.
    for (int32_t active : {0, 1, 2, 1})
        writer.groups.push_back (
            {"G" + std::to_string (writer.groups.size()), groupRecord (active, 0), {}, {}});
    writer.save (path);
    ASSERT_TRUE (engine.loadFile (path));
    EXPECT_EQ (engine.activeGroups, (std::vector<MGroup*>{engine.getGroup (1), engine.getGroup (3)}));
    EXPECT_EQ (engine.getGroup (2)->settings.active, 2);
    // The delegate counts two active-group changes on this load, while the current group stays
    // index 0 although that group is inactive.
    EXPECT_EQ (delegate.activeGroupsChanges, 2);
    EXPECT_EQ (engine.getCurrentGroupIndex(), 0);

    // None stored active: the first group is.
    for (auto& group : writer.groups)
        group.record.active = 0;
    writer.save (path);
    ASSERT_TRUE (engine.loadFile (path));
    EXPECT_EQ (engine.activeGroups, std::vector<MGroup*>{engine.getGroup (0)});
    EXPECT_EQ (engine.getGroup (0)->settings.active, 1);

    // No groups at all.
    writer.groups.clear();
    writer.save (path);
    ASSERT_TRUE (engine.loadFile (path));
    EXPECT_EQ (engine.getNumGroups(), 0);
    EXPECT_TRUE (engine.activeGroups.empty());
    EXPECT_EQ (engine.getCurrentGroup(), nullptr);
}

TEST (InstrumentFile, SamplePathsResolveAgainstTheInstrumentFolder)
{
    TemporaryFolder folder;
    const auto values = ramp (20, 1, 5);
    const std::string shared = saveWave (folder, "Shared/C3.wav", 1, 16, values);
    const std::string soft = saveWave (folder, "lib/piano/Samples/Soft/D3.wav", 1, 16, values);
    const std::string upper = saveWave (folder, "lib/piano/Samples/E3.WAV", 1, 16, values);
    std::string absolute = shared;
    // The absolute path of the shared wave is written with backslashes.
    std::replace (absolute.begin(), absolute.end(), '/', '\\');

    Writer writer;
    const auto record = zoneRecord (20, 0, 127, 0);
    // Zones use backslash parent steps, mixed separators, a lower-case name for Samples/E3.WAV, an
    // absolute path and a drive letter. The delegate has no answer, so only the drive-letter zone
    // is left out.
    writer.groups = {{"G",
                      groupRecord (1, 0),
                      {},
                      {{"..\\..\\Shared\\C3.wav", {}, record},
                       {"Samples\\Soft/D3.wav", {}, record},
                       {"samples\\e3.wav", {}, record},
                       {absolute, {}, record},
                       {"C:\\Shared\\C3.wav", {}, record}}}};
    // The instrument sits two levels down, so "..\\..\\Shared" climbs back to the folder root.
    const std::string path = folder.file ("lib/piano/piano.hlx");
    writer.save (path);

    MInstrument engine;
    ScriptedDelegate delegate;
    engine.delegate = &delegate;
    ASSERT_TRUE (engine.loadFile (path));
    const auto& zones = engine.getGroup (0)->zones;
    ASSERT_EQ (zones.size(), 4u);
    EXPECT_EQ (zones[0]->soundFile->getPath(), shared);
    EXPECT_EQ (zones[1]->soundFile->getPath(), soft);
    EXPECT_EQ (zones[2]->soundFile->getPath(), upper);
    EXPECT_EQ (zones[3]->soundFile->getPath(), shared);
    // A drive letter is never found here: the user is asked for it as written.
    EXPECT_EQ (delegate.locateRequests, std::vector<std::string>{"C:\\Shared\\C3.wav"});
}

TEST (InstrumentFile, RepeatedLoadsKeepNoDescriptorOpen)
{
    TemporaryFolder folder;
    Writer writer;
    writer.embeddedFlag = 1;
    writer.groups = {
        {"G",
         groupRecord (1, 0),
         {},
         {{"a", Writer::embeddedBlock16 (1, toInt16 (ramp (20, 1, 3))), zoneRecord (20, 0, 127, 0)}}}};
    const std::string embedded = folder.file ("embedded.hlx");
    writer.save (embedded);
    writer.embeddedFlag = 0;
    // The same file is saved again without embedding and with a missing on-disk sample.
    writer.groups[0].zones[0] = {"missing.wav", {}, zoneRecord (20, 0, 127, 0)};
    const std::string onDisk = folder.file ("disk.hlx");
    writer.save (onDisk);

    const size_t before = openDescriptors();
    {
        MInstrument engine;
        ScriptedDelegate stopper;
        stopper.stopAtReport = 1;
        ASSERT_TRUE (engine.loadFile (embedded));
        // The baseline includes the one embedded stream a loaded instrument keeps.
        const size_t withOneInstrument = openDescriptors();
        // 200 loads, every other one stopped before its zone is added.
        for (int i = 0; i < 200; ++i)
        {
            stopper.progress.clear();
            // Even iterations stop at the first report and fail. Odd ones run without a delegate
            // and succeed.
            engine.delegate = i % 2 == 0 ? &stopper : nullptr;
            EXPECT_EQ (engine.loadFile (embedded), i % 2 != 0);
        }
        engine.delegate = nullptr;
        ASSERT_TRUE (engine.loadFile (embedded));
        // Matching the baseline after 200 loads means each reload or stop releases the previous
        // stream.
        EXPECT_EQ (openDescriptors(), withOneInstrument);

        // Loading a file with only on-disk samples leaves no embedded stream.
        ASSERT_TRUE (engine.loadFile (onDisk));
        EXPECT_EQ (engine.embeddedStream, nullptr);
    }
    // After the engine is destroyed the count returns to where it started.
    EXPECT_EQ (openDescriptors(), before);
}
