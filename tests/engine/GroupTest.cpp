/*
 * Tests that a group's zone map gives, for each note and velocity cell from 0 to 127, exactly the
 * zones whose inclusive ranges hold it, in the order they were added. They also test that the
 * stack walk and the articulations pick zones from those cells. The fixture builds one group in an
 * MInstrument with a fixed random seed and adds zones that carry no sample. expectedCell
 * recomputes a cell by brute force, so getCell can be compared against it after every add. Further
 * tests cover the shared pick counter lastPick, the reset of stackIndex, and map memory charged to
 * sampleMemory.
 */
#include "MGroup.h"
#include "MInstrument.h"
#include "MZone.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <vector>

namespace
{
// Inclusive key and velocity bounds copied into a zone's settings; they may be inverted or lie
// outside 0..127 to probe how the map clips them.
struct Range
{
    int32_t keyLow, keyHigh, velocityLow, velocityHigh;
};

// Groups whose zones have no sample: the map and the articulations look only at records.
class GroupTest : public ::testing::Test
{
protected:
    // A fixed seed makes the random articulations give the same picks on every run.
    GroupTest() { engine.random.seed (12345); }

    MGroup& newGroup()
    {
        // Clearing first means each test works on a single fresh group named Test.
        engine.clear();
        return *engine.addGroup ("Test");
    }

    MZone* addZone (MGroup& group, Range range)
    {
        // An empty path together with the null and zero arguments gives a zone with no sample;
        // only its settings matter to the map.
        auto zone = std::make_unique<MZone> (engine, std::string(), nullptr, 0);
        zone->settings.keyLow = range.keyLow;
        zone->settings.keyHigh = range.keyHigh;
        zone->settings.velocityLow = range.velocityLow;
        zone->settings.velocityHigh = range.velocityHigh;
        // The pointer is taken before the move, because afterwards the group owns the zone and the
        // unique_ptr is empty.
        MZone* raw = zone.get();
        // If the group refuses the zone the test fails here, but the pointer is still returned to
        // the caller.
        EXPECT_TRUE (group.addZone (std::move (zone)));
        return raw;
    }

    // Gives -1 when the zone is absent, so callers use it both as a membership test and to turn a
    // picked zone into its index within the cell.
    static int indexIn (const std::vector<MZone*>& cell, const MZone* zone)
    {
        for (size_t i = 0; i < cell.size(); ++i)
            if (cell[i] == zone)
                return int (i);
        return -1;
    }

    // Owns the groups, the voices, the random generator and the sample memory budget used below.
    MInstrument engine;
};

// The invariant, cell by cell: the zones whose inclusive signed ranges hold (n, v), in order.
std::vector<MZone*> expectedCell (const MGroup& group, int n, int v)
{
    std::vector<MZone*> cell;
    // Walking group.zones in insertion order gives the expected list that order; an inverted range
    // such as keys 64 to 60 matches no n and so lands in no cell.
    for (const auto& zone : group.zones)
    {
        const MZoneSettings& s = zone->settings;
        if (s.keyLow <= n && n <= s.keyHigh && s.velocityLow <= v && v <= s.velocityHigh)
            cell.push_back (zone.get());
    }
    return cell;
}

void expectMapHoldsInvariant (const MGroup& group)
{
    // All 128 by 128 cells are checked, but only the first mismatch is reported, so a broken map
    // yields one failure instead of thousands.
    for (int n = 0; n < 128; ++n)
        for (int v = 0; v < 128; ++v)
            if (group.getCell (n, v) != expectedCell (group, n, v))
            {
                ADD_FAILURE() << "cell (" << n << ", " << v << ") after " << group.zones.size() << " zones";
                return;
            }
}
} // namespace

