#include "patch/LineRamp.h"

#include "patch/detail/CoreConstants.h"

#include <algorithm>

namespace PRT
{

void LineRamp::prepare (double initialValue, double newTimeMs)
{
    time = newTimeMs;
    keep = 1.0;
    value = initialValue;
    segments.length = 0;
    segments.reserve (reservedSegments * 3);
}

void LineRamp::append (double target, double increment, double end) noexcept
{
    segments.push (target);
    segments.push (increment);
    segments.push (end);
    dropSupersededSegment();
}

void LineRamp::removeFinishedSegments (std::size_t numValues) noexcept
{
    // Shifting in place instead of splicing: a splice would hand back the
    // removed elements in a newly allocated list. One shift per block keeps a
    // block's cost linear in the segments it finishes.
    const std::size_t n = segments.size();

    if (numValues == 0)
        return;

    if (numValues >= n)
    {
        segments.length = 0;
        return;
    }

    for (std::size_t i = numValues; i < n; ++i)
        segments[i - numValues] = segments[i];

    segments.length = n - numValues;
}

void LineRamp::dropSupersededSegment() noexcept
{
    const std::size_t n = segments.size();

    if (n < 9)
        return;

    const double end = segments[n - 1];

    if (!(segments[n - 4] == end && segments[n - 7] == end))
        return;

    // Of three segments that end at the same position, the middle one is never
    // seen. In run() it starts where its predecessor ended, so it writes no
    // sample, and the value it leaves is replaced by the last one's target
    // before anything is written. A later cut never reaches it either: one
    // before its end stops at the first segment, one at or after it passes on
    // to the last. Dropping it keeps a backlog of targets set at one position
    // from piling up segments that every later call would walk again.
    segments[n - 6] = segments[n - 3];
    segments[n - 5] = segments[n - 2];
    segments[n - 4] = segments[n - 1];
    segments.length = n - 3;
}

void LineRamp::setTarget (double target, std::uint64_t sampleCounter, SampleOffset sampleOffset, number sampleRate) noexcept
{
    const double now = static_cast<double> (sampleCounter + static_cast<std::uint64_t> (sampleOffset));

    // Segment ends never decrease along the list (a cut ends at now, after every
    // end before it, and an append ends at or after now; all ends are finite or
    // infinite, never NaN), so the segments that end after now are a tail of
    // it. Walking back over that tail finds the first of them, as a walk from
    // the front would, but touches only segments that are about to be cut or
    // dropped.
    const std::size_t numWholeSegmentValues = segments.size() - segments.size() % 3;
    std::size_t first = numWholeSegmentValues;

    while (first >= 3 && segments[first - 1] > now)
        first -= 3;

    double lastValue = value;
    double lastEnd = static_cast<double> (sampleCounter);

    if (first >= 3)
    {
        lastValue = segments[first - 3];
        lastEnd = segments[first - 1];
    }

    if (first < numWholeSegmentValues)
    {
        // Cut the running segment where the new one starts.
        const double end = segments[first + 2];
        segments[first] = segments[first] - (end - now) * segments[first + 1];
        segments[first + 2] = now;
        segments.length = first + 3;
        lastValue = segments[first];
        lastEnd = now;
        dropSupersededSegment();
    }

    if (now > lastEnd)
        append (lastValue, 0.0, now);

    double lengthSamples = time * sampleRate * detail::secondsPerMs;

    if (!(lengthSamples > 0.0))
        lengthSamples = 1.0;

    append (target, (target - lastValue) / lengthSamples, now + lengthSamples);
}

void LineRamp::run (double* output, Index numSamples, std::uint64_t sampleCounter) noexcept
{
    double v = value;
    Index i = 0;
    std::size_t next = 0; // the first segment not yet finished
    const std::size_t numValues = segments.size();

    while (next + 2 < numValues && i < numSamples)
    {
        const double target = segments[next];
        const double increment = segments[next + 1];
        double remaining = segments[next + 2] - static_cast<double> (sampleCounter + i);

        while (remaining > 0.0 && i < numSamples)
        {
            output[i] = v;
            v += increment;
            ++i;
            remaining -= 1.0;
        }

        // A segment whose end is not a number ends here too, rather than never.
        if (!(remaining > 0.0))
        {
            v = target;
            next += 3;
        }
    }

    removeFinishedSegments (next);
    std::fill (output + i, output + numSamples, v);
    value = v;
}

} // namespace PRT
