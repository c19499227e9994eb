#include "MGroup.h"

#include <algorithm>
#include <cstring>

#include "FieldAccess.h"
#include "MInstrument.h"

namespace
{
const std::vector<MZone*> kNoZones;

size_t cellIndex (int note, int velocity)
{
    return size_t (note) * MGroup::kNumVelocities + size_t (velocity);
}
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

bool MGroup::addZone (std::unique_ptr<MZone> zone)
{
    if (zone == nullptr)
        return false;

    // Reserved first, so a failing allocation leaves the zone list as it was.
    zones.reserve (zones.size() + 1);
    zone->group = this;
    zone->updateCoefficients();
    addToMap (zone.get());
    zones.push_back (std::move (zone));
    return true;
}

void MGroup::addToMap (MZone* zone)
{
    // Appending to the covered cells keeps every cell in the order of `zones`, so the map
    // equals a full rebuild without scanning all 16,384 cells for every zone.
    const int keyLow = std::max (zone->settings.keyLow, 0);
    const int keyHigh = std::min (zone->settings.keyHigh, kNumNotes - 1);
    const int velocityLow = std::max (zone->settings.velocityLow, 0);
    const int velocityHigh = std::min (zone->settings.velocityHigh, kNumVelocities - 1);

    for (int note = keyLow; note <= keyHigh; ++note)
        for (int velocity = velocityLow; velocity <= velocityHigh; ++velocity)
            zoneMap[cellIndex (note, velocity)].push_back (zone);
}

void MGroup::buildZoneMap()
{
    for (auto& cell : zoneMap)
        cell.clear();
    for (auto& zone : zones)
        addToMap (zone.get());
}

void MGroup::clearZones()
{
    // In order, as the zones were added; each zone stops the instrument's voices first.
    for (auto& zone : zones)
        zone.reset();
    zones.clear();
    for (auto& cell : zoneMap)
    {
        cell.clear();
        cell.shrink_to_fit();
    }
}

const std::vector<MZone*>& MGroup::getCell (int note, int velocity) const noexcept
{
    if (note < 0 || note >= kNumNotes || velocity < 0 || velocity >= kNumVelocities)
        return kNoZones;
    return zoneMap[cellIndex (note, velocity)];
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

    const std::vector<MZone*>& cell = zoneMap[cellIndex (note, velocity)];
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

    const std::vector<MZone*>& cell = zoneMap[cellIndex (note, velocity)];
    if (stackIndex >= 0 && size_t (stackIndex) < cell.size())
        return cell[size_t (stackIndex++)];

    stackIndex = 0;
    return nullptr;
}

void MGroup::update() noexcept
{
    for (auto& zone : zones)
        zone->updateCoefficients();
}
