// WAV sample files behind a zone: one byte of engine settings, a zone record, the WAV file.

#include "FuzzFolder.h"
#include "MInstrument.h"
#include "ZoneExercise.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static FuzzFolder folder;
    static MemoryFile input (folder.file ("input.wav"));
    static MInstrument engine;
    if (size < 1)
        return 0;

    configureZoneLoading (engine, data[0]);

    const size_t recordBytes = std::min (size - 1, sizeof (MZoneSettings));
    const uint8_t* record = data + 1;
    const uint8_t* wave = record + recordBytes;
    const std::string& path = input.replace (wave, size_t (data + size - wave));

    exerciseZone (engine, std::make_unique<MZone> (engine, path, nullptr, 0), record, recordBytes);
    return 0;
}
