/*
 * Pins down the binary chunk that CStateChunk writes and reads. The layout is a NUL-terminated
 * path of at most 4095 bytes, a 592-byte instrument settings record, a 4-byte group count, a
 * 4-byte current group index, and one 580-byte record per group. append adds this to a block;
 * parse checks a chunk and returns its path and the bytes after the NUL; apply writes those bytes
 * into an engine. The tests build chunks by hand or patch them with put. They check what parse
 * accepts and what apply restores, and they feed hostile values and random bytes through both.
 */
#include "CStateChunk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "MGroup.h"
#include "MInstrument.h"
#include "MalformedText.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// Overwrites sizeof (T) bytes at offset in the host's byte order. The vector does not grow, so
// offset + sizeof (T) must lie within it.
template <typename T>
void put (Bytes& bytes, size_t offset, T value)
{
    const auto* from = reinterpret_cast<const uint8_t*> (&value);
    std::copy (from, from + sizeof (T), bytes.begin() + long (offset));
}

template <typename T>
T get (const Bytes& bytes, size_t offset)
{
    T value;
    // memcpy reads at any offset, aligned or not.
    std::memcpy (&value, bytes.data() + offset, sizeof (T));
    return value;
}

Bytes toBytes (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return {data, data + block.getSize()};
}

// A chunk written by hand: path, NUL, the settings record, count, current group, records.
Bytes handMadeChunk (const std::string& path, const MInstrumentSettings& settings,
                     const std::vector<MGroupSettings>& groups, int32_t current)
{
    Bytes bytes (path.begin(), path.end());
    bytes.push_back (0);
    const auto append = [&] (const void* data, size_t size)
    {
        const auto* from = static_cast<const uint8_t*> (data);
        bytes.insert (bytes.end(), from, from + size);
    };
    // Records are copied as they lie in memory, so the expected bytes follow the structs' own
    // layout and padding.
    append (&settings, 592);
    const int32_t count = int32_t (groups.size());
    append (&count, 4);
    append (&current, 4);
    for (const auto& group : groups)
        append (&group, 580);
    return bytes;
}

// An engine of three groups (the constructor's one and two more), the second current.
void addGroups (MInstrument& engine)
{
    engine.addGroup ("Two");
    engine.addGroup ("Three");
    engine.setCurrentGroupIndex (1);
}

std::optional<CStateChunk::Parsed> parse (const Bytes& bytes)
{
    return CStateChunk::parse (bytes.data(), int (bytes.size()));
}
} // namespace

TEST (StateChunkTest, ChunkHoldsPathRecordsCountAndCurrentGroupByteForByte)
{
    MInstrument engine;
    addGroups (engine);
    engine.settings.volume = -6.5f;
    engine.settings.colour = 0xff102030u;
    engine.groups[2]->settings.pan = 0.25f;

    juce::MemoryBlock block;
    // The 6 bytes already in the block must stay in front of the appended chunk.
    block.append ("prefix", 6); // appended after what the block held
    CStateChunk::append (block, "/instruments/Kit.hlx", engine);
    const Bytes chunk = toBytes (block);

    std::vector<MGroupSettings> records;
    for (const auto& group : engine.groups)
        records.push_back (group->settings);
    Bytes expected = {'p', 'r', 'e', 'f', 'i', 'x'};
    const Bytes handMade = handMadeChunk ("/instruments/Kit.hlx", engine.settings, records, 1);
    expected.insert (expected.end(), handMade.begin(), handMade.end());
    EXPECT_EQ (chunk, expected);

    // A few fields at their literal offsets.
    const size_t n = 6 + 21;
    EXPECT_EQ (get<float> (chunk, n + 48), -6.5f);
    EXPECT_EQ (get<uint32_t> (chunk, n + 100), 0xff102030u);
    EXPECT_EQ (get<int32_t> (chunk, n + 592), 3);
    EXPECT_EQ (get<int32_t> (chunk, n + 596), 1);
    EXPECT_EQ (get<float> (chunk, n + 600 + 2 * 580 + 84), 0.25f);
}

