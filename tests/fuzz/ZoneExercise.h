#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "MGroup.h"
#include "MInstrument.h"
#include "MZone.h"

// The engine settings a zone loads with, from one input byte. Bit 0: disk streaming; bit 1:
// 16-bit samples; bits 2-3: the stream buffer's size. A small budget keeps runs quick.
inline void configureZoneLoading (MInstrument& engine, uint8_t flags)
{
    engine.settings.diskStreaming = flags & 1;
    engine.settings.use16BitSamples = (flags >> 1) & 1;
    engine.settings.streamBufferFrames = 1'024 << ((flags >> 2) & 3);
    engine.sampleMemory.setLimit (64u << 20);
}

// What the file reader, the voices and the loader thread do with a zone after its sample
// opened: replace its record (as much of it as the input holds), keep the points in range,
// read heads and refills through the loop, fetch frames and hand the zone to a group.
inline void exerciseZone (MInstrument& engine, std::unique_ptr<MZone> zone, const uint8_t* record,
                          size_t recordBytes)
{
    if (zone == nullptr || !zone->loaded)
        return;

    std::memcpy (&zone->settings, record, std::min (recordBytes, sizeof (zone->settings)));
    if (!zone->clampPoints())
        return;

    const auto frames = uint64_t (zone->bufferFrames);
    std::vector<int16_t> int16Buffer (frames * 2);
    std::vector<float> floatBuffer (frames * 2);
    uint64_t position = zone->getHeadNextFrame();
    for (int refill = 0; refill < 3; ++refill)
        position = zone->readLooped (position, int16Buffer.data(), frames);
    zone->readLooped (zone->settings.start, floatBuffer.data(), frames);
    zone->readLooped (zone->settings.loopStart, floatBuffer.data(), frames / 3 + 1);

    const auto held = int64_t (zone->getPreloadFrames());
    for (int64_t index : {int64_t (0), int64_t (1), held - 1, held, held + 100, int64_t (-5), INT64_MAX})
    {
        float left = 0.0f, right = 0.0f;
        zone->getFrame (index, left, right);
    }

    MGroup group ("fuzz", &engine);
    group.addZone (std::move (zone));
    group.update();
    for (int note : {0, 60, 127})
        group.pickZone (uint8_t (note), 100);
}
