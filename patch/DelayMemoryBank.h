#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corva
{

/**
    Sixteen delay memories of one kind (the main delays, or the first or the
    second all-passes of the sixteen network lines), kept as a structure of
    arrays and processed a whole bank at a time.

    The memory is lent: a power-of-two number of doubles per line, given after
    every memory change. The sixteen lines move together: one read position
    that advances by one every sample, one write position (where the bank was
    written last) and one mask, that of the smallest memory in the bank, so
    every read and write stays inside every line's memory. A line without
    memory reads 0 and skips its writes.

    Audio thread only for reads, writes and advance(); allocates nothing.
*/
class DelayMemoryBank
{
public:
    static constexpr std::size_t numLines = 16;
    using LineValues = std::array<double, numLines>;

    /** Coefficients of the outer and the inner two Lagrange taps. */
    static constexpr double lagrangeOuterWeight = 0.1666667;
    static constexpr double lagrangeInnerWeight = 0.5;

    /** Where each line's four-point read lands and how it weighs the four frames. */
    struct LagrangeTaps
    {
        std::array<std::int64_t, numLines> index{}; // first of the four frames, masked
        LineValues w0{}, w1{}, w2{}, w3{};
    };

    /**
        Lends a line its memory (null for none). frames should be a power of
        two; anything else is used down to the largest power of two inside
        it. Positions outside the bank's (new) mask restart at 0.
    */
    void setMemory (std::size_t line, double* data, std::uint64_t frames) noexcept;

    /** The longest delay in samples that reads may ask for. Positions at or
        beyond it restart at 0 (the memory is cleared with a new length anyway).
    */
    void setMaxDelay (std::uint64_t newMaxDelaySamples) noexcept;

    /** Read and write positions back to 0, memory untouched. */
    void resetPositions() noexcept;

    /**
        Linear interpolation delaySamples[k] behind the read position, for
        every line. Each delay is clamped to the longest delay, and to at least
        one sample unless the read position is where the bank was last written.
    */
    void readLinear (const LineValues& delaySamples, LineValues& out) const noexcept;

    /**
        The four-point Lagrange taps for a delay per line: an effective delay of
        delaySamples[k] - 1 (clamps as readLinear(), with the lower clamp of 1
        applying unless the write position is one ahead of the read position).
    */
    void computeTaps (const LineValues& delaySamples, LagrangeTaps& taps) const noexcept;

    /** Reads every line through its tap. */
    void read (const LagrangeTaps& taps, LineValues& out) const noexcept;

    /** Writes every line at the read position, which becomes the write position. */
    void write (const LineValues& values) noexcept;

    /** Moves the read position on by one sample. */
    void advance() noexcept;

    /** True when another bank sits at the same positions with the same mask,
        so that the same taps serve both.
    */
    bool isAlignedWith (const DelayMemoryBank& other) const noexcept
    {
        return reader == other.reader && writer == other.writer && mask == other.mask;
    }

    double getMaxDelay() const noexcept { return maxDelaySamples; }
    std::uint64_t getReadPosition() const noexcept { return static_cast<std::uint64_t> (reader); }
    std::uint64_t getWritePosition() const noexcept { return static_cast<std::uint64_t> (writer); }

    /** Frames every line uses (the smallest memory's); 0 when no line has memory. */
    std::uint64_t getFrames() const noexcept { return hasAnyMemory() ? static_cast<std::uint64_t> (mask + 1) : 0; }
    bool hasMemory (std::size_t line) const noexcept { return data[line] != nullptr; }

private:
    bool hasAnyMemory() const noexcept;
    void updateMask() noexcept;

    std::array<double*, numLines> data{};
    std::array<std::uint64_t, numLines> usableFrames{};
    std::int64_t mask = 0;
    std::int64_t reader = 0;
    std::int64_t writer = 0;
    double maxDelaySamples = 0;
    int samplesToNextPrefetch = 0;
};

} // namespace corva