TEST (StateChunkTest, AnInstrumentWithoutGroupsEndsAfterCountAndNoCurrentGroup)
{
    MInstrument engine;
    engine.clear();
    juce::MemoryBlock block;
    CStateChunk::append (block, {}, engine);
    const Bytes chunk = toBytes (block);
    // One NUL for the empty path plus the 600-byte header, and no group records. With no group,
    // the current index is written as -1.
    ASSERT_EQ (chunk.size(), 1u + 600u);
    EXPECT_EQ (chunk[0], 0);
    EXPECT_EQ (get<int32_t> (chunk, 1 + 592), 0);
    EXPECT_EQ (get<int32_t> (chunk, 1 + 596), -1);
}

TEST (StateChunkTest, ALongPathIsCutAfterItsLastWholeCharacter)
{
    MInstrument engine;
    // 4094 ASCII bytes, then a 3-byte character: only 4095 bytes fit, so it goes whole.
    const std::string ascii = "/" + std::string (4093, 'p');
    const juce::String path = juce::String (ascii) + juce::String::fromUTF8 ("\xe2\x82\xac"
                                                                             "tail");
    juce::MemoryBlock block;
    CStateChunk::append (block, path, engine);
    const Bytes chunk = toBytes (block);
    // 4094 + 3 exceeds the 4095 bytes the field takes, so the 3-byte character and the tail are
    // dropped whole. The NUL lands at index 4094 instead of inside the character.
    EXPECT_EQ (chunk[4094], 0);
    EXPECT_EQ (Bytes (chunk.begin(), chunk.begin() + 4094), Bytes (ascii.begin(), ascii.end()));
}

TEST (StateChunkTest, ParseRefusesEveryUnusableChunkWhole)
{
    MInstrument engine;
    addGroups (engine);
    juce::MemoryBlock made;
    CStateChunk::append (made, "/x/Kit.hlx", engine);
    const Bytes good = toBytes (made);
    // "/x/Kit.hlx" is 10 bytes, plus its NUL.
    const size_t n = 11; // path field with NUL

    const auto with = [&] (auto change)
    {
        Bytes bytes = good;
        change (bytes);
        return bytes;
    };
    const Bytes pathOnly = {'/', 'x', 0};
    Bytes longPath (4096, 'a');
    longPath[0] = '/';
    longPath.push_back (0);
    Bytes longestPath (4095, 'a');
    longestPath[0] = '/';
    longestPath.push_back (0);

    struct Case
    {
        const char* name;
        Bytes bytes;
        bool accepted;
    };
    // A path alone passes. Once bytes follow it, they must hold the 600-byte header and the
    // records its count calls for. Fewer groups than written, extra trailing bytes and an
    // out-of-range current index all pass. An empty or relative path, a byte that is not UTF-8, a
    // 4096-byte path, a missing record and a negative or huge count all fail.
    const Case cases[] = {
        {"as written", good, true},
        {"path and NUL only", pathOnly, true},
        {"4095-byte path", longestPath, true},
        {"extra bytes after the groups", with ([] (Bytes& b) { b.push_back (7); }), true},
        {"empty path", with ([] (Bytes& b) { b.erase (b.begin(), b.begin() + 10); }), false},
        {"no NUL", Bytes (100, 'a'), false},
        {"4096-byte path", longPath, false},
        {"relative path", with ([] (Bytes& b) { b[0] = 'x'; }), false},
        {"invalid UTF-8", with ([] (Bytes& b) { b[3] = 0xff; }), false},
        {"block of 1 byte", with ([&] (Bytes& b) { b.resize (n + 1); }), false},
        {"block of 599 bytes", with ([&] (Bytes& b) { b.resize (n + 599); }), false},
        {"header only, groups missing", with ([&] (Bytes& b) { b.resize (n + 600); }), false},
        {"one byte short", with ([] (Bytes& b) { b.pop_back(); }), false},
        {"negative count", with ([&] (Bytes& b) { put (b, n + 592, int32_t (-1)); }), false},
        {"huge count", with ([&] (Bytes& b) { put (b, n + 592, int32_t (0x7fffffff)); }), false},
        {"count of fewer groups", with ([&] (Bytes& b) { put (b, n + 592, int32_t (1)); }), true},
        {"current group out of range", with ([&] (Bytes& b) { put (b, n + 596, int32_t (99)); }), true},
    };
    for (const auto& c : cases)
    {
        const auto parsed = parse (c.bytes);
        EXPECT_EQ (parsed.has_value(), c.accepted) << c.name;
    }
    // A path that is not strictly UTF-8 names no file: refused, even where the framework's own
    // check takes it (and its decoder would overflow or read a slash).
    for (const auto& form : malformedForms())
    {
        const std::string path = "/x/" + form.bytes + ".hlx";
        Bytes bytes (path.begin(), path.end());
        bytes.push_back (0);
        // Reuses the good chunk's header and records after the malformed path, so only the path
        // can cause the refusal.
        bytes.insert (bytes.end(), good.begin() + long (n), good.end());
        EXPECT_FALSE (parse (bytes)) << form.name;
    }

    // Zero or negative sizes and a null pointer are refused.
    EXPECT_FALSE (CStateChunk::parse (good.data(), 0));
    EXPECT_FALSE (CStateChunk::parse (good.data(), -5));
    EXPECT_FALSE (CStateChunk::parse (nullptr, 100));

    const auto parsed = parse (good);
    ASSERT_TRUE (parsed);
    EXPECT_EQ (parsed->path, "/x/Kit.hlx");
    // The block is every byte after the path's NUL, header and records included.
    EXPECT_EQ (toBytes (parsed->block), Bytes (good.begin() + long (n), good.end()));
    EXPECT_TRUE (parse (pathOnly)->block.isEmpty());
}

