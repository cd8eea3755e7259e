/*
 * Replaces the global operator new and delete with malloc and free and adds each allocation to a
 * per-thread total, which a counter samples when made and subtracts from later.
 */
#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t allocationsOnThisThread = 0;

void* countedAllocate (std::size_t size)
{
    ++allocationsOnThisThread;

    // malloc may answer null for 0 bytes, which would look like a failure here, so an empty
    // request asks for 1 byte.
    if (void* p = std::malloc (size != 0 ? size : 1))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace testsupport
{

AllocationCounter::AllocationCounter()
    : start (allocationsOnThisThread)
{
}

AllocationCounter::~AllocationCounter() = default;

std::size_t AllocationCounter::count() const { return allocationsOnThisThread - start; }

} // namespace testsupport
