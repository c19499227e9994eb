/*
 * Writes and restores the host's state chunk. append writes the path, a NUL, the instrument
 * settings, the group count, the current group and one record per group. parse checks a host chunk
 * and splits it into the path and a state block. apply writes a stored block back into the engine.
 * Records move as 32-bit words with relaxed atomic loads and stores, so other threads'
 * single-field stores never leave a field torn. isUsableBlock is the size and count check that
 * parse and apply both make before reading at fixed offsets.
 */
#include "CStateChunk.h"

#include <bit>
#include <cstring>

#include "FieldAccess.h"
#include "MGroup.h"
#include "MInstrument.h"
#include "TextFromOutside.h"

// Records are copied as raw memory, so the stored byte order is the machine's own.
static_assert (std::endian::native == std::endian::little, "the chunk stores records as they lie in memory");
// Pins the layout at 592 + 4 + 4 bytes: if MInstrumentSettings changed size, chunks already saved
// would be read at the wrong offsets.
static_assert (CStateChunk::kGroupsOffset == 600);

namespace
{
// The records are runs of 32-bit fields that other threads store one at a time
// (FieldAccess.h). Copying them word by word with relaxed atomic accesses keeps every field
// whole; may_alias lets a float field be moved as the word that holds it.
using RecordWord = uint32_t __attribute__ ((may_alias));

// Copies bytes / 4 words; each word is read once, atomically, then copied bytewise into the
// destination, which need not be aligned.
void loadWords (void* destination, const void* record, size_t bytes) noexcept
{
    const auto* source = static_cast<const RecordWord*> (record);
    auto* target = static_cast<uint8_t*> (destination);
    for (size_t i = 0; i < bytes / 4; ++i)
    {
        const uint32_t word = __atomic_load_n (source + i, __ATOMIC_RELAXED);
        std::memcpy (target + 4 * i, &word, 4);
    }
}

void storeWords (void* record, const void* source, size_t bytes) noexcept
{
    auto* target = static_cast<RecordWord*> (record);
    const auto* from = static_cast<const uint8_t*> (source);
    for (size_t i = 0; i < bytes / 4; ++i)
    {
        uint32_t word = 0;
        std::memcpy (&word, from + 4 * i, 4);
        __atomic_store_n (target + i, word, __ATOMIC_RELAXED);
    }
}

// memcpy reads the value from a position that need not be aligned.
int32_t readInt32 (const uint8_t* bytes) noexcept
{
    int32_t value = 0;
    std::memcpy (&value, bytes, 4);
    return value;
}

void appendInt32 (juce::MemoryBlock& destination, int32_t value)
{
    destination.append (&value, 4);
}

// The settings a restore writes; the rest stay as the loaded instrument has them.
void restoreSettings (MInstrumentSettings& target, const MInstrumentSettings& stored) noexcept
{
    using S = MInstrumentSettings;
    // Each field goes through storeField on its own, so threads reading single fields meanwhile
    // see either the old value or the new one.
    const auto restore = [&] (auto S::*field) { storeField (target.*field, stored.*field); };

    restore (&S::interpolationQuality);
    restore (&S::velocityCurve);
    restore (&S::playMode);
    restore (&S::glideTime);
    restore (&S::volume);
    restore (&S::pan);
    restore (&S::lfoShape);
    restore (&S::lfoDestination);
    restore (&S::lfoAmountSource);
    restore (&S::lfoRate);
    restore (&S::lfoDepth);
    restore (&S::velocityRange);
    restore (&S::velocityOffset);
    restore (&S::filterType);
    restore (&S::filterCutoff);
    restore (&S::distortionEnable);
    restore (&S::distortionDrive);
    restore (&S::distortionGain);
    restore (&S::distortionMix);
    restore (&S::fixedVelocity);
    restore (&S::cabinetEnable);
    restore (&S::delaySyncRight);
    restore (&S::delayEnable);
    restore (&S::delayTime);
    restore (&S::delaySyncLeft);
    restore (&S::delayFeedback);
    restore (&S::delayMix);
    restore (&S::chorusEnable);
    restore (&S::chorusFrequency);
    restore (&S::chorusMod);
    restore (&S::chorusMix);
    restore (&S::reverbEnable);
    restore (&S::reverbSize);
    restore (&S::reverbDamping);
    restore (&S::reverbWidth);
    restore (&S::reverbMix);
}
} // namespace

