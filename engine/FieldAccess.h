#pragma once

#include <atomic>

// Single fields of the settings and group records are written by host, editor and MIDI
// threads while the audio thread reads them: each access is one relaxed atomic operation,
// so no reader ever sees a torn value.
template <typename T>
inline T loadField (T& field) noexcept
{
    return std::atomic_ref<T> (field).load (std::memory_order_relaxed);
}

template <typename T>
inline void storeField (T& field, T value) noexcept
{
    std::atomic_ref<T> (field).store (value, std::memory_order_relaxed);
}
