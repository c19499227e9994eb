#pragma once

#include <cstddef>
#include <cstdint>

// The scratch area of one converting read, lent for as long as the read lasts.
//
// A load (on whichever thread loads) and the loader thread's refills convert at the same
// time, so no two reads share an area. A few areas are kept for the whole process and lent in
// turn: once they exist, reads allocate nothing. A read that finds every kept area lent gets
// one of its own for its length. No area belongs to a thread: a module that a host loads keeps
// no thread-local storage, whose blocks the C library hands out in ways that sanitizers and
// debuggers guess at.
class MConversionScratch
{
public:
    static constexpr size_t kBytes = 264'600;
    static constexpr int kKeptAreas = 4;

    MConversionScratch() noexcept;
    ~MConversionScratch();

    MConversionScratch (const MConversionScratch&) = delete;
    MConversionScratch& operator= (const MConversionScratch&) = delete;

    // kBytes to use until destruction; null when no memory could be had.
    uint8_t* get() const noexcept { return area; }

private:
    int keptArea = -1; // the kept area lent, or -1 for one of this read's own
    uint8_t* area = nullptr;
};
