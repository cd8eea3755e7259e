#pragma once

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace PRT::detail
{

/**
    Asks the cache for the line holding address ahead of a read. Changes no
    result; the voices walk the loop buffer among other streams of memory.
*/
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
