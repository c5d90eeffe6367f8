#pragma once

#include <cstddef>

// Counts global operator new calls made on the calling thread while a scope is open.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;

    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

private:
    std::size_t startCount;
    bool wasCounting;
};
