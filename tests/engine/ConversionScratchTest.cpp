#include "MConversionScratch.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

// Reads that run at once never share an area, however many there are; an area given back is
// lent again instead of a new one.
TEST (ConversionScratch, ReadsAtOnceHoldAreasOfTheirOwnAndKeptAreasAreLentAgain)
{
    std::vector<std::unique_ptr<MConversionScratch>> held;
    std::set<uint8_t*> areas;
    for (int i = 0; i < MConversionScratch::kKeptAreas + 2; ++i)
    {
        held.push_back (std::make_unique<MConversionScratch>());
        ASSERT_NE (held.back()->get(), nullptr);
        areas.insert (held.back()->get());
    }
    EXPECT_EQ (areas.size(), held.size());

    // Every byte of each area is usable while the others are held (ASan checks the bounds).
    for (const auto& lease : held)
        std::fill_n (lease->get(), MConversionScratch::kBytes, uint8_t (0xa5));

    uint8_t* const firstKept = held.front()->get();
    held.clear();
    const MConversionScratch again;
    EXPECT_EQ (again.get(), firstKept);
}
