#include "patch/DelayMemoryBank.h"

#include "patch/detail/Prefetch.h"

#include <algorithm>
#include <cassert>

namespace corva
{

namespace
{
std::uint64_t largestPowerOfTwoWithin (std::uint64_t frames) noexcept
{
    std::uint64_t p = 1;

    while (p <= frames / 2)
        p *= 2;

    return p;
}

// Doubles per cache line, and how far ahead of the write position the memory
// is asked for: one request per line and cache line.
constexpr int samplesPerCacheLine = 8;
constexpr std::int64_t prefetchAheadSamples = 32;

// A delay longer than the longest is held there, one below the minimum at
// the minimum; one that is not a number reads as the minimum.
inline double clampDelay (double delaySamples, double maxDelay, double minimum) noexcept
{
    return std::max (minimum, std::min (delaySamples, maxDelay));
}

// floor() as an integer; a position before 0 still wraps with the mask.
inline std::int64_t floorToIndex (double position) noexcept
{
    const auto whole = static_cast<std::int64_t> (position);
    return static_cast<double> (whole) > position ? whole - 1 : whole;
}
} // namespace

bool DelayMemoryBank::hasAnyMemory() const noexcept
{
    return std::any_of (data.begin(), data.end(), [] (const double* d)
                        { return d != nullptr; });
}

void DelayMemoryBank::updateMask() noexcept
{
    std::uint64_t frames = 0;

    for (std::size_t k = 0; k < numLines; ++k)
        if (data[k] != nullptr)
            frames = frames == 0 ? usableFrames[k] : std::min (frames, usableFrames[k]);

    mask = frames != 0 ? static_cast<std::int64_t> (frames - 1) : 0;

    if (reader > mask || writer > mask)
        reader = writer = 0;
}

void DelayMemoryBank::setMemory (std::size_t line, double* newData, std::uint64_t frames) noexcept
{
    assert (line < numLines);

    const auto hasMemory = newData != nullptr && frames != 0;
    data[line] = hasMemory ? newData : nullptr;
    usableFrames[line] = hasMemory ? largestPowerOfTwoWithin (frames) : 0;
    updateMask();
}

void DelayMemoryBank::setMaxDelay (std::uint64_t newMaxDelaySamples) noexcept
{
    maxDelaySamples = static_cast<double> (newMaxDelaySamples);

    if (static_cast<std::uint64_t> (reader) >= newMaxDelaySamples || static_cast<std::uint64_t> (writer) >= newMaxDelaySamples)
        reader = writer = 0;
}

void DelayMemoryBank::resetPositions() noexcept { reader = writer = 0; }

void DelayMemoryBank::readLinear (const LineValues& delaySamples, LineValues& out) const noexcept
{
    const auto base = static_cast<double> (reader + mask + 1);
    const auto minimum = reader != writer ? 1.0 : 0.0;
    LineValues position;

    for (std::size_t k = 0; k < numLines; ++k)
        position[k] = base - clampDelay (delaySamples[k], maxDelaySamples, minimum);

    for (std::size_t k = 0; k < numLines; ++k)
    {
        const auto* memory = data[k];

        if (memory == nullptr)
        {
            out[k] = 0.0;
            continue;
        }

        const auto j = floorToIndex (position[k]);
        const auto fraction = position[k] - static_cast<double> (j);
        const auto a = memory[j & mask];
        out[k] = a + fraction * (memory[(j + 1) & mask] - a);
    }
}

void DelayMemoryBank::computeTaps (const LineValues& delaySamples, LagrangeTaps& taps) const noexcept
{
    const auto base = static_cast<double> (reader + mask + 1);
    const auto minimum = reader + 1 != writer ? 1.0 : 0.0;
    LineValues position, fraction;

    for (std::size_t k = 0; k < numLines; ++k)
        position[k] = base - clampDelay (delaySamples[k], maxDelaySamples, minimum);

    for (std::size_t k = 0; k < numLines; ++k)
    {
        const auto whole = floorToIndex (position[k]);
        taps.index[k] = whole & mask;
        fraction[k] = position[k] - static_cast<double> (whole);
    }

    for (std::size_t k = 0; k < numLines; ++k)
    {
        const auto f = fraction[k];
        taps.w0[k] = -lagrangeOuterWeight * f * (f - 1.0) * (f - 2.0);
        taps.w1[k] = lagrangeInnerWeight * (f + 1.0) * (f - 1.0) * (f - 2.0);
        taps.w2[k] = lagrangeInnerWeight * (f + 1.0) * f * (f - 2.0);
        taps.w3[k] = lagrangeOuterWeight * (f + 1.0) * f * (f - 1.0);
    }
}

void DelayMemoryBank::read (const LagrangeTaps& taps, LineValues& out) const noexcept
{
    for (std::size_t k = 0; k < numLines; ++k)
    {
        const auto* memory = data[k];

        if (memory == nullptr)
        {
            out[k] = 0.0;
            continue;
        }

        const auto j = taps.index[k];
        double b0, b1, b2, b3;

        // The four frames lie side by side unless they straddle the end.
        if (j <= mask - 3)
        {
            const auto* frames = memory + j;
            b0 = frames[0];
            b1 = frames[1];
            b2 = frames[2];
            b3 = frames[3];
        }
        else
        {
            b0 = memory[j];
            b1 = memory[(j + 1) & mask];
            b2 = memory[(j + 2) & mask];
            b3 = memory[(j + 3) & mask];
        }

        out[k] = taps.w0[k] * b0 + taps.w1[k] * b1 - taps.w2[k] * b2 + taps.w3[k] * b3;
    }
}

void DelayMemoryBank::write (const LineValues& values) noexcept
{
    writer = reader;

    for (std::size_t k = 0; k < numLines; ++k)
        if (data[k] != nullptr)
            data[k][reader] = values[k];
}

void DelayMemoryBank::advance() noexcept
{
    // The mask is a power of two minus one, so this wraps to 0 at the end.
    reader = (reader + 1) & mask;

    // The write position walks through memory last touched a whole memory
    // length ago; ask for it a few cache lines early.
    if (--samplesToNextPrefetch <= 0)
    {
        samplesToNextPrefetch = samplesPerCacheLine;
        const auto ahead = (reader + prefetchAheadSamples) & mask;

        for (std::size_t k = 0; k < numLines; ++k)
            if (data[k] != nullptr)
                detail::prefetchForWrite (data[k] + ahead);
    }
}

} // namespace corva
