#pragma once

#include <cstdint>
#include <vector>

class MDSVoice;
class MInstrument;

// The loader thread's work for one engine: refills of its streaming voices' buffers.
//
// Each pass takes the engine's structure lock with a try-lock, so a load (which holds it
// while it rebuilds zones and voices) is skipped instead of waited out: the loader serves
// every other engine meanwhile and retries this one within a millisecond. Under the lock
// it serves every outstanding request, the block needed soonest first (requests of one
// voice stay in order), until none is left.
class MStreamService
{
public:
    explicit MStreamService (MInstrument& owner) : engine (owner) {}

    MStreamService (const MStreamService&) = delete;
    MStreamService& operator= (const MStreamService&) = delete;

    // Loader thread (MInstrument::threadWork).
    void threadWork();

    // Any thread; only while the voice pool is not being rebuilt (tests, benchmarks, the
    // render tool). Blocks that voices found missing when they needed them.
    uint64_t getUnderrunCount() const noexcept;
    // A playing note has asked for a block that the loader has not yet delivered.
    bool isRefillOutstanding() const noexcept;

    // Refills served per pass before the loader lets other engines in (then it comes back).
    static constexpr int kRefillsPerVoicePerPass = 8;

private:
    struct Candidate
    {
        MDSVoice* voice;
        double deadline;
    };

    MInstrument& engine;
    std::vector<Candidate> candidates; // loader thread only
};
