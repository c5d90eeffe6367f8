/*
 * Tallies the heap requests a thread makes while an AllocationCounter is alive on it. The replaced
 * allocation functions report each request's size to noteAllocation, which updates thread-local
 * totals only while the counting flag is set. Counters nest: the constructor saves the current
 * state and the destructor restores it, so they must be destroyed in reverse order on the thread
 * that created them.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// Every heap allocation of the test binary passes through here: operator new, and also malloc,
// calloc and realloc, which JUCE's HeapBlock (and so AudioBuffer) uses directly. Under the
// sanitizers, which own malloc themselves, only operator new is counted.

// GCC says so with macros, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TROMBOXEL_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TROMBOXEL_COUNT_MALLOC 0
#endif
#endif
#ifndef TROMBOXEL_COUNT_MALLOC
#define TROMBOXEL_COUNT_MALLOC 1
#endif

namespace
{
// Thread-local, so requests from other threads don't disturb a measurement and no locking is
// needed.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t largest = 0;

inline void noteAllocation(std::size_t size) noexcept
{
    if (counting)
    {
        ++allocations;
        if (size > largest)
            largest = size;
    }
}
} // namespace

#if TROMBOXEL_COUNT_MALLOC
extern "C"
{
    // glibc's own entry points. Forwarding to them reaches the real allocator; calling malloc from
    // the replacement would recurse without end.
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
    void __libc_free(void*);

    void* malloc(std::size_t size)
    {
        noteAllocation(size);
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        noteAllocation(count * size);
        return __libc_calloc(count, size);
    }

    void* realloc(void* p, std::size_t size)
    {
        // Counts the whole new size as one request, even when the block shrinks or grows in place.
        noteAllocation(size);
        return __libc_realloc(p, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        noteAllocation(size);
        return __libc_memalign(alignment, size);
    }

    void free(void* p)
    {
        __libc_free(p);
    }
}
#endif

namespace
{
void* allocate(std::size_t size)
{
#if !TROMBOXEL_COUNT_MALLOC
    // Needed only when malloc isn't replaced; otherwise the malloc call below does the counting
    // and each new would be tallied twice.
    noteAllocation(size);
#endif
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
#if !TROMBOXEL_COUNT_MALLOC
    noteAllocation(size);
#endif
    const auto align = static_cast<std::size_t>(alignment);
    // Rounds up to a multiple of the alignment, as aligned_alloc expects: 20 bytes aligned to 16
    // gives 35 / 16 * 16 = 32.
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded))
        return p;

    throw std::bad_alloc();
}
} // namespace

AllocationCounter::AllocationCounter()
    : startCount(allocations)
    , wasCounting(counting)
    , wasLargest(largest)
{
    counting = true;
    largest = 0;
}

AllocationCounter::~AllocationCounter()
{
    counting = wasCounting;
    // Keeps the larger peak so an enclosing counter also sees requests made inside this one: 100
    // before and 40 inside leaves 100.
    largest = wasLargest > largest ? wasLargest : largest;
}

std::size_t AllocationCounter::count() const
{
    // The running total is never reset, so a nested counter leaves the outer difference intact:
    // started at 5, now 8, gives 3.
    return allocations - startCount;
}

std::size_t AllocationCounter::largestRequest() const
{
    return largest;
}

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow form must report failure as null, so the bad_alloc from allocate stops here.
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::align_val_t) noexcept
{
    // Memory from aligned_alloc is released by plain free, so the alignment isn't needed.
    std::free(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

bool AllocationCounter::seesMalloc()
{
    return TROMBOXEL_COUNT_MALLOC != 0;
}