TEST (StateChunkTest, ApplyWritesTheRestorableSettingsAndTheGroups)
{
    MInstrument source;
    addGroups (source);
    auto& s = source.settings;
    s.volume = -3.0f;
    s.filterType = 1;
    s.filterCutoff = 0.5f;
    s.delayEnable = 1;
    s.reverbMix = 0.125f;
    s.playMode = 2;
    // Stored but never restored:
    s.polyphony = 3;
    s.pendingPolyphony = 3;
    s.diskStreaming = 0;
    s.colour = 0x12345678u;
    s.hardClip = 0;
    s.reverbSend = 0.9f;
    s.reserved = 77;
    s.reservedTail[10] = 5;
    source.groups[0]->settings.active = 0;
    source.groups[1]->settings.active = 1;
    source.groups[2]->settings.active = 1;
    source.groups[2]->settings.volume = -12.0f;
    source.setCurrentGroupIndex (2);
    juce::MemoryBlock chunk;
    CStateChunk::append (chunk, "/i.hlx", source);
    const auto parsed = CStateChunk::parse (chunk.getData(), int (chunk.getSize()));
    ASSERT_TRUE (parsed);

    MInstrument target;
    addGroups (target);
    const MInstrumentSettings before = target.settings;
    // The target also has three groups, matching the three records, so the group records are
    // applied too.
    CStateChunk::apply (target, parsed->block);

    const auto& t = target.settings;
    EXPECT_EQ (t.volume, -3.0f);
    EXPECT_EQ (t.filterType, 1);
    EXPECT_EQ (t.filterCutoff, 0.5f);
    EXPECT_EQ (t.delayEnable, 1);
    EXPECT_EQ (t.reverbMix, 0.125f);
    EXPECT_EQ (t.playMode, 2);
    EXPECT_EQ (t.polyphony, before.polyphony);
    EXPECT_EQ (t.pendingPolyphony, before.pendingPolyphony);
    EXPECT_EQ (t.diskStreaming, before.diskStreaming);
    EXPECT_EQ (t.colour, before.colour);
    EXPECT_EQ (t.hardClip, before.hardClip);
    EXPECT_EQ (t.reverbSend, before.reverbSend);
    EXPECT_EQ (t.reserved, before.reserved);
    EXPECT_EQ (std::memcmp (t.reservedTail, before.reservedTail, sizeof (t.reservedTail)), 0);
    // The settings were re-derived.
    EXPECT_NEAR (target.getDerivedSettings().masterGainTarget, std::pow (10.0f, -3.0f / 20.0f), 1e-6f);

    for (size_t j = 0; j < 3; ++j)
        EXPECT_EQ (std::memcmp (&target.groups[j]->settings, &source.groups[j]->settings, 580), 0) << j;
    // The active list is rebuilt from the restored active flags in group order: groups 1 and 2 are
    // active, and group 0 is not.
    ASSERT_EQ (target.activeGroups.size(), 2u);
    EXPECT_EQ (target.activeGroups[0], target.groups[1].get());
    EXPECT_EQ (target.activeGroups[1], target.groups[2].get());
    EXPECT_EQ (target.groups[0]->settings.active, 0);
    // The stored current index 2 is restored as well.
    EXPECT_EQ (target.getCurrentGroupIndex(), 2);
}

