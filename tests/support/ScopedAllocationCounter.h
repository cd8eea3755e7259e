#pragma once

#include <cstddef>

/**
    Counts the heap allocations (malloc, calloc, realloc, the aligned forms and with
    them every operator new) that the calling thread makes while the object exists,
    and finds the largest of them.

    Only available in test executables that compile ScopedAllocationCounter.cpp,
    which replaces the allocation functions of the whole process. Not available under
    a sanitizer, which replaces them itself: isAvailable() then answers false.
*/
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter();

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    /** Allocations made on this thread since construction. */
    std::size_t getNumAllocations() const noexcept;

    /** The most bytes that one of those allocations asked for (a reallocation with its
        new size); 0 when there was none. Read it while no counter made later on the
        same thread exists.
    */
    std::size_t getLargestAllocation() const noexcept;

    static bool isAvailable() noexcept;

private:
    std::size_t startCount, outerLargest;
};
