/*
 * Serializes the writer's public fields into an instrument file in a fixed order and records where
 * each field starts as it goes. It also supplies zero-filled default records and embedded sample
 * blocks for tests to start from. Strings get a trailing zero byte, 32-bit integers are written
 * little-endian one byte at a time, and settings records and sample headers go in as their raw
 * in-memory bytes. Counts and sizes left unset are taken from the vectors they describe, and the
 * static putInt32 can then patch any recorded offset of the finished bytes.
 */
#include "InstrumentFileWriter.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "MEmbeddedSampleHeader.h"

namespace
{
// Appends the object's bytes exactly as they sit in memory, in the machine's byte order, unlike
// putInt32, which fixes the byte order.
template <typename T>
void putRaw (std::vector<uint8_t>& out, const T& value)
{
    const size_t at = out.size();
    out.resize (at + sizeof (T));
    std::memcpy (out.data() + at, &value, sizeof (T));
}

void putInt32 (std::vector<uint8_t>& out, int32_t value)
{
    // Lowest byte first, so 0x01020304 is written 04 03 02 01; a negative value goes through
    // uint32_t, so -1 becomes FF FF FF FF.
    for (int i = 0; i < 4; ++i)
        out.push_back (uint8_t (uint32_t (value) >> (8 * i)));
}

void putString (std::vector<uint8_t>& out, const std::string& text)
{
    // The text is followed by one zero byte, so an empty string costs exactly one byte.
    out.insert (out.end(), text.begin(), text.end());
    out.push_back (0);
}
} // namespace

MInstrumentSettings InstrumentFileWriter::defaultSettings()
{
    MInstrumentSettings s;
    // Zeroing the whole record first means every field not set below reads as 0.
    std::memset (&s, 0, sizeof (s));
    s.streamBufferFrames = 44'100;
    s.pendingStreamBufferFrames = 44'100;
    s.use16BitSamples = 1;
    s.pendingUse16BitSamples = 1;
    s.diskStreaming = 0;
    s.pendingDiskStreaming = 0;
    s.polyphony = 4;
    s.pendingPolyphony = 4;
    s.interpolationQuality = 2;
    s.lfoDestination = 1;
    s.lfoAmountSource = 1;
    s.lfoRate = 3.0f;
    s.velocityRange = -48;
    s.hardClip = 1;
    s.distortionDrive = 1.0f;
    s.distortionGain = 0.7f;
    s.distortionMix = 0.5f;
    s.delayTime = 0.25f;
    s.delayFeedback = 0.01f;
    s.delayMix = 0.5f;
    s.chorusFrequency = 0.5f;
    s.chorusMod = 0.5f;
    s.chorusMix = 0.5f;
    s.reverbSize = 0.6f;
    s.reverbDamping = 1.0f;
    s.reverbWidth = 0.7f;
    s.reverbMix = 0.5f;
    return s;
}

InstrumentFileWriter::Zone InstrumentFileWriter::silentEmbeddedZone (int32_t frames)
{
    Zone zone;
    zone.path = "quiet";
    zone.data = embeddedBlock16 (1, std::vector<int16_t> (static_cast<size_t> (frames), 0));
    // end is the index of the last frame played, so 256 frames give end 255.
    zone.record.end = frames - 1;
    return zone;
}

InstrumentFileWriter InstrumentFileWriter::silentInstrument (const std::string& name)
{
    MGroupSettings group = defaultGroupRecord();
    group.active = 1;

    InstrumentFileWriter writer;
    writer.name = name;
    // Set because the zone carries data that bytes() writes after its path.
    writer.embeddedFlag = 1;
    // The group's zoneCount is left empty, so bytes() writes the real count, 1.
    writer.groups = {{"Group", group, {}, {silentEmbeddedZone (256)}}};
    return writer;
}

void InstrumentFileWriter::readFirstZoneFrom (const std::string& path, int32_t frames)
{
    embeddedFlag = 0;
    // at() throws std::out_of_range when there is no first group or no first zone.
    Zone& zone = groups.at (0).zones.at (0);
    zone.path = path;
    // With no data, bytes() writes the zone record straight after the path.
    zone.data.reset();
    zone.record.end = frames;
    zone.record.loopEnd = frames;
}

MGroupSettings InstrumentFileWriter::defaultGroupRecord()
{
    MGroupSettings s;
    std::memset (&s, 0, sizeof (s));
    s.controllerNumber = 1;
    s.attack = 1.0f;
    s.decay = 1.0f;
    s.sustain = 1.0f;
    s.release = 1.0f;
    s.keyHigh = 127;
    s.velocityHigh = 127;
    return s;
}

MZoneSettings InstrumentFileWriter::defaultZoneRecord()
{
    MZoneSettings s;
    std::memset (&s, 0, sizeof (s));
    s.keyHigh = 127;
    s.velocityHigh = 127;
    s.release = 100.0f;
    return s;
}

