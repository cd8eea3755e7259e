#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace PRT
{

namespace detail
{
#if defined(__SSE__) || defined(_M_X64)
using FloatingPointMode = unsigned int;

// MXCSR flush-to-zero (results) and denormals-are-zero (inputs).
inline constexpr FloatingPointMode flushDenormalBits = 0x8000u | 0x0040u;

inline FloatingPointMode getFloatingPointMode() noexcept { return _mm_getcsr(); }
inline void setFloatingPointMode (FloatingPointMode mode) noexcept { _mm_setcsr (mode); }
#elif defined(__aarch64__)
using FloatingPointMode = std::uint64_t;

// FPCR flush-to-zero.
inline constexpr FloatingPointMode flushDenormalBits = FloatingPointMode{1} << 24;

inline FloatingPointMode getFloatingPointMode() noexcept
{
    FloatingPointMode mode;
    asm volatile("mrs %0, fpcr"
                 : "=r"(mode));
    return mode;
}

inline void setFloatingPointMode (FloatingPointMode mode) noexcept { asm volatile("msr fpcr, %0"
                                                                                  :
                                                                                  : "r"(mode)); }
#else
using FloatingPointMode = unsigned int;
inline constexpr FloatingPointMode flushDenormalBits = 0;
inline FloatingPointMode getFloatingPointMode() noexcept { return 0; }
inline void setFloatingPointMode (FloatingPointMode) noexcept {}
#endif
} // namespace detail

/**
    Flushes denormal numbers to zero while it lives and restores the previous
    floating-point mode when it goes. Decaying feedback and filter states
    would otherwise crawl through the denormal range, where arithmetic is many
    times slower. x86 (MXCSR flush-to-zero and denormals-are-zero) and 64-bit
    ARM (FPCR flush-to-zero); a no-op elsewhere. Cheap enough for every audio
    block; allocates nothing.
*/
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept
        : saved (detail::getFloatingPointMode())
    {
        detail::setFloatingPointMode (saved | detail::flushDenormalBits);
    }

    ~ScopedFlushDenormals() { detail::setFloatingPointMode (saved); }

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
    detail::FloatingPointMode saved;
};

} // namespace PRT
