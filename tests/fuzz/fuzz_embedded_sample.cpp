// Sample data embedded in an instrument file behind a zone: one byte of engine settings, a
// 16-bit offset of the sample header, a zone record, then the file's bytes.

#include "FuzzFolder.h"
#include "MInstrument.h"
#include "ScopedFile.h"
#include "ZoneExercise.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static FuzzFolder folder;
    static MemoryFile input (folder.file ("input.hlx"));
    static MInstrument engine;
    if (size < 3)
        return 0;

    configureZoneLoading (engine, data[0]);
    const int64_t offset = data[1] | data[2] << 8;

    const size_t recordBytes = std::min (size - 3, sizeof (MZoneSettings));
    const uint8_t* record = data + 3;
    const uint8_t* file = record + recordBytes;
    const std::string& path = input.replace (file, size_t (data + size - file));

    ScopedFile stream (std::fopen (path.c_str(), "rb"));
    if (stream == nullptr)
        return 0;

    auto zone = std::make_unique<MZone> (engine, std::string(), stream.get(), offset);
    if (zone->loaded)
    {
        static ScopedFile sink (std::fopen ("/dev/null", "wb"));
        zone->soundFile->writeRaw (sink.get(), (data[0] & 0x10) != 0 ? 4 : 2);
    }
    exerciseZone (engine, std::move (zone), record, recordBytes);
    return 0;
}
