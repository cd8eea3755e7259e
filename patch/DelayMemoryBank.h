#pragma once

#include "patch/detail/CoreConstants.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace PRT
{

/**
    The delay memories of one kind across the sixteen network lines (the main
    delays, or both all-passes of every line), with the positions they share.

    The memory is lent: a power-of-two number of doubles per memory, given after
    every memory change. All memories of a bank move together: one read
    position that advances by one every sample, one write position (where the
    bank was written last) and one mask, that of the smallest memory in the
    bank, so every masked position lies inside every memory. A memory that is
    absent (null) reads 0 and takes no writes.

    The network reads and writes the memories directly in its sample loops;
    this class keeps the binding and the positions. Allocates nothing.
*/
template <std::size_t numStages>
class DelayMemoryBank
{
public:
    static constexpr std::size_t numLines = detail::numNetworkLines;

    /** The most frames a memory is used for (read positions stay exact in the network's arithmetic). */
    static constexpr std::uint64_t maxFrames = std::uint64_t{1} << 30;

    /**
        Lends one memory (null for none). frames should be a power of two;
        anything else is used down to the largest power of two inside it.
        Positions outside the bank's new mask restart at 0.
    */
    void setMemory (std::size_t stage, std::size_t line, double* newData, std::uint64_t frames) noexcept
    {
        assert (stage < numStages && line < numLines);
        const auto present = newData != nullptr && frames != 0;
        data[stage][line] = present ? newData : nullptr;
        usableFrames[stage][line] = present ? largestPowerOfTwoWithin (frames) : 0;
        updateMask();
    }

    /** The longest delay in samples a read may ask for. Positions at or beyond
        it restart at 0 (the memory is cleared for a new length anyway).
    */
    void setMaxDelay (std::uint64_t newMaxDelaySamples) noexcept
    {
        maxDelaySamples = static_cast<double> (newMaxDelaySamples);

        if (static_cast<std::uint64_t> (reader) >= newMaxDelaySamples || static_cast<std::uint64_t> (writer) >= newMaxDelaySamples)
            reader = writer = 0;
    }

    /** Read and write positions back to 0; the memory is untouched. */
    void resetPositions() noexcept { reader = writer = 0; }

    /** Moves on by numSamples samples that have all been written: the last
        of them becomes the write position.
    */
    void advance (std::size_t numSamples) noexcept
    {
        if (numSamples == 0)
            return;

        writer = (reader + static_cast<std::int64_t> (numSamples) - 1) & mask;
        reader = (writer + 1) & mask;
    }

    double* getMemory (std::size_t stage, std::size_t line) const noexcept { return data[stage][line]; }
    std::int64_t getMask() const noexcept { return mask; }
    std::int64_t getReadPosition() const noexcept { return reader; }
    std::int64_t getWritePosition() const noexcept { return writer; }
    double getMaxDelay() const noexcept { return maxDelaySamples; }

    /** Frames every memory of the bank uses (the smallest one's); 0 without any. */
    std::uint64_t getFrames() const noexcept { return hasAnyMemory() ? static_cast<std::uint64_t> (mask + 1) : 0; }

    bool hasAllMemory (std::size_t line) const noexcept
    {
        for (std::size_t stage = 0; stage < numStages; ++stage)
            if (data[stage][line] == nullptr)
                return false;

        return true;
    }

private:
    static std::uint64_t largestPowerOfTwoWithin (std::uint64_t frames) noexcept
    {
        std::uint64_t p = 1;

        while (p <= frames / 2 && p < maxFrames)
            p *= 2;

        return p;
    }

    bool hasAnyMemory() const noexcept
    {
        for (const auto& stage : data)
            for (const auto* memory : stage)
                if (memory != nullptr)
                    return true;

        return false;
    }

    void updateMask() noexcept
    {
        std::uint64_t frames = 0;

        for (std::size_t stage = 0; stage < numStages; ++stage)
            for (std::size_t line = 0; line < numLines; ++line)
                if (data[stage][line] != nullptr)
                    frames = frames == 0 ? usableFrames[stage][line] : (usableFrames[stage][line] < frames ? usableFrames[stage][line] : frames);

        mask = frames != 0 ? static_cast<std::int64_t> (frames - 1) : 0;

        if (reader > mask || writer > mask)
            reader = writer = 0;
    }

    std::array<std::array<double*, numLines>, numStages> data{};
    std::array<std::array<std::uint64_t, numLines>, numStages> usableFrames{};
    std::int64_t mask = 0;
    std::int64_t reader = 0;
    std::int64_t writer = 0;
    double maxDelaySamples = 0;
};

} // namespace PRT
