#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MSamplePathResolver.h"

class MGroup;
class MInstrument;
class MZone;

// Reads instrument files (*.hlx): the header peek for instrument lists and the full load
// into an engine. All integers are little-endian; strings end with a zero byte and have a
// maximum size counted with it.
//
//   "HLX " | int32 version (>= 200) | uint8 embedded flag | name | author
//   | MInstrumentSettings | extra string | int32 image size | image | layout | int32 count
//   | strings | int32 group count | groups
//   group: name | MGroupSettings | int32 zone count | zones
//   zone:  path | [embedded block] | MZoneSettings
//
// In a file with embedded samples an embedded block (MEmbeddedSampleHeader and its frames)
// follows a zone's path when the path is empty or has not occurred before; a repeated path
// reads the block stored after its first occurrence.
//
// Files are untrusted. Every count is limited to what the rest of the file can hold, no size
// read from the file is allocated before the bytes are known to be there, and a file that
// ends early loads what is complete: a record cut short keeps, past its last byte, the values
// a new record has.
class MInstrumentFileReader
{
public:
    // Pool thread, only while audio processing is suspended. Refuses a file that cannot be
    // opened or whose magic or version is wrong without touching the engine. Otherwise it
    // replaces the instrument with the file's; false when the delegate stopped the load or
    // memory ran out, leaving the groups and zones read so far.
    static bool loadFile (MInstrument& engine, const std::string& utf8Path);

    // Message thread: the name (or the author) and the panel colour of an instrument file;
    // 0 with `text` untouched when the file cannot be opened or is not an instrument file.
    static uint32_t readHeader (const std::string& utf8Path, std::string& text, bool wantAuthor);

    // Any thread: whether loadFile gets past the checks it makes before it touches the engine
    // (a regular file that opens, the magic, a version it reads). A file that passes may still
    // fail later.
    static bool hasLoadableHeader (const std::string& utf8Path);

    static constexpr uint64_t kMaxStringBytes = 1'024;
    static constexpr uint64_t kMaxLayoutBytes = 52'428'800;
    static constexpr int32_t kMinVersion = 200;
    // The fewest bytes an entry of each counted list takes, for bounding counts.
    static constexpr uint64_t kMinStringBytes = 1;
    static constexpr uint64_t kMinGroupBytes = 1 + 580 + 4;
    static constexpr uint64_t kMinZoneBytes = 1 + 608;
    // Failed locate requests after which a load asks no more.
    static constexpr int32_t kMaxFailedLocates = 3;
    static constexpr size_t kLocateAnswerBytes = 512;

    ~MInstrumentFileReader();
    MInstrumentFileReader (const MInstrumentFileReader&) = delete;
    MInstrumentFileReader& operator= (const MInstrumentFileReader&) = delete;

private:
    MInstrumentFileReader (std::FILE* stream, std::string instrumentPath);

    enum class Outcome
    {
        goOn,
        stopped
    };

    struct EmbeddedEntry
    {
        uint64_t headerPosition = 0;
        bool usable = false; // the header fits the file and the file's sample size
    };

    bool hasMagicAndVersion();
    bool readInstrument (MInstrument& engine);
    Outcome readGroup (MInstrument& engine, int32_t groupIndex, int32_t groupCount);
    Outcome readZone (MInstrument& engine, MGroup& group, int32_t zoneIndex, int32_t zoneCount,
                      int32_t groupIndex, int32_t groupCount);
    std::unique_ptr<MZone> createEmbeddedZone (MInstrument& engine, const std::string& key);
    std::unique_ptr<MZone> createZoneFromDisk (MInstrument& engine, const std::string& path,
                                               bool tryOtherCase);
    Outcome addZone (MGroup& group, std::unique_ptr<MZone> zone);
    Outcome locateMissingSample (MInstrument& engine, MGroup& group, const std::string& key,
                                 const std::string& resolvedPath);

    // The byte cursor over the file.
    uint64_t readBytes (void* destination, uint64_t bytes);
    bool readInt32 (int32_t& value);
    int32_t readCount (uint64_t minBytesPerEntry);
    std::string readCString (uint64_t limit);
    void skip (uint64_t bytes);
    // Everything from the cursor on counts as missing, buffered bytes included.
    void endHere();
    uint64_t remaining() const { return fileSize - position; }
    // Bytes buffered from the cursor on, refilling the buffer when none are; 0 at the end.
    uint64_t bufferedAhead();

    std::FILE* stream;
    int descriptor;
    std::string instrumentPath;
    uint64_t fileSize = 0;
    uint64_t position = 0;
    std::vector<uint8_t> buffer;
    uint64_t bufferStart = 0;
    uint64_t bufferFill = 0;

    bool embedded = false;
    uint64_t embeddedSampleBytes = 2; // one value of embedded data: 2 (16-bit) or 4 (float)
    std::map<std::string, EmbeddedEntry> embeddedEntries;
    int32_t failedLocates = 0;
    int32_t embeddedZonesAdded = 0;
    MSamplePathResolver resolver;
};
