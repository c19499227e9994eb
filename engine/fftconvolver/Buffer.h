#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

namespace fftconvolver
{

// A zero-filled array that owns its storage. Sizing allocates (set-up only); clear, swap and
// element access never do.
template <typename T>
class Buffer
{
public:
    explicit Buffer (std::size_t initialSize = 0) { resize (initialSize); }
    virtual ~Buffer() = default;

    Buffer (const Buffer& other) : Buffer (other.count) { std::copy_n (other.data(), count, data()); }

    Buffer& operator= (const Buffer& other)
    {
        Buffer copy (other); // allocated before anything of ours is given up
        swap (copy);
        return *this;
    }

    Buffer (Buffer&& other) noexcept { swap (other); }

    Buffer& operator= (Buffer&& other) noexcept
    {
        Buffer taken (std::move (other));
        swap (taken);
        return *this;
    }

    // Resizes to n elements and zeroes them; the same size again only zeroes. The new array
    // is allocated before the old one is freed, so a failed allocation leaves this buffer as
    // it was.
    void resize (std::size_t n)
    {
        if (n != count)
        {
            std::unique_ptr<T[]> fresh = (n > 0) ? std::make_unique_for_overwrite<T[]> (n) : nullptr;
            elements = std::move (fresh);
            count = n;
        }
        clear();
    }

    // Frees the storage; the size becomes 0.
    void release() noexcept
    {
        elements.reset();
        count = 0;
    }

    void clear() noexcept { std::fill_n (elements.get(), count, T{}); }

    void swap (Buffer& other) noexcept
    {
        elements.swap (other.elements);
        std::swap (count, other.count);
    }

    friend void swap (Buffer& a, Buffer& b) noexcept { a.swap (b); }

    T* data() noexcept { return elements.get(); }
    const T* data() const noexcept { return elements.get(); }
    std::size_t size() const noexcept { return count; }

    T& operator[] (std::size_t i) noexcept { return elements[i]; }
    const T& operator[] (std::size_t i) const noexcept { return elements[i]; }

private:
    std::unique_ptr<T[]> elements;
    std::size_t count = 0;
};

// out[i] = a[i] + b[i] for i < count; out may be a or b.
inline void addBuffers (float* out, const float* a, const float* b, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = a[i] + b[i];
}

} // namespace fftconvolver
