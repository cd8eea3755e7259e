#pragma once

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace PRT::detail
{

/**
    Asks the cache for the line holding address ahead of its use. Changes no
    result; the delay memories stream through tens of MiB, further apart than
    the hardware prefetchers follow on their own.
*/
inline void prefetchForWrite (const void* address) noexcept
{
#if defined(__SSE__) || defined(_M_X64)
    _mm_prefetch (static_cast<const char*> (address), _MM_HINT_T0);
#elif defined(__GNUC__)
    __builtin_prefetch (address, 1, 3);
#else
    (void) address;
#endif
}

inline void prefetchForRead (const void* address) noexcept
{
#if defined(__SSE__) || defined(_M_X64)
    _mm_prefetch (static_cast<const char*> (address), _MM_HINT_T0);
#elif defined(__GNUC__)
    __builtin_prefetch (address, 0, 3);
#else
    (void) address;
#endif
}

} // namespace PRT::detail
