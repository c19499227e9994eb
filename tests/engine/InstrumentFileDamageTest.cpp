/*
 * Writes instrument files that are cut short, patched with impossible counts and sizes, or given a
 * bad magic or version, then loads each one over a previously loaded instrument and checks what
 * the engine holds. The fixture saves the sample files and the previous instrument, and keeps two
 * base writers: one whose zones name wave files, one whose zones carry embedded 16-bit blocks.
 * Each Row builds its damaged bytes from a copy of a base writer. Expected describes the result
 * field by field, a Snapshot taken before the load must survive refused files, and rows whose tail
 * parses as garbage are judged by their own check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "InstrumentFileWriter.h"
#include "MInstrument.h"
#include "MInstrumentFileReader.h"
#include "ScriptedDelegate.h"
#include "TemporaryFolder.h"
#include "WaveFileWriter.h"

// Wrong, cut and inconsistent instrument files, each loaded over a loaded instrument.

namespace
{
using Writer = InstrumentFileWriter;
using Bytes = std::vector<uint8_t>;

template <typename Record>
Bytes bytesOf (const Record& record)
{
    // Whole records, reserved tails included, are compared byte for byte.
    Bytes out (sizeof (Record));
    std::memcpy (out.data(), &record, sizeof (Record));
    return out;
}

// The first `fromFile` bytes of `stored`, the rest of `fresh`.
template <typename Record>
Bytes mixed (const Record& stored, const Record& fresh, size_t fromFile)
{
    // Models a record that the file ended inside: a fromFile of 0 gives fresh, and sizeof (Record)
    // gives stored whole.
    Bytes out = bytesOf (fresh);
    std::memcpy (out.data(), &stored, fromFile);
    return out;
}

std::vector<int32_t> samples (int frames)
{
    std::vector<int32_t> values;
    // A ramp in steps of 50 from -2,500; 100 frames end at 2,450.
    for (int i = 0; i < frames; ++i)
        values.push_back (i * 50 - 2'500);
    return values;
}

MZoneSettings zoneRecord (int32_t zoneId)
{
    // The zone id, the volume and a filled reserved tail differ from the defaults, so bytes read
    // from the file can be told from default ones.
    MZoneSettings r = Writer::defaultZoneRecord();
    r.end = 99;
    r.loopEnd = 99;
    r.zoneId = zoneId;
    r.volume = -1.0f;
    std::memset (r.reservedTail, 0x5A, sizeof (r.reservedTail));
    return r;
}

MGroupSettings groupRecord (int32_t active)
{
    // The tune and a filled reserved tail differ from the defaults for the same reason.
    MGroupSettings r = Writer::defaultGroupRecord();
    r.active = active;
    r.tune = 1.5f;
    std::memset (r.reservedTail, 0xA5, sizeof (r.reservedTail));
    return r;
}

// What a load leaves, field by field. Groups keep the base file's names and records, except
// that the last group's and the last zone's records may come only partly from the file.
struct Expected
{
    bool result = true;
    bool unchanged = false; // false result: the previous instrument stays whole
    std::string name, author;
    size_t settingsBytes = 0; // leading bytes of the settings record taken from the file
    std::string extra;
    // When false, the background image must be empty; when true, it must equal the base file's
    // image.
    bool image = false;
    std::string layout;
    std::vector<std::string> strings;
    std::vector<size_t> zones; // per group
    // Leading bytes taken from the file for the last group's record and for that group's last zone
    // record; every other record must come whole from the file.
    size_t lastGroupRecordBytes = sizeof (MGroupSettings);
    size_t lastZoneRecordBytes = sizeof (MZoneSettings);
    // The number of times the delegate is expected to be asked to locate a sample.
    size_t locateRequests = 0;
};

// The fields in file order; upTo compares with > and relies on this order.
enum class Field
{
    name,
    author,
    settings,
    extra,
    imageSize,
    layout,
    stringCount,
    groupCount,
    everything
};

struct Row
{
    std::string what;
    std::function<Bytes (Writer)> file; // from the base file's writer
    // Picks the embedded writer instead of the wave writer as the source of the damaged file.
    bool embeddedBase;
    // Empty only for rows that use check instead.
    std::optional<Expected> expected;
    std::function<void (const MInstrument&)> check; // for rows whose tail parses as garbage
};

// A state of the engine that a refused load must leave alone.
struct Snapshot
{
    // Copies every engine field a refused load might touch, plus the zone count of each group, so
    // that one defaulted == compares them all.
    explicit Snapshot (const MInstrument& e)
        : name (e.name), author (e.author), settings (bytesOf (e.settings)), image (e.backgroundImage),
          extra (e.extraHeaderString), layout (e.layoutXml), strings (e.headerStrings),
          current (e.getCurrentGroupIndex()), active (e.activeGroups), voices (e.getNumVoices())
    {
        for (int g = 0; g < e.getNumGroups(); ++g)
            zones.push_back (e.getGroup (g)->zones.size());
    }
    bool operator== (const Snapshot&) const = default;

    std::string name, author;
    Bytes settings, image;
    std::string extra, layout;
    std::vector<std::string> strings;
    int32_t current;
    std::vector<MGroup*> active;
    int32_t voices;
    std::vector<size_t> zones;
};

class InstrumentFileDamageTest : public ::testing::Test
{
protected:
    InstrumentFileDamageTest()
    {
        // The three wave files that the base writer's zones name.
        for (const auto& name : {pathA, pathB, std::string ("Samples/c.wav")})
            saveWave (name);

        wave.name = "Cut Test";
        wave.author = "Someone";
        wave.settings.colour = 0x11223344;
        wave.settings.volume = -3.0f;
        wave.settings.pendingPolyphony = 6;
        std::memset (wave.settings.reservedTail, 0x3C, sizeof (wave.settings.reservedTail));
        wave.extraString = "xtra";
        wave.image = Bytes (16, 0xEE);
        wave.layout = "<player/>";
        wave.strings = {"s1", "s2"};
        wave.groups = {
            {"First", groupRecord (1), {}, {{pathA, {}, zoneRecord (1)}, {pathB, {}, zoneRecord (2)}}},
            {"Second", groupRecord (0), {}, {{"Samples/c.wav", {}, zoneRecord (3)}}},
        };

        // Starting from a copy of wave means both bases share header fields and group records, and
        // differ only in their zones.
        embedded = wave;
        embedded.embeddedFlag = 1;
        // Blocks long enough that a cut inside the second one still leaves room for its zone.
        std::vector<int16_t> values;
        for (int32_t v : samples (1'000))
            values.push_back (int16_t (v));
        // Two zones keyed k0 and k1 each carry a 1,000-frame 16-bit block; the second group's zone
        // names k0 and has no block of its own.
        embedded.groups[0].zones = {{"k0", Writer::embeddedBlock16 (1, values), zoneRecord (1)},
                                    {"k1", Writer::embeddedBlock16 (1, values), zoneRecord (2)}};
        embedded.groups[1].zones = {{"k0", {}, zoneRecord (3)}};

        // Three groups and different header values make it visible what a damaged load kept,
        // replaced or cleared; every row loads this file first.
        Writer previous;
        previous.name = "Previous";
        previous.author = "Old";
        previous.settings.colour = 0x99;
        previous.extraString = "old extra";
        previous.image = Bytes (8, 0x11);
        previous.layout = "<old/>";
        previous.strings = {"old"};
        for (const char* name : {"P1", "P2", "P3"})
            previous.groups.push_back ({name, groupRecord (1), {}, {{"Samples/c.wav", {}, zoneRecord (9)}}});
        previous.save (previousPath);
    }

    void saveWave (const std::string& relative)
    {
        const auto file = folder.path() / relative;
        std::filesystem::create_directories (file.parent_path());
        WaveFileWriter::pcm (1, 16, samples (100)).save (file.string());
    }

    // Everything before `field` complete, nothing from it on.
    Expected upTo (Field field, bool embeddedBase = false) const
    {
        // A cut at field keeps every field ahead of it in full and nothing from it on; groups, and
        // so zone counts, appear only when the cut lies past the group count.
        const Writer& base = embeddedBase ? embedded : wave;
        Expected e;
        if (field > Field::name)
            e.name = base.name;
        if (field > Field::author)
            e.author = base.author;
        if (field > Field::settings)
            e.settingsBytes = sizeof (MInstrumentSettings);
        if (field > Field::extra)
            e.extra = base.extraString;
        if (field > Field::imageSize)
            e.image = true;
        if (field > Field::layout)
            e.layout = base.layout;
        if (field > Field::stringCount)
            e.strings = base.strings;
        if (field > Field::groupCount)
            for (const auto& group : base.groups)
                e.zones.push_back (group.zones.size());
        return e;
    }

    void expectState (const Expected& e, const Writer& base, const ScriptedDelegate& delegate)
    {
        EXPECT_EQ (engine.name, e.name);
        EXPECT_EQ (engine.author, e.author);
        MInstrumentSettings settings;
        // The first settingsBytes come from the file and the rest from a new engine's settings.
        const Bytes expectedSettings = mixed (base.settings, newEngine.settings, e.settingsBytes);
        std::memcpy (&settings, expectedSettings.data(), sizeof (settings));
        // A load copies the pending values into the live ones, so the expected record does the
        // same before the byte comparison.
        settings.use16BitSamples = settings.pendingUse16BitSamples;
        settings.diskStreaming = settings.pendingDiskStreaming;
        settings.streamBufferFrames = settings.pendingStreamBufferFrames;
        settings.polyphony = settings.pendingPolyphony;
        EXPECT_EQ (bytesOf (engine.settings), bytesOf (settings));
        EXPECT_EQ (engine.extraHeaderString, e.extra);
        EXPECT_EQ (engine.backgroundImage, e.image ? base.image : Bytes());
        EXPECT_EQ (engine.layoutXml, e.layout);
        EXPECT_EQ (engine.headerStrings, e.strings);

        ASSERT_EQ (size_t (engine.getNumGroups()), e.zones.size());
        for (size_t g = 0; g < e.zones.size(); ++g)
        {
            const MGroup& group = *engine.getGroup (int32_t (g));
            const bool last = g + 1 == e.zones.size();
            // Every group's name matches the base file, and every group record except the last
            // one's cut prefix matches in full.
            EXPECT_EQ (group.name, base.groups[g].name);
            EXPECT_EQ (bytesOf (group.settings),
                       mixed (base.groups[g].record, Writer::defaultGroupRecord(),
                              last ? e.lastGroupRecordBytes : sizeof (MGroupSettings)));
            ASSERT_EQ (group.zones.size(), e.zones[g]) << "group " << g;
            for (size_t z = 0; z < group.zones.size(); ++z)
            {
                const MZoneSettings& stored = base.groups[g].zones[z].record;
                const MZoneSettings& loaded = group.zones[z]->settings;
                // Only the last group's last zone may be cut short.
                const size_t fromFile =
                    last && z + 1 == group.zones.size() ? e.lastZoneRecordBytes : sizeof (MZoneSettings);
                EXPECT_EQ (std::memcmp (&loaded, &stored, fromFile), 0) << "zone " << g << "/" << z;
                if (fromFile < sizeof (MZoneSettings))
                {
                    // Past the cut: what the sample's first load set, never the file's nor
                    // the previous instrument's.
                    const MZone firstLoad (engine, group.zones[z]->soundFile->getPath(), nullptr, 0);
                    const auto* loadedBytes = reinterpret_cast<const uint8_t*> (&loaded);
                    const auto* firstBytes = reinterpret_cast<const uint8_t*> (&firstLoad.settings);
                    EXPECT_TRUE (std::equal (loadedBytes + fromFile, loadedBytes + sizeof (MZoneSettings),
                                             firstBytes + fromFile));
                }
            }
        }

        const std::vector<MGroup*> firstOnly{engine.getGroup (0)};
        // After a load that has groups, only the first group is active and current; with no
        // groups, none is active and the index is -1.
        EXPECT_EQ (engine.activeGroups, e.zones.empty() ? std::vector<MGroup*>() : firstOnly);
        EXPECT_EQ (engine.getCurrentGroupIndex(), e.zones.empty() ? -1 : 0);
        EXPECT_EQ (delegate.locateRequests.size(), e.locateRequests);
    }

    TemporaryFolder folder;
    // Long paths, so that a cut inside the second zone's record still leaves room for it.
    const std::string pathA = "Samples/" + std::string (200, 'a') + "/" + std::string (80, 'a') + ".wav";
    const std::string pathB = "Samples/" + std::string (200, 'b') + "/" + std::string (80, 'b') + ".wav";
    const std::string previousPath = folder.file ("previous.hlx");
    const std::string path = folder.file ("damaged.hlx");
    Writer wave, embedded;
    // Its settings are the defaults that fill a settings record past a cut.
    MInstrument newEngine;
    // The engine under test, loaded again from previousPath before every row.
    MInstrument engine;
};

// Offsets recorded while writing let a cut land at or inside a named field.
Bytes cutAt (const Writer& w, std::function<size_t (const Writer::Offsets&)> where)
{
    Writer::Offsets at;
    Bytes bytes = w.bytes (&at);
    bytes.resize (where (at));
    return bytes;
}

// Overwrites one 32-bit value at a recorded offset and keeps the file's length.
Bytes patched (const Writer& w, std::function<size_t (const Writer::Offsets&)> where, int32_t value)
{
    Writer::Offsets at;
    Bytes bytes = w.bytes (&at);
    Writer::putInt32 (bytes, where (at), value);
    return bytes;
}
} // namespace

TEST_F (InstrumentFileDamageTest, EachDamagedFileLoadsWhatIsComplete)
{
    using O = Writer::Offsets;
    std::vector<Row> rows;
    // For rows that must fail and leave the previous instrument as it was.
    Expected refused;
    refused.result = false;
    refused.unchanged = true;
    auto add = [&] (std::string what, std::function<Bytes (Writer)> file, std::optional<Expected> expected,
                    bool embeddedBase = false, std::function<void (const MInstrument&)> check = {})
    {
        rows.push_back (
            {std::move (what), std::move (file), embeddedBase, std::move (expected), std::move (check)});
    };

    // Refused before anything changes.
    for (size_t i = 0; i < 4; ++i)
        add (
            "magic byte " + std::to_string (i),
            [i] (Writer w)
            {
                // Flipping one bit of any single magic byte is enough to refuse the file.
                w.magic[i] ^= 0x01;
                return w.bytes();
            },
            refused);
    add (
        "version 199",
        [] (Writer w)
        {
            w.version = 199;
            return w.bytes();
        },
        refused);
    add (
        "negative version",
        [] (Writer w)
        {
            w.version = -200;
            return w.bytes();
        },
        refused);
    add (
        "empty file", [] (Writer) { return Bytes(); }, refused);
    add (
        "cut inside the magic", [] (Writer w) { return cutAt (w, [] (const O&) { return size_t (2); }); },
        refused);
    add (
        "cut inside the version",
        [] (Writer w) { return cutAt (w, [] (const O& at) { return at.version + 3; }); }, refused);

    // Cut at or inside each field.
    add (
        "cut at the flag", [] (Writer w) { return cutAt (w, [] (const O& at) { return at.embeddedFlag; }); },
        upTo (Field::name));
    {
        // Three bytes into the name keep its first three characters.
        Expected e = upTo (Field::name);
        e.name = "Cut";
        add (
            "cut inside the name",
            [] (Writer w) { return cutAt (w, [] (const O& at) { return at.name + 3; }); }, e);
    }
    add (
        "cut at the author", [] (Writer w) { return cutAt (w, [] (const O& at) { return at.author; }); },
        upTo (Field::author));
    {
        Expected e = upTo (Field::settings);
        e.settingsBytes = 104; // through the colour
        add (
            "cut inside the settings",
            [] (Writer w) { return cutAt (w, [] (const O& at) { return at.settings + 104; }); }, e);
        Expected pool = upTo (Field::settings);
        pool.settingsBytes = 28; // the pending polyphony is a new engine's 32, not the file's 6
        add (
            "cut before the pending polyphony",
            [] (Writer w) { return cutAt (w, [] (const O& at) { return at.settings + 28; }); }, pool);
    }
    add (
        "cut at the extra string",
        [] (Writer w) { return cutAt (w, [] (const O& at) { return at.extraString; }); },
        upTo (Field::extra));
    add (
        "cut inside the image size",
        [] (Writer w) { return cutAt (w, [] (const O& at) { return at.imageSize + 2; }); },
        upTo (Field::imageSize));
    // A cut inside the image keeps the fields before the image size, but no image and nothing
    // after it.
    add (
        "cut inside the image",
        [] (Writer w) { return cutAt (w, [] (const O& at) { return at.image + 5; }); },
        upTo (Field::imageSize));
    {
        Expected e = upTo (Field::layout);
        // Four bytes into the layout keep its first four characters.
        e.layout = "<pla";
        add (
            "cut inside the layout",
            [] (Writer w) { return cutAt (w, [] (const O& at) { return at.layout + 4; }); }, e);
    }
    add (
        "cut inside the string count",
        [] (Writer w) { return cutAt (w, [] (const O& at) { return at.stringCount + 1; }); },
        upTo (Field::stringCount));
    {
        Expected e = upTo (Field::stringCount);
        // One byte into the second string keeps the first string whole and one character of the
        // second.
        e.strings = {"s1", "s"};
        add (
            "cut inside the second string",
            [] (Writer w) { return cutAt (w, [] (const O& at) { return at.strings[1] + 1; }); }, e);
    }
    add (
        "cut at the group count",
        [] (Writer w) { return cutAt (w, [] (const O& at) { return at.groupCount; }); },
        upTo (Field::groupCount));
    // A group whose name is cut is not created, so no groups load, just as with a cut at the group
    // count.
    add (
        "cut inside the first group's name",
        [] (Writer w) { return cutAt (w, [] (const O& at) { return at.groups[0].name + 2; }); },
        upTo (Field::groupCount));
    {
        Expected e = upTo (Field::everything);
        // A cut inside the first zone's path keeps the first group, with no zones.
        e.zones = {0};
        add (
            "cut inside the first zone's path",
            [] (Writer w)
            { return cutAt (w, [] (const O& at) { return at.groups[0].zones[0].path + 100; }); },
            e);
    }
    {
        Expected e = upTo (Field::everything);
        // A cut 40 bytes into the second zone's record still loads that zone, with only those 40
        // bytes taken from the file.
        e.zones = {2};
        e.lastZoneRecordBytes = 40;
        add (
            "cut inside a zone record",
            [] (Writer w)
            { return cutAt (w, [] (const O& at) { return at.groups[0].zones[1].record + 40; }); },
            e);
    }
    {
        Expected e = upTo (Field::everything);
        // A cut inside the second group's record still creates that group, with 50 bytes of its
        // record and no zones.
        e.zones = {2, 0};
        e.lastGroupRecordBytes = 50;
        add (
            "cut inside a group record",
            [] (Writer w) { return cutAt (w, [] (const O& at) { return at.groups[1].record + 50; }); }, e);
    }
    {
        Expected e = upTo (Field::everything);
        // A cut one byte before the end falls inside the last zone record, which keeps the number
        // of bytes set here.
        e.lastZoneRecordBytes = 607;
        add (
            "cut before the last byte",
            [] (Writer w) { return cutAt (w, [] (const O& at) { return at.end - 1; }); }, e);
    }

    // Counts and sizes the file cannot hold.
    add (
        "group count 0x7FFFFFFF",
        [] (Writer w)
        {
            // A count beyond the file loads the groups that are present, in full.
            w.groupCount = 0x7FFFFFFF;
            return w.bytes();
        },
        upTo (Field::everything));
    {
        Expected e = upTo (Field::everything);
        e.zones = {2, 0};
        add (
            "negative zone count",
            [] (Writer w)
            {
                // A negative zone count leaves the second group with no zones, and loading
                // continues.
                w.groups[1].zoneCount = -1;
                return w.bytes();
            },
            e);
    }
    add (
        "string count 0x7FFFFFFF",
        [] (Writer w)
        {
            w.stringCount = 0x7FFFFFFF;
            return w.bytes();
        },
        {}, false,
        [] (const MInstrument& e)
        {
            // Everything after the count reads as strings, up to the end of the file.
            ASSERT_GE (e.headerStrings.size(), 3u);
            EXPECT_EQ (e.headerStrings[0], "s1");
            EXPECT_EQ (e.headerStrings[1], "s2");
            EXPECT_LT (e.headerStrings.size(), 4'000u);
            EXPECT_EQ (e.getNumGroups(), 0);
            EXPECT_EQ (e.layoutXml, "<player/>");
        });
    add (
        "zone count 0x7FFFFFFF",
        [] (Writer w)
        {
            w.groups[0].zoneCount = 0x7FFFFFFF;
            return w.bytes();
        },
        {}, false,
        [] (const MInstrument& e)
        {
            // The next group's bytes read as zones until the count or the file ends.
            ASSERT_GE (e.getNumGroups(), 1);
            EXPECT_EQ (e.getGroup (0)->name, "First");
            EXPECT_EQ (e.getGroup (0)->zones.size(), 2u);
        });
    {
        Expected e = upTo (Field::everything);
        e.image = false;
        add (
            "image size -1",
            [] (Writer w)
            {
                // With no image bytes and a size of -1, no image is expected, yet everything after
                // it loads.
                w.image.clear();
                w.imageSize = -1;
                return w.bytes();
            },
            e);
    }
    add (
        "image size 0x7FFFFFFF",
        [] (Writer w)
        {
            // A size past the end of the file stops the load after the image size, as if the file
            // ended there.
            w.imageSize = 0x7FFFFFFF;
            return w.bytes();
        },
        upTo (Field::imageSize));
    add (
        "image size one past the end",
        [] (Writer w)
        {
            Writer::Offsets at;
            Bytes bytes = w.bytes (&at);
            // One byte more than the file holds from the image's start onwards.
            Writer::putInt32 (bytes, at.imageSize, int32_t (bytes.size() - at.image + 1));
            return bytes;
        },
        upTo (Field::imageSize));

    // Embedded blocks that do not fit, and one whose header does not match the file.
    {
        // Each row damages the block of the first group's second zone: only the first zone loads,
        // loading stops there, and one locate request is expected.
        Expected e = upTo (Field::everything, true);
        e.zones = {1};
        e.locateRequests = 1;
        // Offset of the damaged block; the patches below write at offsets inside it, as the row
        // names describe.
        auto header = [] (const O& at) { return at.groups[0].zones[1].data; };
        add (
            "embedded frames past the end",
            [=] (Writer w)
            {
                Writer::Offsets at;
                Bytes bytes = w.bytes (&at);
                Writer::putInt32 (bytes, header (at) + 16, 0);
                Writer::putInt32 (bytes, header (at) + 20, 0x100); // 2^40 frames
                return bytes;
            },
            e, true);
        add (
            "embedded channels 0x7FFFFFFF",
            [=] (Writer w)
            {
                return patched (
                    w, [=] (const O& at) { return header (at) + 8; }, 0x7FFFFFFF);
            },
            e, true);
        add (
            "embedded frames negative",
            [=] (Writer w)
            {
                return patched (
                    w, [=] (const O& at) { return header (at) + 20; }, -1);
            },
            e, true);
        add (
            "embedded data cut",
            [=] (Writer w) { return cutAt (w, [=] (const O& at) { return header (at) + 24 + 1'000; }); }, e,
            true);
        add (
            "embedded header cut",
            [=] (Writer w) { return cutAt (w, [=] (const O& at) { return header (at) + 10; }); }, e, true);

        Expected wrongSize = upTo (Field::everything, true);
        wrongSize.locateRequests = 1;
        // A float header in a 16-bit file drops that zone, but loading goes on, so the second
        // group keeps its zone.
        wrongSize.zones = {1, 1};
        add (
            "embedded float header in a 16-bit file",
            [=] (Writer w)
            {
                return patched (
                    w, [=] (const O& at) { return header (at); }, 4);
            },
            wrongSize, true);
    }
    {
        Expected e = upTo (Field::everything, true);
        e.zones = {1};
        add (
            "empty key past the end",
            [] (Writer w)
            {
                // An empty key whose block claims an oversized value at data + 8 stops loading
                // after the first zone, with no locate request.
                w.groups[0].zones[1].path = "";
                Writer::Offsets at;
                Bytes bytes = w.bytes (&at);
                Writer::putInt32 (bytes, at.groups[0].zones[1].data + 8, 0x7FFFFFFF);
                return bytes;
            },
            e, true);
    }

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        ScriptedDelegate delegate;
        engine.delegate = &delegate;
        // Reloading the previous instrument, taking the snapshot and clearing the requests makes
        // each row's effects measurable on their own.
        ASSERT_TRUE (engine.loadFile (previousPath));
        const Snapshot before (engine);
        delegate.locateRequests.clear();

        const Writer& base = row.embeddedBase ? embedded : wave;
        // row.file receives the base writer by value, so its patches never reach later rows.
        Writer::saveBytes (path, row.file (base));
        // The header peek refuses exactly the files that the load refuses untouched.
        const bool refusedUntouched = !row.check && row.expected->unchanged;
        EXPECT_EQ (MInstrumentFileReader::hasLoadableHeader (path), !refusedUntouched);
        const bool result = engine.loadFile (path);

        // Garbage rows have no Expected; they must still load, and check inspects what came
        // through.
        if (row.check)
        {
            EXPECT_TRUE (result);
            row.check (engine);
            continue;
        }
        EXPECT_EQ (result, row.expected->result);
        if (row.expected->unchanged)
            EXPECT_TRUE (Snapshot (engine) == before);
        else
            expectState (*row.expected, base, delegate);
    }
}

TEST_F (InstrumentFileDamageTest, TheHeaderPeekRefusesWhatCannotBeOpened)
{
    EXPECT_TRUE (MInstrumentFileReader::hasLoadableHeader (previousPath));
    // An empty path, a folder and a missing file all fail the peek.
    for (const std::string& unopenable : {std::string(), folder.path().string(), folder.file ("absent.hlx")})
        EXPECT_FALSE (MInstrumentFileReader::hasLoadableHeader (unopenable)) << unopenable;
}
