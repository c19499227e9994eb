#pragma once

#include <cstdint>
#include <vector>

// A circular line read at fractional delays with linear interpolation. Used by the chorus.
// `setSize` and `release` allocate or free (set-up only); `read`, `write` and `clear` run on
// the audio thread and allocate nothing.
class MDelayLine
{
public:
    // Replaces the data with n zeroed samples; the write position is kept and reduced at the
    // next write. A negative n gives an empty line, which reads 0 and ignores writes.
    void setSize (int32_t n);

    // The sample written `delaySamples` writes ago, interpolated between neighbours. The delay
    // is limited to 0..size, so any value (huge, negative, NaN) stays inside the line.
    float read (float delaySamples) const noexcept;

    // Stores x at the write position and advances it; a non-finite x is stored as 0 so that
    // it cannot circulate through a feedback path.
    void write (float x) noexcept;

    void clear() noexcept;
    void release();

    int32_t getSize() const noexcept { return size; }

private:
    int32_t writePosition = 0;
    int32_t size = 0;
    std::vector<float> data;
};
