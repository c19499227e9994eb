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
            if (!reserve (kMapBytes))
                return false;
            zoneMap = std::make_unique<ZoneMap>();
        }
        if (!reserve (cellsOf (*zone).count() * kBytesPerListing))
            return false;
        zones.reserve (zones.size() + 1);
        addToMap (*zoneMap, zone.get());
    }
    catch (const std::bad_alloc&)
    {
        return false; // the map is as it was
    }

    zone->group = this;
    zone->updateCoefficients();
    zones.push_back (std::move (zone));
    return true;
}

void MGroup::addToMap (ZoneMap& map, MZone* zone)
{
    // The covered cells of each list get the zone appended: the list itself when it covers
    // no other cell, else a copy of it with the zone, which those cells move to. Everything
    // that can fail comes first, so the map changes only once nothing can. The work follows
    // the cells covered and the lists they name, never the count of all lists.
    const CellRange range = cellsOf (*zone);
    if (range.count() == 0)
        return;

    // The velocities of one note are adjacent cells: a row. Rows of one list, the common
    // case, are handled whole.
    const auto width = size_t (range.velocityHigh - range.velocityLow + 1);
    const auto row = [&] (int note) { return map.cellList.data() + cellIndex (note, range.velocityLow); };
    const auto ofOneList = [width] (const uint32_t* cells)
    { return std::memcmp (cells, cells + 1, (width - 1) * sizeof (uint32_t)) == 0; };

    const size_t listCount = map.lists.size();
    map.covered.resize (listCount, 0);
    map.target.resize (listCount, 0);
    std::vector<uint32_t> touched; // the lists of covered cells
    touched.reserve (size_t (std::min<uint64_t> (range.count(), listCount)));
    // `covered` is all zero between adds, also after one that failed.
    struct ClearCovered
    {
        ZoneMap& map;
        const std::vector<uint32_t>& lists;
        ~ClearCovered()
        {
            for (uint32_t list : lists)
                map.covered[list] = 0;
        }
    } clearCovered{map, touched};
    const auto cover = [&] (uint32_t list, size_t cells)
    {
        if (map.covered[list] == 0)
            touched.push_back (list);
        map.covered[list] += uint32_t (cells);
    };
    for (int note = range.keyLow; note <= range.keyHigh; ++note)
    {
        const uint32_t* cells = row (note);
        if (ofOneList (cells))
            cover (cells[0], width);
        else
            for (size_t i = 0; i < width; ++i)
                cover (cells[i], 1);
    }

    size_t split = 0;
    for (uint32_t list : touched)
        split += map.covered[list] != map.cellsOfList[list];

    std::vector<std::vector<MZone*>> copies;
    copies.reserve (split);
    for (uint32_t list : touched)
    {
        if (map.covered[list] == map.cellsOfList[list])
        {
            map.lists[list].reserve (map.lists[list].size() + 1);
            map.target[list] = list;
            continue;
        }
        copies.emplace_back();
        copies.back().reserve (map.lists[list].size() + 1);
        copies.back().assign (map.lists[list].begin(), map.lists[list].end());
        copies.back().push_back (zone);
        map.target[list] = uint32_t (listCount + copies.size() - 1);
    }
    // Room grows by halves of what is there, so adds never copy all lists each.
    const size_t needed = listCount + copies.size();
    if (map.lists.capacity() < needed)
    {
        const size_t room = std::min (std::max (needed, listCount + listCount / 2), kNumCells);
        map.lists.reserve (room);
        map.cellsOfList.reserve (room);
    }

    for (uint32_t list : touched)
        if (map.target[list] == list)
            map.lists[list].push_back (zone);
    for (auto& copy : copies)
    {
        map.lists.push_back (std::move (copy));
        map.cellsOfList.push_back (0);
    }
    for (int note = range.keyLow; note <= range.keyHigh; ++note)
    {
        uint32_t* cells = row (note);
        if (ofOneList (cells))
        {
            // A list appended in place keeps its cells.
            const uint32_t list = cells[0];
            const uint32_t moved = map.target[list];
            if (moved != list)
            {
                std::fill_n (cells, width, moved);
                map.cellsOfList[list] -= uint32_t (width);
                map.cellsOfList[moved] += uint32_t (width);
            }
            continue;
        }
        for (size_t i = 0; i < width; ++i)
        {
            const uint32_t list = cells[i];
            const uint32_t moved = map.target[list];
            --map.cellsOfList[list];
            ++map.cellsOfList[moved];
            cells[i] = moved;
        }
    }
}

void MGroup::buildZoneMap()
{
    if (zoneMap == nullptr)
        return;
    auto rebuilt = std::make_unique<ZoneMap>();
    for (auto& zone : zones)
        addToMap (*rebuilt, zone.get());
    zoneMap = std::move (rebuilt);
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
    return zoneMap->lists[zoneMap->cellList[cellIndex (note, velocity)]];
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
