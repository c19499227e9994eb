#include "MGroup.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "FieldAccess.h"
#include "MInstrument.h"

namespace
{
const std::vector<MZone*> kNoZones;

size_t cellIndex (int note, int velocity)
{
    return size_t (note) * MGroup::kNumVelocities + size_t (velocity);
}

struct CellRange
{
    int keyLow, keyHigh, velocityLow, velocityHigh;

    uint64_t count() const
    {
        if (keyLow > keyHigh || velocityLow > velocityHigh)
            return 0;
        return uint64_t (keyHigh - keyLow + 1) * uint64_t (velocityHigh - velocityLow + 1);
    }
};

CellRange cellsOf (const MZone& zone)
{
    return {std::max (zone.settings.keyLow, 0), std::min (zone.settings.keyHigh, MGroup::kNumNotes - 1),
            std::max (zone.settings.velocityLow, 0),
            std::min (zone.settings.velocityHigh, MGroup::kNumVelocities - 1)};
}

// What one listing may cost: the pointer and the growth slack of its cell.
constexpr uint64_t kBytesPerListing = 2 * sizeof (MZone*);
} // namespace

MGroup::MGroup (std::string groupName, MInstrument* owner)
    : settings (newSettings()), name (std::move (groupName)), instrument (owner)
{
}

MGroup::~MGroup()
{
    clearZones();
}

MGroupSettings MGroup::newSettings()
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

bool MGroup::reserve (uint64_t bytes) noexcept
{
    if (instrument != nullptr && !instrument->sampleMemory.tryReserve (bytes))
        return false;
    mapReserved += bytes;
    return true;
}

bool MGroup::addZone (std::unique_ptr<MZone> zone)
{
    if (zone == nullptr)
        return false;

    // A short file can hold many small zones that each cover every cell, so the map's memory
    // counts against the instrument's budget like the sample data does.
    try
    {
        if (zoneMap == nullptr)
        {
            if (!reserve (sizeof (ZoneCells)))
                return false;
            zoneMap = std::make_unique<ZoneCells>();
        }
        if (!reserve (cellsOf (*zone).count() * kBytesPerListing))
            return false;
        zones.reserve (zones.size() + 1);
        addToMap (zone.get());
    }
    catch (const std::bad_alloc&)
    {
        removeFromMap (zone.get());
        return false;
    }

    zone->group = this;
    zone->updateCoefficients();
    zones.push_back (std::move (zone));
    return true;
}

void MGroup::addToMap (MZone* zone)
{
    // Appending to the covered cells keeps every cell in the order of `zones`, so the map
    // equals a full rebuild without scanning all 16,384 cells for every zone.
    const CellRange range = cellsOf (*zone);
    for (int note = range.keyLow; note <= range.keyHigh; ++note)
        for (int velocity = range.velocityLow; velocity <= range.velocityHigh; ++velocity)
            (*zoneMap)[cellIndex (note, velocity)].push_back (zone);
}

void MGroup::removeFromMap (const MZone* zone) noexcept
{
    if (zoneMap == nullptr)
        return;
    for (auto& cell : *zoneMap)
        if (!cell.empty() && cell.back() == zone)
            cell.pop_back();
}

void MGroup::buildZoneMap()
{
    if (zoneMap == nullptr)
        return;
    for (auto& cell : *zoneMap)
        cell.clear();
    // Capacity stays, so refilling the same listings cannot fail.
    for (auto& zone : zones)
        addToMap (zone.get());
}

void MGroup::clearZones()
{
    // In order, as the zones were added; each zone stops the instrument's voices first.
    for (auto& zone : zones)
        zone.reset();
    zones.clear();
    zoneMap.reset();
    if (instrument != nullptr)
        instrument->sampleMemory.release (mapReserved);
    mapReserved = 0;
}

const std::vector<MZone*>& MGroup::getCell (int note, int velocity) const noexcept
{
    if (zoneMap == nullptr || note < 0 || note >= kNumNotes || velocity < 0 || velocity >= kNumVelocities)
        return kNoZones;
    return (*zoneMap)[cellIndex (note, velocity)];
}

bool MGroup::inGroupRange (uint8_t note, uint8_t velocity) const noexcept
{
    // MIDI data bytes above 127 never index the map.
    if (note >= kNumNotes || velocity >= kNumVelocities)
        return false;
    const int32_t n = note;
    const int32_t v = velocity;
    return loadField (settings.keyLow) <= n && n <= loadField (settings.keyHigh) &&
           loadField (settings.velocityLow) <= v && v <= loadField (settings.velocityHigh);
}

MZone* MGroup::pickZone (uint8_t note, uint8_t velocity) noexcept
{
    if (!inGroupRange (note, velocity))
        return nullptr;

    const std::vector<MZone*>& cell = getCell (note, velocity);
    const auto count = int64_t (cell.size());
    if (count == 0)
        return nullptr;

    const int32_t articulation = loadField (settings.articulation);
    int64_t choice = 0;
    if (articulation < 2)
    {
        choice = (int64_t (lastPick) + 1) % count;
    }
    else
    {
        const int64_t draw = instrument != nullptr ? instrument->random.next() : 0;
        choice = draw % count;
        // Random Robin never repeats the last index; one zone has nothing else to offer.
        if (articulation == 2 && count > 1 && choice == lastPick)
            choice = (choice + 1) % count;
    }

    lastPick = int32_t (choice);
    return cell[size_t (choice)];
}

MZone* MGroup::nextStackZone (uint8_t note, uint8_t velocity) noexcept
{
    if (!inGroupRange (note, velocity))
    {
        stackIndex = 0;
        return nullptr;
    }

    const std::vector<MZone*>& cell = getCell (note, velocity);
    if (stackIndex >= 0 && size_t (stackIndex) < cell.size())
        return cell[size_t (stackIndex++)];

    stackIndex = 0;
    return nullptr;
}

void MGroup::update() noexcept
{
    updateCount.fetch_add (1, std::memory_order_relaxed);
    // Derivations never overlap and nobody waits: a caller that finds one running leaves a
    // request, which the runner takes up before it returns, so the newest record is derived
    // last and no zone keeps values of two records.
    if (updateRequests.fetch_add (1, std::memory_order_acq_rel) != 0)
        return;
    int32_t handled = 0;
    do
    {
        handled = updateRequests.load (std::memory_order_acquire);
        for (auto& zone : zones)
            zone->updateCoefficients();
    } while (updateRequests.fetch_sub (handled, std::memory_order_acq_rel) != handled);
}
