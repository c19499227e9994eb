#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MGroupSettings.h"
#include "MZone.h"

class MInstrument;

// A set of zones that answer notes together under one group record. A map with one list of
// zones per (note, velocity) lets the audio thread find a note's zones with one lookup;
// cells of the same zones share one list, so a zone over many cells costs a few lists, not
// one allocation per cell.
//
// Threads: zones are added and the group is destroyed only while audio processing is
// suspended (a load); afterwards `zones` and the map do not change. pickZone and
// nextStackZone run on the audio thread, the only writer of lastPick and stackIndex.
class MGroup
{
public:
    static constexpr int kNumNotes = 128;
    static constexpr int kNumVelocities = 128;

    // `owner` supplies the sample rate and the random generator; MInstrument::addGroup sets it.
    explicit MGroup (std::string groupName, MInstrument* owner = nullptr);
    // Suspended: deletes the zones in order (each stops the instrument's voices first).
    ~MGroup();

    MGroup (const MGroup&) = delete;
    MGroup& operator= (const MGroup&) = delete;

    // The record of a group made by MInstrument::addGroup: all zero but an open key and
    // velocity range, controller 1 and envelope scales of 1.
    static MGroupSettings newSettings();

    // Suspended. Takes the zone, links it to this group, derives its coefficients and lists it
    // in every cell its key and velocity range covers (limited to 0 .. 127). False, with
    // nothing changed, for none. False also, dropping the zone, when the instrument's memory
    // budget cannot hold its cells: the caller then stops the load.
    bool addZone (std::unique_ptr<MZone> zone);

    // Suspended: rebuilds the map from `zones`; the same map the adds built. Throws
    // std::bad_alloc, leaving the map as it was.
    void buildZoneMap();

    // Suspended: deletes every zone and empties the map.
    void clearZones();

    // Audio thread. One zone of the cell by the record's articulation: Round Robin (below 2)
    // the index after lastPick; Random Robin (2) a random index other than lastPick, or the
    // only zone of a one-zone cell; Total Random (3 and above) any random index. None outside
    // the group's key and velocity range, above 127, or for an empty cell.
    MZone* pickZone (uint8_t note, uint8_t velocity) noexcept;

    // Audio thread, the Stack articulation: the zones of the cell one per call in cell order,
    // then none (which starts the next walk at the first zone again).
    MZone* nextStackZone (uint8_t note, uint8_t velocity) noexcept;

    // Any thread that changed the record or the sample rate: re-derives the zones' working
    // values. The audio thread reads them meanwhile; each is one relaxed store. Calls from
    // several threads never overlap: one that finds another running leaves the work to it.
    void update() noexcept;
    // Calls of update so far (one relaxed increment each), so that tests can tell which
    // operations derived the zones.
    uint32_t getUpdateCount() const noexcept { return updateCount.load (std::memory_order_relaxed); }

    // The zones of cell (note, velocity) in the order added; empty outside 0 .. 127.
    const std::vector<MZone*>& getCell (int note, int velocity) const noexcept;

    static constexpr size_t kNumCells = size_t (kNumNotes) * kNumVelocities;

    // Each cell names its list; every list is named by at least one cell, so there are at
    // most kNumCells lists. A list holds its zones in the order they were added.
    struct ZoneMap
    {
        std::array<uint32_t, kNumCells> cellList{};
        std::vector<std::vector<MZone*>> lists{std::vector<MZone*>()};
        std::vector<uint32_t> cellsOfList{uint32_t (kNumCells)};
        // Scratch of an add, per list: its covered cells (0 between adds), where they go.
        std::vector<uint32_t> covered, target;
    };
    // What the map may take besides the zone listings: the cells, and every list's header,
    // count and scratch.
    static constexpr uint64_t kMapBytes =
        sizeof (ZoneMap) + kNumCells * (sizeof (std::vector<MZone*>) + 3 * sizeof (uint32_t));

    MGroupSettings settings;
    std::string name;
    std::vector<std::unique_ptr<MZone>> zones;
    int32_t lastPick = 0;
    int32_t stackIndex = 0;
    // Note-major: the 128 velocity cells of note 0 come first. Made with the first zone, so a
    // group without zones costs nothing.
    std::unique_ptr<ZoneMap> zoneMap;
    MInstrument* instrument = nullptr;

private:
    static void addToMap (ZoneMap& map, MZone* zone);
    bool inGroupRange (uint8_t note, uint8_t velocity) const noexcept;
    bool reserve (uint64_t bytes) noexcept;

    uint64_t mapReserved = 0; // bytes held in the instrument's memory budget
    std::atomic<int32_t> updateRequests{0};
    std::atomic<uint32_t> updateCount{0};
};
