/*
 * Counts heap allocations in a thread-local counter while arm() is in effect. Every global
 * operator new and delete is replaced and sends its work to malloc, aligned_alloc and free. The
 * counting then happens in the C allocator. In a sanitizer build, a malloc hook that the sanitizer
 * calls does the counting. Otherwise malloc and its relatives are replaced here and pass on to the
 * __libc_ entry points. Either way, a new is counted once, through the malloc call beneath it.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// Every heap allocation of the process is counted, whoever makes it: through operator new
// (replaced here, for this program and every library and plug-in it loads) and through the C
// allocator (JUCE's HeapBlock, the message queue's arrays), which new itself calls. Under a
// sanitizer, its allocator calls a hook for each; otherwise the C allocator's entry points are
// replaced here and pass on to glibc's own.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORBELLINE_COUNT_THROUGH_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORBELLINE_COUNT_THROUGH_SANITIZER 1
#endif
#endif

namespace
{
// Trivial thread-locals: reading them never allocates.
thread_local bool armed = false;
// Each thread has its own counter and flag. Allocations on a thread that never armed are not
// counted.
thread_local int64_t count = 0;

void noteAllocation() noexcept
{
    if (armed)
        ++count;
}

void* allocate (std::size_t size)
{
    // A zero-size request asks for one byte instead. malloc(0) may return null, which would be
    // mistaken for a failure and throw bad_alloc.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up.
    // For example, size 10 with alignment 16 becomes (10 + 15) / 16 × 16 = 16, and size 0 becomes
    // one alignment.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

#ifdef ORBELLINE_COUNT_THROUGH_SANITIZER
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*,
                                                                              std::size_t),
                                                          void (*freeHook) (const volatile void*));

namespace
{
void countHook (const volatile void*, std::size_t) noexcept
{
    // Every sanitizer-reported allocation goes through here. That includes the ones made by the
    // replaced operator new.
    noteAllocation();
}

// The sanitizer installs a pair only: a free hook that does nothing.
void ignoreHook (const volatile void*) noexcept {}

// The hooks are installed while the static is initialized, before any test can arm the counter.
// The result is kept only to force that call.
[[maybe_unused]] const bool hooked = __sanitizer_install_malloc_and_free_hooks (countHook, ignoreHook) != 0;
} // namespace
#else
extern "C"
{
    void* __libc_malloc (std::size_t size);
    void* __libc_calloc (std::size_t count, std::size_t size);
    void* __libc_realloc (void* p, std::size_t size);
    void* __libc_memalign (std::size_t alignment, std::size_t size);

    void* malloc (std::size_t size) noexcept
    {
        noteAllocation();
        // Each entry counts first and then passes straight on to the libc entry point without
        // calling itself again.
        return __libc_malloc (size);
    }

    void* calloc (std::size_t n, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, std::size_t size) noexcept
    {
        noteAllocation();
        // Every realloc counts as an allocation, even one that shrinks the block or keeps it in
        // place.
        return __libc_realloc (p, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
    {
        // A bad alignment is rejected with EINVAL before counting, so it is not counted. The
        // alignment must be a non-zero power of two and a multiple of sizeof(void*).
        if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof (void*) != 0)
            return EINVAL;
        noteAllocation();
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }
}
#endif

void AllocationCounter::arm() noexcept
{
    // The count is reset before the flag is set, so allocations from an earlier armed period are
    // not carried over.
    count = 0;
    armed = true;
}

int64_t AllocationCounter::disarm() noexcept
{
    armed = false;
    // The counter is left as it is. The next arm() clears it.
    return count;
}

bool AllocationCounter::isArmed() noexcept
{
    return armed;
}

// The replaced forms send their work to the C allocator, so each one is counted there and not
// twice.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

// The nothrow forms turn the bad_alloc from allocate into a null result.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}

// Every form of delete frees with free. All memory from new came from malloc or aligned_alloc, and
// free takes both.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
