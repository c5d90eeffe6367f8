#pragma once

#include <cstddef>

// Counts global operator new calls made on the calling thread while a scope is open.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;
    // The largest single request in bytes while this scope is open. Under the sanitizers, which
    // own malloc themselves, only operator new is seen.
    std::size_t largestRequest() const;

    // Whether malloc, calloc and realloc are counted too (not under the sanitizers).
    static bool seesMalloc();

    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

private:
    std::size_t startCount;
    bool wasCounting;
    std::size_t wasLargest;
};
