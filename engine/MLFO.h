#pragma once

#include <array>
#include <cstdint>

// The master LFO: a 256-entry table with a guard entry, read at an 8.24 fixed-point phase.
// Set-up (setShape, setFrequency, setSampleRate) runs off the audio thread on a copy that
// the engine publishes whole; tick runs on the audio thread.
class MLFO
{
public:
    static constexpr int kTableSize = 256;
    using Table = std::array<float, kTableSize + 1>;

    MLFO();
    virtual ~MLFO() = default;

    void setShape (int shape);               // other values leave the table as it was
    void setSampleRate (float sampleRate);   // above 0, else 44,100; increment unchanged
    void setFrequency (float frequencyHz);

    float tick() noexcept
    {
        const uint32_t p = phase;
        phase = p + increment; // wraps modulo 2^32 by design
        const uint32_t index = p >> 24;
        const float frac = static_cast<float> (p & 0xFFFFFFu) * (1.0f / 16777216.0f);
        lastOutput = (1.0f - frac) * table[index] + frac * table[index + 1];
        return lastOutput;
    }

    // Phase step for a frequency at a sample rate: frequency * 256 / rate * 2^24 in single
    // precision, truncated, reduced modulo 2^32; a non-finite step gives 0.
    static uint32_t incrementFor (float frequencyHz, float sampleRate) noexcept;
    static void fillTable (Table& table, int shape);

    float rate = 44100.0f;
    uint32_t phase = 0;
    uint32_t increment = 0;
    Table table {};
    float lastOutput = 0.0f;
};
