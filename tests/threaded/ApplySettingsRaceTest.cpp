#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "FieldAccess.h"
#include "MInstrument.h"

// Host parameters and MIDI controllers apply the settings from their own threads while the
// audio thread takes the published sets: no set may mix two designs.
TEST (ApplySettingsRace, PublishedSetsAreAlwaysWholeDesigns)
{
    MInstrument engine;
    engine.setSampleRate (48000.0f);
    engine.settings.filterType = 1;

    std::atomic<bool> done { false };
    std::atomic<int> mixed { 0 };
    std::thread reader ([&] {
        while (! done)
        {
            engine.adoptDerivedSettings();
            // Both channels are designed together: any difference means a torn set.
            for (size_t i = 0; i < 5; ++i)
                if (engine.filterLeft[i] != engine.filterRight[i])
                    ++mixed;
            // The b coefficients of a low-pass are b0, 2 b0, b0.
            if (std::abs (engine.filterLeft[1] - 2.0f * engine.filterLeft[0]) > 1e-6f)
                ++mixed;
        }
    });

    auto writer = [&engine] (float cutoff, int32_t shape) {
        for (int i = 0; i < 10000; ++i)
        {
            storeField (engine.settings.filterCutoff, cutoff);
            storeField (engine.settings.lfoShape, shape);
            engine.applySettings();
        }
    };
    std::thread first (writer, 0.1f, 1);
    std::thread second (writer, 0.7f, 3);
    first.join();
    second.join();
    done = true;
    reader.join();
    EXPECT_EQ (mixed, 0);

    // The last application derived the last fields written.
    engine.adoptDerivedSettings();
    const auto published = engine.filterLeft;
    const auto table = engine.lfo.table;
    engine.applySettings();
    engine.adoptDerivedSettings();
    EXPECT_EQ (engine.filterLeft, published);
    EXPECT_EQ (engine.lfo.table, table);
}
