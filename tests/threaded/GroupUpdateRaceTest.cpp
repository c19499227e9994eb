#include "FieldAccess.h"
#include "MGroup.h"
#include "MInstrument.h"
#include "MZone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

// The editor and a host thread re-derive a group's zones while the audio thread picks zones
// and reads their gains: every value read is one that some update wrote whole.
TEST (GroupUpdateRaceTest, AudioThreadSeesWholeValuesWhileGroupsUpdate)
{
    MInstrument engine;
    MGroup& group = *engine.addGroup ("Raced");
    group.settings.articulation = 1;
    for (int i = 0; i < 8; ++i)
    {
        auto zone = std::make_unique<MZone> (engine, std::string(), nullptr, 0);
        zone->settings.keyHigh = 127;
        zone->settings.velocityHigh = 127;
        group.addZone (std::move (zone));
    }

    const float quieter = std::pow (10.0f, -6.0f / 20.0f);
    std::atomic<int> writersDone{0};
    const auto writer = [&] (float volume, float pan)
    {
        for (int i = 0; i < 2'000; ++i)
        {
            storeField (group.settings.volume, i % 2 == 0 ? volume : 0.0f);
            storeField (group.settings.pan, i % 2 == 0 ? pan : 0.0f);
            group.update();
        }
        ++writersDone;
    };
    std::thread editor (writer, -6.0f, 0.5f);
    std::thread host (writer, -6.0f, -0.5f);

    // No ASSERT here: returning early would leave the writers running.
    int reads = 0;
    bool whole = true;
    while (whole && (writersDone.load() < 2 || reads < 1'000))
    {
        MZone* zone = group.pickZone (60, 100);
        const float volume = zone != nullptr ? loadField (zone->volumeGain) : -1.0f;
        const float left = zone != nullptr ? loadField (zone->panGainLeft) : -1.0f;
        const float right = zone != nullptr ? loadField (zone->panGainRight) : -1.0f;
        whole = (volume == 1.0f || volume == quieter) && (left == 1.0f || left == 0.5f) &&
                (right == 1.0f || right == 0.5f);
        EXPECT_TRUE (whole) << volume << ", " << left << ", " << right;
        ++reads;
    }
    editor.join();
    host.join();
}