TEST_F (GroupTest, MapAfterEveryAddEqualsTheInvariantAndAFullRebuild)
{
    MGroup& group = newGroup();
    // The last range spans the whole int32 range on both axes, so the map's handling of the bounds
    // must not overflow.
    const std::vector<Range> ranges{
        {60, 64, 0, 63},    // plain
        {64, 60, 0, 127},   // inverted keys: nowhere
        {0, 127, 100, 20},  // inverted velocities: nowhere
        {-50, 2, 120, 900}, // below and above the map
        {126, 900, -3, 0},  // above the map
        {62, 70, 10, 80},   // overlaps the first
        {60, 64, 0, 63},    // equal to the first: listed after it
        {128, 200, 0, 127}, // entirely above
        {-10, -1, 0, 127},  // entirely below
        {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX},
    };
    for (const Range& range : ranges)
    {
        addZone (group, range);
        expectMapHoldsInvariant (group);
    }

    // Snapshot of the incrementally built map in note-major order, for comparison with a full
    // rebuild.
    std::vector<std::vector<MZone*>> added;
    for (int n = 0; n < 128; ++n)
        for (int v = 0; v < 128; ++v)
            added.push_back (group.getCell (n, v));
    // Equality after the rebuild shows that the incremental adds and buildZoneMap agree on every
    // cell.
    group.buildZoneMap();
    size_t i = 0;
    for (int n = 0; n < 128; ++n)
        for (int v = 0; v < 128; ++v)
            EXPECT_EQ (group.getCell (n, v), added[i++]) << n << ", " << v;
}

// Cells of the same zones share one list: many overlapping zones still give every cell its
// own zones in order, and every list is named by a cell.
TEST_F (GroupTest, MapOfManyOverlappingZonesEqualsTheInvariant)
{
    MGroup& group = newGroup();
    uint32_t seed = 12'345;
    const auto next = [&seed] (int span)
    {
        // A fixed linear congruential step keeps the ranges the same on every run; the shift drops
        // the low bits, whose cycles are short.
        seed = seed * 1'664'525u + 1'013'904'223u;
        return int ((seed >> 8) % uint32_t (span));
    };
    for (int z = 0; z < 60; ++z)
    {
        const int key = next (128), velocity = next (128);
        // key + next (70) can reach 127 + 69 = 196 and velocity + next (90) can reach 127 + 89 =
        // 216, so many ranges run past the top of the map.
        addZone (group, {key, key + next (70), velocity, velocity + next (90)});
        // Every third step also adds a full-range zone, so many cells hold many zones.
        if (z % 3 == 0)
            addZone (group, {0, 127, 0, 127});
        expectMapHoldsInvariant (group);
    }

    const MGroup::ZoneMap& map = *group.zoneMap;
    // lists and cellsOfList run in parallel: one entry per distinct list, with the number of cells
    // that name it.
    ASSERT_EQ (map.lists.size(), map.cellsOfList.size());
    uint64_t cells = 0;
    for (uint32_t count : map.cellsOfList)
    {
        EXPECT_GT (count, 0u);
        cells += count;
    }
    // Every count is positive and the counts add up to kNumCells, so each cell names exactly one
    // list and no list goes unused.
    EXPECT_EQ (cells, MGroup::kNumCells);
}

TEST_F (GroupTest, MapCellsOfSingleZones)
{
    MGroup& group = newGroup();
    MZone* zone = addZone (group, {60, 64, 0, 63});
    MZone* above = addZone (group, {120, 900, 0, 127});
    for (int n = 0; n < 128; ++n)
        for (int v = 0; v < 128; ++v)
        {
            // v starts at 0, so the lower velocity bound of 0 needs no check.
            const bool inFirst = n >= 60 && n <= 64 && v <= 63;
            EXPECT_EQ (indexIn (group.getCell (n, v), zone) >= 0, inFirst) << n << ", " << v;
            // The range 120 to 900 is clipped to notes 120 to 127 at every velocity.
            EXPECT_EQ (indexIn (group.getCell (n, v), above) >= 0, n >= 120) << n << ", " << v;
        }
    // Coordinates outside 0..127 give an empty cell.
    EXPECT_TRUE (group.getCell (128, 0).empty());
    EXPECT_TRUE (group.getCell (0, -1).empty());
}

