#pragma once

// A free-running sine in single precision whose phase survives frequency and rate changes.
// All operations are cheap and allocation-free; `next` runs on the audio thread.
class MSineOscillator
{
public:
    MSineOscillator() noexcept { updateIncrement(); }

    // The sine at the current phase; the phase then advances and is kept in [0, 2π).
    float next() noexcept;

    // Non-finite frequencies are ignored; negative ones run the phase backwards.
    void setFrequency (float hz) noexcept;
    // Only positive, finite rates are taken.
    void setSampleRate (float hz) noexcept;
    void updateIncrement() noexcept;

    float getFrequency() const noexcept { return frequency; }
    float getPhase() const noexcept { return phase; }
    float getIncrement() const noexcept { return increment; }

private:
    float pi = 3.14159265358979f;
    float twoPi = 2.0f * 3.14159265358979f;
    float frequency = 440.0f;
    float phase = 0.0f;
    float sampleRate = 44100.0f;
    float increment = 0.0f;
};
