/*
 * Interposes the C library's allocation functions for the whole process, notes each request it
 * passes on, and forwards the work to the library's own __libc_ entry points. The tallies are
 * thread-local and move only while at least one counter is alive on that thread, so other threads
 * never disturb a measurement. Counters may nest: the running count is never reset and each
 * counter subtracts its starting value, while the largest size is reset on entry and merged back
 * on exit. Where interposition is compiled out, the tallies stay at zero.
 */
#include "tests/support/ScopedAllocationCounter.h"

#include <cerrno>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVA_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVA_COUNT_ALLOCATIONS 0
#endif
#endif

#ifndef CORVA_COUNT_ALLOCATIONS
#if defined(__GLIBC__) || defined(__linux__)
#define CORVA_COUNT_ALLOCATIONS 1
#else
#define CORVA_COUNT_ALLOCATIONS 0
#endif
#endif

namespace
{
// Plain thread-locals of the executable live in static TLS: touching them never
// allocates, which matters inside malloc itself.
thread_local int numActiveCounters = 0;
thread_local std::size_t numAllocations = 0;
thread_local std::size_t largestAllocation = 0;
} // namespace

#if CORVA_COUNT_ALLOCATIONS
namespace
{
// Runs before the request is forwarded, so an allocation that then fails is counted too. It must
// not allocate itself, or malloc would call back into it.
inline void noteAllocation (std::size_t size) noexcept
{
    if (numActiveCounters > 0)
    {
        ++numAllocations;

        if (size > largestAllocation)
            largestAllocation = size;
    }
}
} // namespace

// The C library's own allocator, under the names it keeps for code that wraps it.
extern "C" void* __libc_malloc (std::size_t size);
extern "C" void* __libc_calloc (std::size_t count, std::size_t size);
extern "C" void* __libc_realloc (void* pointer, std::size_t size);
extern "C" void* __libc_memalign (std::size_t alignment, std::size_t size);

extern "C" [[gnu::visibility ("default")]] void* malloc (std::size_t size) noexcept
{
    noteAllocation (size);
    return __libc_malloc (size);
}

// Testing size against 0 first keeps the overflow check from dividing by zero.
extern "C" [[gnu::visibility ("default")]] void* calloc (std::size_t count, std::size_t size) noexcept
{
    // An overflowing product fails in the C library; it counts as the most there is.
    noteAllocation (size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size);
    return __libc_calloc (count, size);
}

extern "C" [[gnu::visibility ("default")]] void* realloc (void* pointer, std::size_t size) noexcept
{
    noteAllocation (size);
    return __libc_realloc (pointer, size);
}

extern "C" [[gnu::visibility ("default")]] void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation (size);
    return __libc_memalign (alignment, size);
}

extern "C" [[gnu::visibility ("default")]] void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation (size);
    return __libc_memalign (alignment, size);
}

extern "C" [[gnu::visibility ("default")]] int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    // A power of two shares no bit with its predecessor: 16 & 15 is 0, but 24 & 23 is 16 and is
    // refused. Zero would pass that test and is caught by the size comparison. Refused requests
    // are not counted, and *result is written only on success.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    noteAllocation (size);
    void* pointer = __libc_memalign (alignment, size);

    if (pointer == nullptr)
        return ENOMEM;

    *result = pointer;
    return 0;
}
#endif

ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : startCount (numAllocations)
    , outerLargest (largestAllocation)
{
    ++numActiveCounters;
    largestAllocation = 0;
}

// With 100 bytes seen outside and 40 inside, the outer 100 is restored; with 400 inside, 400
// stays. This needs counters destroyed on their own thread in reverse order of construction.
ScopedAllocationCounter::~ScopedAllocationCounter()
{
    --numActiveCounters;

    // A counter around this one still sees what happened inside it.
    if (outerLargest > largestAllocation)
        largestAllocation = outerLargest;
}

std::size_t ScopedAllocationCounter::getNumAllocations() const noexcept { return numAllocations - startCount; }

std::size_t ScopedAllocationCounter::getLargestAllocation() const noexcept { return largestAllocation; }

bool ScopedAllocationCounter::isAvailable() noexcept { return CORVA_COUNT_ALLOCATIONS != 0; }
