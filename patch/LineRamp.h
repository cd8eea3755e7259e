#pragma once

#include "patch/PatchList.h"
#include "runtime/Types.h"

namespace PRT
{

/**
    A ramp that turns targets into linear segments of a control signal.

    Setting a target at a sample offset inside the current block cuts any
    segment still running at that point (keeping the value it reached there)
    and appends a segment to the target over `time` milliseconds. Segments are
    triples (target, increment per sample, end position) with positions in
    samples counted by the owning patch's sample counter.

    Targets set at one position supersede each other: of the segments that
    end there only the first and the last can still be heard, and the ones in
    between are dropped. A backlog of targets delivered at one offset thus
    holds at most three segments. setTarget() walks only the segments it cuts
    or drops (constant time on average) and run() takes time linear in the
    block and the segments it finishes.

    setTarget() runs where the engine delivers events and run() in the block
    loop, both on the audio thread; neither allocates as long as the segments
    fit the storage reserved by prepare().
*/
class LineRamp
{
public:
    /** Segments the storage holds without growing. The targets set at one
        position of a block leave at most two segments that end there, so this
        covers targets at up to 500 positions of one block, however many
        arrive at each.
    */
    static constexpr std::size_t reservedSegments = 1024;

    /** Resets to the given value with no segments, and reserves the segment storage. May allocate. */
    void prepare (double initialValue, double newTimeMs = 10.0);

    /**
        Starts a ramp to target at the given sample offset of the current block.
        sampleCounter counts the samples before the current block.
    */
    void setTarget (double target, std::uint64_t sampleCounter, SampleOffset sampleOffset, number sampleRate) noexcept;

    /** Writes the ramp's next numSamples values to output and keeps the last one. */
    void run (double* output, Index numSamples, std::uint64_t sampleCounter) noexcept;

    bool hasSegments() const noexcept { return segments.size() > 0; }

    double time = 10.0; // ms per segment
    double keep = 1.0;  // carried along; the ramp itself does not read it
    patchlist segments; // triples: target, increment per sample, end position
    double value = 0.0; // current output value

private:
    void append (double target, double increment, double end) noexcept;
    void removeFinishedSegments (std::size_t numValues) noexcept;
    void dropSupersededSegment() noexcept;
};

} // namespace PRT
