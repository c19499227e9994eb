#pragma once

#include <cstdint>

// A small generator owned by each engine for the random articulations (the C library's
// rand takes a lock). Values run from 0 to 2^31 - 1; equal seeds repeat the sequence.
// Not thread-safe: one thread (the audio thread) draws from it.
class EngineRandom
{
public:
    explicit EngineRandom (uint64_t seedValue = 1) noexcept { seed (seedValue); }

    void seed (uint64_t seedValue) noexcept { state = seedValue; }

    int32_t next() noexcept
    {
        // splitmix64: full period, good mixing, no lock.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<int32_t> (z >> 33);
    }

private:
    uint64_t state = 1;
};
