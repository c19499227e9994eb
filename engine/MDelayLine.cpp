/*
 * Stores samples in a circular buffer: write puts one at the write position and steps forward,
 * read looks back a fractional distance from it and interpolates linearly between the two nearest
 * samples.
 */
#include "MDelayLine.h"

#include <algorithm>
#include <cmath>

void MDelayLine::setSize (int32_t n)
{
    n = std::max (n, 0);
    std::vector<float> fresh (static_cast<size_t> (n), 0.0f);
    data.swap (fresh);
    size = n;
}

float MDelayLine::read (float delaySamples) const noexcept
{
    if (size <= 0)
        return 0.0f;

    const auto sizeF = static_cast<float> (size);
    const float delay = delaySamples >= 0.0f ? std::min (delaySamples, sizeF) : 0.0f; // NaN -> 0

    // One remainder instead of repeated subtraction: the position may start anywhere.
    float position = std::fmod (static_cast<float> (writePosition) - delay, sizeF);
    // fmod keeps the sign of its first argument, so a delay past the write position goes negative.
    // With writePosition 2, delay 5.5 and size 8, fmod gives -3.5, which wraps to 4.5.
    if (position < 0.0f)
        position += sizeF;
    if (!(position < sizeF)) // a tiny negative remainder can round up to the size
        position = 0.0f;

    const auto index = std::clamp (static_cast<int32_t> (position), int32_t{0}, size - 1);
    const float fraction = position - static_cast<float> (index);
    const float current = data[static_cast<size_t> (index)];

    if (std::abs (fraction) < 1.1920929e-7f)
        return current;

    // The neighbour wraps, so position 7.5 in a line of 8 mixes data[7] and data[0].
    const auto next = index + 1 == size ? 0 : index + 1;
    return current + (data[static_cast<size_t> (next)] - current) * fraction;
}

void MDelayLine::write (float x) noexcept
{
    if (size <= 0)
        return;

    // setSize keeps the old position, which may lie beyond a smaller line until it is reduced
    // here.
    writePosition %= size;
    if (writePosition < 0)
        writePosition += size;

    data[static_cast<size_t> (writePosition)] = std::isfinite (x) ? x : 0.0f;
    writePosition = (writePosition + 1) % size;
}

void MDelayLine::clear() noexcept
{
    std::fill (data.begin(), data.end(), 0.0f);
}

void MDelayLine::release()
{
    std::vector<float>().swap (data);
    size = 0;
}
