#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define PRT_DOUBLE_PAIR_SSE2 1
#else
#define PRT_DOUBLE_PAIR_SSE2 0
#endif

#include <type_traits>

namespace PRT::detail
{

/**
    Two doubles worked on together: one SSE2 register where the target has
    SSE2, two plain doubles elsewhere. Every operation gives, lane by lane,
    exactly the value of the scalar expression in its comment, NaNs and signed
    zeros included, so code written with it matches its scalar form bit for bit.

    It exists for the few loops where the compiler's own vectorisation spends
    a compare, two masks and an or on every clamp and select: minOf() and
    maxOf() are single instructions with exactly the semantics of the
    conditional expressions they stand for.
*/
struct DoublePair
{
#if PRT_DOUBLE_PAIR_SSE2
    __m128d v;

    static DoublePair load (const double* p) noexcept { return {_mm_loadu_pd (p)}; }
    static DoublePair broadcast (double x) noexcept { return {_mm_set1_pd (x)}; }
    static DoublePair of (double first, double second) noexcept { return {_mm_set_pd (second, first)}; }

    void store (double* p) const noexcept { _mm_storeu_pd (p, v); }
    void storeFirst (double* p) const noexcept { _mm_storel_pd (p, v); }
    void storeSecond (double* p) const noexcept { _mm_storeh_pd (p, v); }
    double first() const noexcept { return _mm_cvtsd_f64 (v); }

    /** (a first, b first) and (a second, b second). */
    friend DoublePair firsts (DoublePair a, DoublePair b) noexcept { return {_mm_unpacklo_pd (a.v, b.v)}; }
    friend DoublePair seconds (DoublePair a, DoublePair b) noexcept { return {_mm_unpackhi_pd (a.v, b.v)}; }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return {_mm_add_pd (a.v, b.v)}; }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return {_mm_sub_pd (a.v, b.v)}; }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return {_mm_mul_pd (a.v, b.v)}; }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept { return {_mm_div_pd (a.v, b.v)}; }

    /** a < b ? a : b */
    friend DoublePair minOf (DoublePair a, DoublePair b) noexcept { return {_mm_min_pd (a.v, b.v)}; }

    /** a > b ? a : b */
    friend DoublePair maxOf (DoublePair a, DoublePair b) noexcept { return {_mm_max_pd (a.v, b.v)}; }

    /** Lane-wise conditions for select(). */
    struct Mask
    {
        __m128d bits;

        friend Mask operator&& (Mask a, Mask b) noexcept { return {_mm_and_pd (a.bits, b.bits)}; }
        friend Mask operator|| (Mask a, Mask b) noexcept { return {_mm_or_pd (a.bits, b.bits)}; }
        bool any() const noexcept { return _mm_movemask_pd (bits) != 0; }
        bool all() const noexcept { return _mm_movemask_pd (bits) == 3; }
    };

    friend Mask operator<(DoublePair a, DoublePair b) noexcept { return {_mm_cmplt_pd (a.v, b.v)}; }
    friend Mask operator> (DoublePair a, DoublePair b) noexcept { return {_mm_cmpgt_pd (a.v, b.v)}; }
    friend Mask operator>= (DoublePair a, DoublePair b) noexcept { return {_mm_cmpge_pd (a.v, b.v)}; }

    /** condition ? a : b */
    friend DoublePair select (Mask condition, DoublePair a, DoublePair b) noexcept
    {
        return {_mm_or_pd (_mm_and_pd (condition.bits, a.v), _mm_andnot_pd (condition.bits, b.v))};
    }
#else
    double lo, hi;

    static DoublePair load (const double* p) noexcept { return {p[0], p[1]}; }
    static DoublePair broadcast (double x) noexcept { return {x, x}; }
    static DoublePair of (double first, double second) noexcept { return {first, second}; }

    void store (double* p) const noexcept
    {
        p[0] = lo;
        p[1] = hi;
    }

    void storeFirst (double* p) const noexcept { *p = lo; }
    void storeSecond (double* p) const noexcept { *p = hi; }
    double first() const noexcept { return lo; }

    /** (a first, b first) and (a second, b second). */
    friend DoublePair firsts (DoublePair a, DoublePair b) noexcept { return {a.lo, b.lo}; }
    friend DoublePair seconds (DoublePair a, DoublePair b) noexcept { return {a.hi, b.hi}; }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return {a.lo + b.lo, a.hi + b.hi}; }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return {a.lo - b.lo, a.hi - b.hi}; }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return {a.lo * b.lo, a.hi * b.hi}; }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept { return {a.lo / b.lo, a.hi / b.hi}; }

    /** a < b ? a : b */
    friend DoublePair minOf (DoublePair a, DoublePair b) noexcept { return {a.lo < b.lo ? a.lo : b.lo, a.hi < b.hi ? a.hi : b.hi}; }

    /** a > b ? a : b */
    friend DoublePair maxOf (DoublePair a, DoublePair b) noexcept { return {a.lo > b.lo ? a.lo : b.lo, a.hi > b.hi ? a.hi : b.hi}; }

    /** Lane-wise conditions for select(). */
    struct Mask
    {
        bool lo, hi;

        friend Mask operator&& (Mask a, Mask b) noexcept { return {a.lo && b.lo, a.hi && b.hi}; }
        friend Mask operator|| (Mask a, Mask b) noexcept { return {a.lo || b.lo, a.hi || b.hi}; }
        bool any() const noexcept { return lo || hi; }
        bool all() const noexcept { return lo && hi; }
    };

    friend Mask operator<(DoublePair a, DoublePair b) noexcept { return {a.lo < b.lo, a.hi < b.hi}; }
    friend Mask operator> (DoublePair a, DoublePair b) noexcept { return {a.lo > b.lo, a.hi > b.hi}; }
    friend Mask operator>= (DoublePair a, DoublePair b) noexcept { return {a.lo >= b.lo, a.hi >= b.hi}; }

    /** condition ? a : b */
    friend DoublePair select (Mask condition, DoublePair a, DoublePair b) noexcept
    {
        return {condition.lo ? a.lo : b.lo, condition.hi ? a.hi : b.hi};
    }
#endif
};

//==============================================================================
/*  The pair's lane operations for a plain double, so that one template body
    serves a single sample and a pair of them with the same arithmetic.
*/

/** a < b ? a : b */
inline double minOf (double a, double b) noexcept { return a < b ? a : b; }

/** a > b ? a : b */
inline double maxOf (double a, double b) noexcept { return a > b ? a : b; }

/** condition ? a : b */
inline double select (bool condition, double a, double b) noexcept { return condition ? a : b; }

/** x in every lane of Sample (double or DoublePair). */
template <typename Sample>
Sample broadcastTo (double x) noexcept
{
    if constexpr (std::is_same_v<Sample, DoublePair>)
        return DoublePair::broadcast (x);
    else
        return x;
}

} // namespace PRT::detail