TEST_F (GroupTest, OverlappingZonesKeepTheOrderAdded)
{
    MGroup& group = newGroup();
    MZone* first = addZone (group, {50, 70, 0, 127});
    MZone* second = addZone (group, {60, 80, 0, 127});
    MZone* third = addZone (group, {0, 127, 64, 64});
    // At note 65 and velocity 64 all three ranges overlap; the list follows the order in which the
    // zones were added, not the order of their ranges.
    EXPECT_EQ (group.getCell (65, 64), (std::vector<MZone*>{first, second, third}));
    EXPECT_EQ (group.getCell (75, 10), (std::vector<MZone*>{second}));
    // Adding a zone sets its group pointer.
    EXPECT_EQ (first->group, &group);
}

TEST_F (GroupTest, AddingNoZoneChangesNothing)
{
    MGroup& group = newGroup();
    MZone* zone = addZone (group, {0, 127, 0, 127});
    // A null zone is refused, and both zones and the map stay as they were.
    EXPECT_FALSE (group.addZone (nullptr));
    EXPECT_EQ (group.zones.size(), 1u);
    EXPECT_EQ (group.getCell (10, 10), (std::vector<MZone*>{zone}));
}

TEST_F (GroupTest, StackWalksTheCellThenStartsAgain)
{
    MGroup& group = newGroup();
    std::array<MZone*, 3> zones{};
    for (auto& zone : zones)
        zone = addZone (group, {60, 60, 0, 127});

    // Running the walk twice shows that it returns to the first zone after a nullptr.
    for (int walk = 0; walk < 2; ++walk)
    {
        for (MZone* zone : zones)
            EXPECT_EQ (group.nextStackZone (60, 100), zone);
        // Past the cell's last zone the walk gives nullptr once and stackIndex goes back to 0.
        EXPECT_EQ (group.nextStackZone (60, 100), nullptr);
        EXPECT_EQ (group.stackIndex, 0);
    }

    // Outside the group's range, an empty cell or beyond MIDI: none, and the walk restarts.
    group.settings.keyHigh = 100;
    // Each case first moves the walk one step into note 60, then checks that a miss also resets
    // stackIndex: 101 is above the new keyHigh, 61 has no zones, note 200 and velocity 128 are
    // beyond MIDI.
    for (const auto& [note, velocity] :
         std::vector<std::pair<uint8_t, uint8_t>>{{101, 100}, {61, 100}, {200, 0}, {60, 128}})
    {
        EXPECT_EQ (group.nextStackZone (60, 100), zones[0]);
        EXPECT_EQ (group.nextStackZone (note, velocity), nullptr);
        EXPECT_EQ (group.stackIndex, 0);
    }
}

TEST_F (GroupTest, RoundRobinSharesOneCounterAcrossCells)
{
    MGroup& group = newGroup();
    group.settings.articulation = 1;
    std::array<MZone*, 3> three{};
    for (auto& zone : three)
        zone = addZone (group, {60, 60, 0, 127});
    std::array<MZone*, 2> two{};
    for (auto& zone : two)
        zone = addZone (group, {62, 62, 0, 127});

    struct Step
    {
        uint8_t note;
        MZone* expected;
    };
    // A new group starts with lastPick 0, so the first pick at note 60 is (0 + 1) mod 3 = 1. Every
    // pick stores its index in lastPick, whichever cell it came from, so after the pick at 62
    // gives 0, note 60 continues with (0 + 1) mod 3 = 1.
    const std::vector<Step> steps{
        {60, three[1]}, {60, three[2]}, {60, three[0]}, {60, three[1]}, {62, two[0]}, // (1 + 1) mod 2
        {60, three[1]},                // continues from lastPick 0
        {62, two[0]},                  // (1 + 1) mod 2
        {62, two[1]},   {61, nullptr}, // an empty cell leaves lastPick alone
        {60, three[2]},
    };
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ (group.pickZone (steps[i].note, 64), steps[i].expected) << "step " << i;

    // Negative articulations count as Round Robin.
    group.settings.articulation = -7;
    // lastPick is 2 after the last step, so the pick is (2 + 1) mod 3 = 0.
    EXPECT_EQ (group.pickZone (60, 64), three[0]);
}

