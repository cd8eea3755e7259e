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
}

void LineRamp::removeFirstSegment() noexcept
{
    // Shifting in place instead of splicing: a splice would hand back the
    // removed elements in a newly allocated list.
    const std::size_t n = segments.size();

    if (n <= 3)
    {
        segments.length = 0;
        return;
    }

    for (std::size_t i = 3; i < n; ++i)
        segments[i - 3] = segments[i];

    segments.length = n - 3;
}

void LineRamp::setTarget (double target, std::uint64_t sampleCounter, SampleOffset sampleOffset, number sampleRate) noexcept
{
    const double now = static_cast<double> (sampleCounter + static_cast<std::uint64_t> (sampleOffset));
    double lastValue = value;
    double lastEnd = static_cast<double> (sampleCounter);

    if (segments.size() > 0)
    {
        for (std::size_t i = 0; i + 2 < segments.size(); i += 3)
        {
            const double end = segments[i + 2];

            if (end > now)
            {
                // Cut the running segment where the new one starts.
                segments[i] = segments[i] - (end - now) * segments[i + 1];
                segments[i + 2] = now;
                segments.length = i + 3;
                lastValue = segments[i];
                lastEnd = now;
                break;
            }

            lastValue = segments[i];
            lastEnd = end;
        }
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

    while (segments.size() > 0 && i < numSamples)
    {
        const double target = segments[0];
        const double increment = segments[1];
        double remaining = segments[2] - static_cast<double> (sampleCounter + i);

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
            removeFirstSegment();
        }
    }

    std::fill (output + i, output + numSamples, v);
    value = v;
}

} // namespace PRT
