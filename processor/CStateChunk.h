#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <juce_core/juce_core.h>

#include "MGroupSettings.h"
#include "MInstrumentSettings.h"

class MInstrument;

// The block of bytes a host keeps with its project, little-endian, without header or version:
//
//   path   UTF-8 text of the instrument file, then one NUL (1 .. 4096 bytes with the NUL)
//   state  MInstrumentSettings (592) | int32 group count | int32 current group (-1: none)
//          | one MGroupSettings (580) per group, in the engine's group order
//
// The bytes after the path are the state block, which a load carries to the job that
// applies it. Chunks come from outside: parse() checks one whole before anything is used,
// and a chunk that fails any check is ignored whole.
class CStateChunk
{
public:
    static constexpr size_t kMaxPathBytes = 4096; // with the NUL
    static constexpr size_t kCountOffset = sizeof (MInstrumentSettings);
    static constexpr size_t kCurrentGroupOffset = kCountOffset + 4;
    static constexpr size_t kGroupsOffset = kCurrentGroupOffset + 4;
    static constexpr size_t kGroupBytes = sizeof (MGroupSettings);

    struct Parsed
    {
        juce::String path;
        juce::MemoryBlock block; // empty: the chunk names an instrument without state
    };

    // Any thread. The path and the state block of a chunk from the host; none when the size is
    // not positive, the path has no NUL within 4096 bytes, is empty, relative or not strictly
    // valid UTF-8 (isStrictUtf8), or the block is not usable (isUsableBlock).
    static std::optional<Parsed> parse (const void* data, int sizeInBytes);

    // Any thread. True for an empty block and for one of at least 600 bytes whose group count
    // is not negative and whose group records all fit.
    static bool isUsableBlock (const void* data, size_t size);

    // Appends the chunk of `engine` under `path` (cut after its last whole character within
    // 4095 bytes). Fields are read one at a time, since other threads store single fields
    // meanwhile; the caller keeps loads, which replace groups, away for the duration.
    static void append (juce::MemoryBlock& destination, const juce::String& path, MInstrument& engine);

    // Pool thread, with audio processing suspended and the engine's structure held: writes the
    // restorable settings (not the voice-pool values, reverbSend, reserved, colour, hardClip or
    // the reserved tail), re-derives them and, when the group counts agree, replaces every
    // group record, the active list and the current group. An unusable block changes nothing.
    static void apply (MInstrument& engine, const juce::MemoryBlock& block);
};