TEST (StateChunkTest, ADifferentGroupCountRestoresTheSettingsOnly)
{
    MInstrument source;
    addGroups (source);
    source.settings.volume = -9.0f;
    source.groups[0]->settings.tune = 5.0f;
    juce::MemoryBlock chunk;
    CStateChunk::append (chunk, "/i.hlx", source);
    const auto parsed = CStateChunk::parse (chunk.getData(), int (chunk.getSize()));

    // One group against three records: the settings record is applied, while the group and the
    // current group pointer are left as they were.
    MInstrument target; // one group
    MGroup* current = target.getCurrentGroup();
    const MGroupSettings group = target.groups[0]->settings;
    CStateChunk::apply (target, parsed->block);
    EXPECT_EQ (target.settings.volume, -9.0f);
    EXPECT_EQ (std::memcmp (&target.groups[0]->settings, &group, 580), 0);
    EXPECT_EQ (target.getCurrentGroup(), current);
    EXPECT_EQ (target.activeGroups.size(), 1u);
}

TEST (StateChunkTest, AStoredCurrentGroupOutsideTheListLeavesNone)
{
    MInstrument source;
    addGroups (source);
    juce::MemoryBlock chunk;
    CStateChunk::append (chunk, "/i.hlx", source);
    Bytes bytes = toBytes (chunk);
    // 7 is the 6-byte path "/i.hlx" plus its NUL. 3 is one past the last of the three groups;
    // parse accepts it, and apply turns it into no current group.
    put (bytes, 7 + 596, int32_t (3));
    const auto parsed = parse (bytes);
    ASSERT_TRUE (parsed);

    MInstrument target;
    addGroups (target);
    CStateChunk::apply (target, parsed->block);
    EXPECT_EQ (target.getCurrentGroup(), nullptr);
}

TEST (StateChunkTest, ARecordOfHostileValuesRendersFinite)
{
    MInstrument source;
    addGroups (source);
    source.settings.volume = std::numeric_limits<float>::quiet_NaN();
    source.settings.pan = std::numeric_limits<float>::infinity();
    source.settings.filterType = 1;
    source.settings.filterCutoff = std::numeric_limits<float>::quiet_NaN();
    source.settings.lfoRate = 1.0e30f;
    source.groups[1]->settings.outputPair = 99;
    source.groups[2]->settings.outputPair = -1;
    source.groups[1]->settings.volume = std::numeric_limits<float>::quiet_NaN();
    juce::MemoryBlock chunk;
    CStateChunk::append (chunk, "/i.hlx", source);
    const auto parsed = CStateChunk::parse (chunk.getData(), int (chunk.getSize()));
    ASSERT_TRUE (parsed);

    MInstrument target;
    addGroups (target);
    CStateChunk::apply (target, parsed->block);
    std::vector<std::vector<float>> channels (32, std::vector<float> (256, 0.0f));
    std::vector<float*> pointers;
    for (auto& channel : channels)
        pointers.push_back (channel.data());
    // 0x90 is a MIDI note on. Rendering 256 frames into 32 channels must then give only finite
    // samples.
    target.queueMidiEvent (0x90, 0, 60, 100, 0);
    target.renderBlock (pointers.data(), 32, 256);
    for (const auto& channel : channels)
        for (const float value : channel)
            ASSERT_TRUE (std::isfinite (value));
}

TEST (StateChunkTest, RandomBytesNeverCrashTheParser)
{
    // The fixed seed repeats the same 2000 chunks on every run.
    std::mt19937 random (3);
    MInstrument engine;
    for (int round = 0; round < 2000; ++round)
    {
        // Lengths run from 0 to 1399 bytes, all of them random.
        Bytes bytes (random() % 1400);
        for (auto& b : bytes)
            b = uint8_t (random());
        // Even rounds start with a slash and put a NUL within the first 8 bytes, or on the last
        // byte of a shorter chunk. This lets some chunks get past the path check and reach the
        // count and record checks.
        if (!bytes.empty() && round % 2 == 0)
        {
            bytes[0] = '/';
            bytes[std::min<size_t> (bytes.size() - 1, random() % 8)] = 0;
        }
        // Every accepted block is applied to the same engine, so the state left by one round meets
        // the next.
        if (const auto parsed = parse (bytes))
            CStateChunk::apply (engine, parsed->block);
    }
}
