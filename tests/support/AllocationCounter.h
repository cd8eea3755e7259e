#pragma once

#include <cstddef>

namespace testsupport
{

/**
    Counts the allocations made through the global operator new on the calling
    thread while an instance lives. The replacement operators that do the
    counting live in AllocationCounter.cpp, which a test executable adds to its
    sources to use this.
*/
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    /** Allocations on this thread since this counter was made. */
    std::size_t count() const;

private:
    std::size_t start;
};

} // namespace testsupport