std::vector<uint8_t> InstrumentFileWriter::embeddedBlock (int32_t bytesPerSample, int32_t sampleRate,
                                                          int32_t channels, int64_t frames,
                                                          const std::vector<uint8_t>& data)
{
    const MEmbeddedSampleHeader header{bytesPerSample, sampleRate, channels, 0, frames};
    std::vector<uint8_t> out (sizeof (header) + data.size());
    std::memcpy (out.data(), &header, sizeof (header));
    // Skipping the copy for empty data keeps memcpy from being handed a data() pointer that may be
    // null.
    if (!data.empty())
        std::memcpy (out.data() + sizeof (header), data.data(), data.size());
    return out;
}

std::vector<uint8_t> InstrumentFileWriter::embeddedBlock16 (int32_t channels,
                                                            const std::vector<int16_t>& values,
                                                            int32_t sampleRate)
{
    std::vector<uint8_t> data;
    for (int16_t value : values)
        putRaw (data, value);
    // The frame count is values.size() / channels, rounded down: five values in two channels give
    // 2 frames, yet all ten bytes are still written.
    return embeddedBlock (2, sampleRate, channels, int64_t (values.size()) / channels, data);
}

std::vector<uint8_t> InstrumentFileWriter::embeddedBlockFloat (int32_t channels,
                                                               const std::vector<float>& values,
                                                               int32_t sampleRate)
{
    std::vector<uint8_t> data;
    for (float value : values)
        putRaw (data, value);
    return embeddedBlock (4, sampleRate, channels, int64_t (values.size()) / channels, data);
}

std::vector<uint8_t> InstrumentFileWriter::bytes (Offsets* offsets) const
{
    Offsets at;
    std::vector<uint8_t> out;

    at.magic = out.size();
    out.insert (out.end(), magic.begin(), magic.end());
    at.version = out.size();
    ::putInt32 (out, version);
    at.embeddedFlag = out.size();
    out.push_back (embeddedFlag);
    at.name = out.size();
    putString (out, name);
    at.author = out.size();
    putString (out, author);
    at.settings = out.size();
    putRaw (out, settings);
    at.extraString = out.size();
    putString (out, extraString);
    at.imageSize = out.size();
    ::putInt32 (out, imageSize.value_or (int32_t (image.size())));
    at.image = out.size();
    out.insert (out.end(), image.begin(), image.end());
    at.layout = out.size();
    putString (out, layout);
    at.stringCount = out.size();
    ::putInt32 (out, stringCount.value_or (int32_t (strings.size())));
    for (const auto& text : strings)
    {
        at.strings.push_back (out.size());
        putString (out, text);
    }

    at.groupCount = out.size();
    ::putInt32 (out, groupCount.value_or (int32_t (groups.size())));
    for (const auto& group : groups)
    {
        GroupOffsets g;
        g.name = out.size();
        putString (out, group.name);
        g.record = out.size();
        putRaw (out, group.record);
        g.zoneCount = out.size();
        ::putInt32 (out, group.zoneCount.value_or (int32_t (group.zones.size())));
        for (const auto& zone : group.zones)
        {
            ZoneOffsets z;
            z.path = out.size();
            putString (out, zone.path);
            // When the zone has no data, z.data equals z.record, because nothing is written
            // between them.
            z.data = out.size();
            if (zone.data)
                out.insert (out.end(), zone.data->begin(), zone.data->end());
            z.record = out.size();
            putRaw (out, zone.record);
            z.end = out.size();
            g.zones.push_back (z);
        }
        g.end = out.size();
        at.groups.push_back (std::move (g));
    }
    // at.end equals out.size(), the whole file's length.
    at.end = out.size();

    if (offsets != nullptr)
        *offsets = std::move (at);
    return out;
}

void InstrumentFileWriter::save (const std::string& path, Offsets* offsets) const
{
    saveBytes (path, bytes (offsets));
}

void InstrumentFileWriter::saveBytes (const std::string& path, const std::vector<uint8_t>& bytes)
{
    // If the open fails, the stream is already in a failed state and write does nothing, so the
    // check below also catches that case.
    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file.write (reinterpret_cast<const char*> (bytes.data()), std::streamsize (bytes.size()));
    if (!file)
        throw std::runtime_error ("cannot write " + path);
}

void InstrumentFileWriter::putInt32 (std::vector<uint8_t>& file, size_t offset, int32_t value)
{
    // Refuses any patch that would reach past the last byte, for example offset 10 in a 12-byte
    // file.
    if (offset + 4 > file.size())
        throw std::out_of_range ("patch past the end of the file");
    for (int i = 0; i < 4; ++i)
        file[offset + size_t (i)] = uint8_t (uint32_t (value) >> (8 * i));
}