std::optional<CStateChunk::Parsed> CStateChunk::parse (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return std::nullopt;

    const auto* bytes = static_cast<const uint8_t*> (data);
    const size_t size = static_cast<size_t> (sizeInBytes);
    // The search covers at most 4096 bytes, so a NUL at index 4095 is accepted and a path without
    // one in that range is refused.
    const auto* nul = static_cast<const uint8_t*> (std::memchr (bytes, 0, std::min (size, kMaxPathBytes)));
    if (nul == nullptr)
        return std::nullopt;

    const auto textBytes = static_cast<size_t> (nul - bytes);
    const auto* text = reinterpret_cast<const char*> (bytes);
    // A relative path would resolve against whatever the host's working directory is.
    if (textBytes == 0 || text[0] != '/' || !isStrictUtf8 (text, textBytes))
        return std::nullopt;

    const uint8_t* block = nul + 1;
    // The NUL lies inside the data, so this cannot underflow. For example, 10 bytes holding a
    // 6-byte path and its NUL leave a 3-byte block, which isUsableBlock refuses.
    const size_t blockBytes = size - textBytes - 1;
    if (!isUsableBlock (block, blockBytes))
        return std::nullopt;

    Parsed parsed;
    parsed.path = textFromOutside (text, textBytes);
    parsed.block.append (block, blockBytes);
    return parsed;
}

bool CStateChunk::isUsableBlock (const void* data, size_t size)
{
    // An empty block is a chunk that names only an instrument.
    if (size == 0)
        return true;
    if (data == nullptr || size < kGroupsOffset)
        return false;

    const int32_t count = readInt32 (static_cast<const uint8_t*> (data) + kCountOffset);
    // Computed in 64 bits, so nothing overflows. For example, 1760 bytes leave (1760 − 600) / 580
    // = 2 records, so a count of 2 passes and 3 fails; bytes after the last record are allowed.
    return count >= 0 && uint64_t (count) <= (uint64_t (size) - kGroupsOffset) / kGroupBytes;
}

void CStateChunk::append (juce::MemoryBlock& destination, const juce::String& path, MInstrument& engine)
{
    // A path that does not start with '/' is written as an empty path; getFullPathName normalises
    // an absolute one.
    const juce::String fullPath =
        path.startsWithChar ('/') ? juce::File (path).getFullPathName() : juce::String();
    const char* text = fullPath.toRawUTF8();
    size_t textBytes = std::strlen (text);
    if (textBytes > kMaxPathBytes - 1)
    {
        // Cut before the character that would not fit whole.
        textBytes = kMaxPathBytes - 1;
        // UTF-8 continuation bytes have the top bits 10. If a 3-byte character starts at 4094,
        // then text[4095] is a continuation byte, and 4094 bytes are kept.
        while (textBytes > 0 && (uint8_t (text[textBytes]) & 0xc0) == 0x80)
            --textBytes;
    }
    destination.append (text, textBytes);
    // One byte of the empty literal: its terminating NUL.
    destination.append ("", 1);

    uint8_t settings[sizeof (MInstrumentSettings)];
    loadWords (settings, &engine.settings, sizeof (settings));
    destination.append (settings, sizeof (settings));

    // The count and the current index follow the settings in the order that kCountOffset and
    // kCurrentGroupOffset expect.
    appendInt32 (destination, engine.getNumGroups());
    appendInt32 (destination, engine.getCurrentGroupIndex());

    uint8_t record[sizeof (MGroupSettings)];
    // Records follow the engine's group order, which apply matches by index.
    for (const auto& group : engine.groups)
    {
        loadWords (record, &group->settings, sizeof (record));
        destination.append (record, sizeof (record));
    }
}

void CStateChunk::apply (MInstrument& engine, const juce::MemoryBlock& block)
{
    // Checked again here because apply takes any block, not only one that came from parse.
    if (block.isEmpty() || !isUsableBlock (block.getData(), block.getSize()))
        return;

    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    MInstrumentSettings stored;
    // Copied into a local first because the block's bytes need not be aligned for the record;
    // restoreSettings then takes only the listed fields.
    std::memcpy (&stored, bytes, sizeof (stored));
    restoreSettings (engine.settings, stored);
    engine.applySettings();

    const int32_t count = readInt32 (bytes + kCountOffset);
    const int32_t current = readInt32 (bytes + kCurrentGroupOffset);
    // With a different group count, the instrument settings are still restored but the groups are
    // left as they are.
    if (count != engine.getNumGroups())
        return;

    // Clearing first lets the loop rebuild the active list from each record's stored flag.
    engine.deactivateAllGroups();
    for (int32_t j = 0; j < count; ++j)
    {
        MGroup& group = *engine.groups[size_t (j)];
        const uint8_t* record = bytes + kGroupsOffset + size_t (j) * kGroupBytes;
        storeWords (&group.settings, record, kGroupBytes);
        // The group re-derives from its new record before it can be activated.
        group.update();
        if (loadField (group.settings.active) != 0)
            engine.activateGroup (&group);
    }
    // The stored index is passed as it is; -1 stands for no current group.
    engine.setCurrentGroupIndex (current);
}
