#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MGroupSettings.h"
#include "MInstrumentSettings.h"
#include "MZoneSettings.h"

// Builds instrument files byte by byte for tests, well formed or deliberately not. Every
// field is a public member written as it is: counts and sizes default to what follows them
// but can be given any value, and bytes() reports where each field landed, so a test can
// cut or patch the file at any field. Test code only.
class InstrumentFileWriter
{
public:
    struct Zone
    {
        std::string path;
        // Written right after the path when set (a file with embedded samples): the
        // header and frames exactly as MSoundFile::writeRaw lays them out.
        std::optional<std::vector<uint8_t>> data;
        MZoneSettings record = defaultZoneRecord();
    };

    struct Group
    {
        std::string name;
        MGroupSettings record = defaultGroupRecord();
        std::optional<int32_t> zoneCount; // the number of zones when not given
        std::vector<Zone> zones;
    };

    // Where each field starts, and the first byte after it ends.
    struct ZoneOffsets
    {
        size_t path = 0, data = 0, record = 0, end = 0;
    };
    struct GroupOffsets
    {
        size_t name = 0, record = 0, zoneCount = 0, end = 0;
        std::vector<ZoneOffsets> zones;
    };
    struct Offsets
    {
        size_t magic = 0, version = 0, embeddedFlag = 0, name = 0, author = 0, settings = 0, extraString = 0,
               imageSize = 0, image = 0, layout = 0, stringCount = 0, groupCount = 0, end = 0;
        std::vector<size_t> strings;
        std::vector<GroupOffsets> groups;
    };

    // A new engine's settings record; pool values small enough for quick tests
    // (no streaming, 16-bit samples, 4 voices).
    static MInstrumentSettings defaultSettings();
    // The record MInstrument::addGroup gives a new group.
    static MGroupSettings defaultGroupRecord();
    // A zone answering every note and velocity, no loop, points 0 .. 0.
    static MZoneSettings defaultZoneRecord();

    // A zone of `frames` embedded silent mono frames, played from start to end.
    static Zone silentEmbeddedZone (int32_t frames);
    // An instrument `name` of embedded data: one active group of one silent zone.
    static InstrumentFileWriter silentInstrument (const std::string& name);

    // An embedded sample block: the 24-byte header, then the interleaved values.
    static std::vector<uint8_t> embeddedBlock16 (int32_t channels, const std::vector<int16_t>& values,
                                                 int32_t sampleRate = 44'100);
    static std::vector<uint8_t> embeddedBlockFloat (int32_t channels, const std::vector<float>& values,
                                                    int32_t sampleRate = 44'100);
    // Any header values with the given data bytes after it.
    static std::vector<uint8_t> embeddedBlock (int32_t bytesPerSample, int32_t sampleRate, int32_t channels,
                                               int64_t frames, const std::vector<uint8_t>& data);

    // Makes the first group's first zone read `frames` frames of the sample file at `path`
    // instead of embedded ones, in a file that embeds none.
    void readFirstZoneFrom (const std::string& path, int32_t frames = 64);

    // The whole file; offsets, when given, receives each field's position.
    std::vector<uint8_t> bytes (Offsets* offsets = nullptr) const;
    // Writes bytes() to a file; throws std::runtime_error when it cannot.
    void save (const std::string& path, Offsets* offsets = nullptr) const;
    static void saveBytes (const std::string& path, const std::vector<uint8_t>& bytes);

    // Little-endian patching of a built file.
    static void putInt32 (std::vector<uint8_t>& file, size_t offset, int32_t value);

    std::array<char, 4> magic{'H', 'L', 'X', ' '};
    int32_t version = 200;
    uint8_t embeddedFlag = 0;
    std::string name = "Test Instrument";
    std::string author = "Test Author";
    MInstrumentSettings settings = defaultSettings();
    std::string extraString;
    std::optional<int32_t> imageSize; // the image's length when not given
    std::vector<uint8_t> image;
    std::string layout;
    std::optional<int32_t> stringCount; // the number of strings when not given
    std::vector<std::string> strings;
    std::optional<int32_t> groupCount; // the number of groups when not given
    std::vector<Group> groups;
};
