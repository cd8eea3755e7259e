#pragma once

#include "patch/GlobalRandom.h"

#include <atomic>
#include <cstdint>

namespace testsupport
{

/**
    Makes the patch's random seeding repeatable while it lives: the global
    generator starts from fixed words and the processor clock reads a value the
    test sets. Restores the standard clock when it goes; the global words stay
    as the test left them.
*/
class FixedPatchRandom
{
public:
    static constexpr PRT::NoiseGenerator::Words defaultWords{{0x0123456789abcdefull, 0xfedcba9876543210ull, 0x0f1e2d3c4b5a6978ull, 0x8796a5b4c3d2e1f0ull}};

    explicit FixedPatchRandom (const PRT::NoiseGenerator::Words& words = defaultWords, std::uint64_t clockTicks = 0)
    {
        PRT::s_globalRandom.setWords (words);
        ticks().store (clockTicks);
        PRT::setProcessorClockSource (&readTicks);
    }

    ~FixedPatchRandom() { PRT::setProcessorClockSource (nullptr); }

    FixedPatchRandom (const FixedPatchRandom&) = delete;
    FixedPatchRandom& operator= (const FixedPatchRandom&) = delete;

    void setClockTicks (std::uint64_t clockTicks) { ticks().store (clockTicks); }

private:
    static std::atomic<std::uint64_t>& ticks()
    {
        static std::atomic<std::uint64_t> value{0};
        return value;
    }

    static std::uint64_t readTicks() noexcept { return ticks().load(); }
};

} // namespace testsupport