TEST_F (GroupTest, PickingOutsideTheRangeGivesNone)
{
    MGroup& group = newGroup();
    addZone (group, {0, 127, 0, 127});
    group.settings.keyLow = 10;
    group.settings.keyHigh = 900; // a file's range past MIDI
    group.settings.velocityLow = 5;
    // For every articulation from 0 to 3, a note or velocity outside the group's own range gives
    // none, even though the zone covers all of 0..127; (127, 127) lies inside the range.
    for (int articulation = 0; articulation <= 3; ++articulation)
    {
        group.settings.articulation = articulation;
        EXPECT_EQ (group.pickZone (9, 64), nullptr);
        EXPECT_EQ (group.pickZone (128, 64), nullptr);
        EXPECT_EQ (group.pickZone (255, 64), nullptr);
        EXPECT_EQ (group.pickZone (60, 4), nullptr);
        EXPECT_EQ (group.pickZone (60, 200), nullptr);
        EXPECT_NE (group.pickZone (127, 127), nullptr);
    }
}

TEST_F (GroupTest, RandomRobinNeverRepeatsAnIndex)
{
    MGroup& group = newGroup();
    group.settings.articulation = 2;
    for (int i = 0; i < 3; ++i)
        addZone (group, {60, 60, 0, 127});
    for (int i = 0; i < 2; ++i)
        addZone (group, {62, 62, 0, 127});

    // lastPick is shared by all cells, so even when the note switches between 60 and 62 the new
    // index must differ from the previous one.
    int previous = group.lastPick;
    std::set<int> seenInThree;
    for (int i = 0; i < 10'000; ++i)
    {
        // Every seventh draw goes to the two-zone cell at 62 and the rest to the three-zone cell
        // at 60.
        const uint8_t note = (i % 7 == 3) ? 62 : 60;
        MZone* zone = group.pickZone (note, 64);
        const int index = indexIn (group.getCell (note, 64), zone);
        ASSERT_GE (index, 0);
        ASSERT_NE (index, previous) << "note " << i;
        ASSERT_EQ (group.lastPick, index);
        if (note == 60)
            seenInThree.insert (index);
        previous = index;
    }
    // All three indices must appear at note 60, so excluding the last pick does not lock the picks
    // onto one alternative.
    EXPECT_EQ (seenInThree.size(), 3u);
}

TEST_F (GroupTest, RandomRobinOneZoneCellAlwaysPlaysItsZone)
{
    MGroup& group = newGroup();
    group.settings.articulation = 2;
    MZone* only = addZone (group, {40, 40, 0, 127});
    for (int i = 0; i < 2; ++i)
        addZone (group, {41, 41, 0, 127});

    // A one-zone cell has no other index to move to, so it still plays index 0 even when lastPick
    // is already 0.
    ASSERT_EQ (group.lastPick, 0);
    EXPECT_EQ (group.pickZone (40, 64), only); // a new group
    EXPECT_EQ (group.pickZone (40, 64), only); // and again, lastPick now 0
    // Note 41 has two zones, so this pick leaves lastPick at 0 or 1; either way note 40 returns
    // its only zone.
    group.pickZone (41, 64);
    EXPECT_EQ (group.pickZone (40, 64), only);
}

TEST_F (GroupTest, TotalRandomRepeatsAndFollowsTheSeed)
{
    MGroup& group = newGroup();
    group.settings.articulation = 3;
    for (int i = 0; i < 3; ++i)
        addZone (group, {60, 60, 0, 127});

    // indexIn turns a null or foreign pick into -1, which the loop below rejects.
    const auto draw = [&]
    {
        std::vector<int> picks;
        for (int i = 0; i < 10'000; ++i)
            picks.push_back (indexIn (group.getCell (60, 64), group.pickZone (60, 64)));
        return picks;
    };

    engine.random.seed (99);
    const std::vector<int> picks = draw();
    int repeats = 0;
    std::array<int, 3> counts{};
    for (size_t i = 0; i < picks.size(); ++i)
    {
        ASSERT_GE (picks[i], 0);
        ++counts[size_t (picks[i])];
        // With three zones about 3,333 draws in 10,000 are expected to repeat, so more than 2,500
        // shows that repeats are not excluded.
        repeats += i > 0 && picks[i] == picks[i - 1];
    }
    // About a third of the draws repeat the previous one; each index about a third of all.
    EXPECT_GT (repeats, 2'500);
    for (int count : counts)
        EXPECT_GT (count, 2'500);

    // The same seed gives the same sequence, so the picks depend only on engine.random.
    engine.random.seed (99);
    EXPECT_EQ (draw(), picks);

    // Articulations above 3 are Total Random too.
    group.settings.articulation = 77;
    engine.random.seed (99);
    EXPECT_EQ (draw(), picks);
}

TEST_F (GroupTest, DeletingZonesStopsEveryVoiceAndEmptiesTheMap)
{
    MGroup& group = newGroup();
    addZone (group, {0, 127, 0, 127});
    addZone (group, {60, 60, 0, 127});
    // Each voice is marked playing by hand so that clearZones can be seen stopping it.
    ASSERT_GT (engine.getNumVoices(), 0);
    for (auto& voice : engine.voices)
        voice->playing = true;

    group.clearZones();
    // clearZones empties the zones and the map and stops every voice.
    EXPECT_TRUE (group.zones.empty());
    for (int n = 0; n < 128; ++n)
        EXPECT_TRUE (group.getCell (n, 64).empty());
    for (auto& voice : engine.voices)
        EXPECT_FALSE (voice->playing);
}

TEST_F (GroupTest, UpdateRederivesEveryZone)
{
    MGroup& group = newGroup();
    MZone* a = addZone (group, {0, 10, 0, 127});
    MZone* b = addZone (group, {11, 20, 0, 127});
    // Only a gets its own pan, so a and b show how the group's pan combines with a zone pan and
    // with the default.
    a->settings.pan = -0.5f;

    group.settings.volume = -30.0f;
    group.settings.pan = 0.25f;
    group.update();
    for (MZone* zone : {a, b})
        EXPECT_EQ (zone->volumeGain, 0.0f);
    EXPECT_FLOAT_EQ (a->panGainRight, 0.75f);
    EXPECT_FLOAT_EQ (b->panGainLeft, 0.75f);
    // update leaves the map in place.
    EXPECT_EQ (group.getCell (5, 5), (std::vector<MZone*>{a}));
}

TEST_F (GroupTest, MapMemoryCountsAgainstTheBudget)
{
    MGroup& group = newGroup();
    // Before the first zone there is no map, and every lookup and pick gives empty or null.
    EXPECT_EQ (group.zoneMap, nullptr); // no zones, no map
    EXPECT_TRUE (group.getCell (60, 60).empty());
    EXPECT_EQ (group.pickZone (60, 60), nullptr);
    EXPECT_EQ (group.nextStackZone (60, 60), nullptr);

    const uint64_t before = engine.sampleMemory.getUsed();
    addZone (group, {0, 127, 0, 127});
    const uint64_t oneZone = engine.sampleMemory.getUsed() - before;
    // One full-range zone costs at least kMapBytes plus one zone pointer for each of the 128 by
    // 128 cells.
    EXPECT_GE (oneZone, MGroup::kMapBytes + 128 * 128 * sizeof (MZone*));

    // With 100 bytes left a one-cell zone still fits; a zone whose cells do not fit is
    // dropped and the map stays as it was.
    engine.sampleMemory.setLimit (engine.sampleMemory.getUsed() + 100);
    EXPECT_TRUE (group.addZone (std::make_unique<MZone> (engine, std::string(), nullptr, 0)));
    auto wide = std::make_unique<MZone> (engine, std::string(), nullptr, 0);
    wide->settings.keyHigh = 127;
    wide->settings.velocityHigh = 127;
    // The wide zone's cells cost more than the 100 bytes left, so addZone returns false and drops
    // the zone.
    EXPECT_FALSE (group.addZone (std::move (wide)));
    EXPECT_EQ (group.zones.size(), 2u);
    EXPECT_EQ (group.getCell (0, 0).size(), 2u); // the first zone and the one-cell zone at (0, 0)
    EXPECT_EQ (group.getCell (5, 5).size(), 1u);

    group.clearZones();
    // Clearing returns all map memory to the budget, down to the value before the first zone.
    EXPECT_EQ (engine.sampleMemory.getUsed(), before);
    EXPECT_EQ (group.zoneMap, nullptr);
}
