#pragma once

#include "patch/LoopBuffer.h"

#include <cstddef>
#include <cstdint>

namespace PRT
{

/**
    Writes the conditioned input into the loop buffer, one frame per sample,
    mixed with what the frame held: new = recordGain x input + overdubGain x old.
    With record gain 0 and overdub gain 1 (the lock) the content stays as it is.

    The position runs on across sample-rate changes and is brought back into
    the buffer by the wrap at the next write, so a new (shorter) buffer takes
    effect at once. Audio thread only; allocates nothing.
*/
class LoopRecorder
{
public:
    /** Nothing depends on the rate: the position keeps its place. */
    void prepare (double sampleRate, std::size_t maxBlockSize) noexcept;

    /** Back to frame 0. */
    void reset() noexcept;

    /** Moves to the next frame; wraps to 0 at the end of the buffer (counts
        on when there is no buffer yet).
    */
    void advance (const LoopBuffer& loop) noexcept;

    /** Writes one frame at the current position. Nothing is written without
        memory; the old content reads as 0 then.
    */
    void write (const LoopBuffer& loop, double input, double recordGain, double overdubGain) noexcept;

    /** The frame write() writes next (loop.frames must not be 0). */
    std::uint64_t currentFrame (const LoopBuffer& loop) const noexcept;

    /** advance() then write() for each of n samples. */
    void writeBlock (const LoopBuffer& loop, const double* input, const double* recordGain, const double* overdubGain, std::size_t n) noexcept;

    /** Whether the next advance() and write() steps write one frame after
        another (wrapping round the loop); if so, first is the frame of the
        first of them. True unless the position is not a whole frame
        (loop.frames must not be 0).
    */
    bool nextFramesSideBySide (const LoopBuffer& loop, std::uint64_t& first) const noexcept;

    /** The position in frames (not yet wrapped into a new, shorter buffer). */
    double getPosition() const noexcept { return recordPosition; }
    void setPosition (double newPosition) noexcept { recordPosition = newPosition; }

private:
    double recordPosition = 0;
};

} // namespace PRT
