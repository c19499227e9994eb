/*
 * Checks the cents and gain tables filled by fillUnitTables and the conversions that read them.
 * Inside the tables, a value is truncated toward zero to an index. Outside them, the exact formula
 * is used, and NaN and infinities pass through it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "UnitTables.h"

// The fixture refills the tables before each test, so every test reads filled tables whatever
// order they run in.
class UnitTables : public testing::Test
{
protected:
    void SetUp() override { fillUnitTables(); }
};

TEST_F (UnitTables, EntriesFollowTheirFormulas)
{
    // Index i stands for i - 2400 cents, ratio 2^((i - 2400) / 1200); for example, 3000 is +600
    // cents, which is sqrt 2.
    EXPECT_FLOAT_EQ (kCentsTable[0], 0.25f);
    EXPECT_FLOAT_EQ (kCentsTable[2400], 1.0f);
    EXPECT_FLOAT_EQ (kCentsTable[4800], 4.0f);
    EXPECT_FLOAT_EQ (kCentsTable[3000], std::sqrt (2.0f));
    // Index i stands for (i - 6000) / 100 dB; for example, index 0 is -60 dB, a gain of 0.001.
    EXPECT_FLOAT_EQ (kGainTable[0], 0.001f);
    EXPECT_FLOAT_EQ (kGainTable[6000], 1.0f);
    EXPECT_NEAR (kGainTable[4000], 0.1f, 1e-7f); // -20 dB
}

TEST_F (UnitTables, LookupsTruncateTowardZeroInsideTheTables)
{
    // 0.999 semitones is 99.9 cents, which truncates to 99, giving index 2400 + 99.
    EXPECT_EQ (semitonesToRatio (0.999f), kCentsTable[2499]); // 99 cents
    EXPECT_EQ (semitonesToRatio (-0.5f), kCentsTable[2350]);
    EXPECT_EQ (semitonesToRatio (-24.0f), kCentsTable[0]);
    EXPECT_EQ (semitonesToRatio (24.0f), kCentsTable[4800]);
    EXPECT_EQ (semitonesToRatio (-0.009f), kCentsTable[2400]); // truncated toward zero
    EXPECT_EQ (dbToGain (-0.5f), kGainTable[5950]);
    EXPECT_EQ (dbToGain (-60.0f), kGainTable[0]);
    EXPECT_EQ (dbToGain (0.0f), kGainTable[6000]);
}

TEST_F (UnitTables, OutsideTheTablesTheFormulaApplies)
{
    // 24.5 semitones lies past the +24 end of the table, so it is computed.
    EXPECT_FLOAT_EQ (semitonesToRatio (24.5f), std::exp2 (24.5f / 12.0f));
    EXPECT_FLOAT_EQ (semitonesToRatio (-36.0f), 0.125f);
    EXPECT_FLOAT_EQ (dbToGain (-61.0f), std::pow (10.0f, -61.0f / 20.0f));
    EXPECT_FLOAT_EQ (dbToGain (6.0f), std::pow (10.0f, 6.0f / 20.0f));

    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE (std::isnan (semitonesToRatio (nan)));
    EXPECT_TRUE (std::isnan (dbToGain (nan)));
    EXPECT_EQ (semitonesToRatio (inf), inf);
    EXPECT_EQ (semitonesToRatio (-inf), 0.0f);
    EXPECT_EQ (dbToGain (inf), inf);
    EXPECT_EQ (dbToGain (-inf), 0.0f);
}
