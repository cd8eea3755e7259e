#pragma once

#include "runtime/Types.h"

#include <cmath>
#include <vector>

namespace testsupport
{

/** Channel buffers of doubles with the pointer arrays the runtime takes. */
struct AudioBlock
{
    AudioBlock (std::size_t numChannels, std::size_t numFrames, double fill = 0.0)
        : data (numChannels, std::vector<double> (numFrames, fill))
    {
        for (auto& channel : data)
        {
            readPointers.push_back (channel.data());
            writePointers.push_back (channel.data());
        }
    }

    PRT::ConstSampleArray inputs() const { return readPointers.data(); }
    PRT::SampleArray outputs() { return writePointers.data(); }
    PRT::Index numChannels() const { return data.size(); }
    PRT::Index numFrames() const { return data.empty() ? 0 : data.front().size(); }

    std::vector<std::vector<double>> data;
    std::vector<const double*> readPointers;
    std::vector<double*> writePointers;
};

/** A sine of the given frequency, one channel. */
inline std::vector<double> makeSine (std::size_t numFrames, double frequencyHz, double sampleRate, double amplitude = 0.5)
{
    std::vector<double> samples (numFrames);
    for (std::size_t i = 0; i < numFrames; ++i)
        samples[i] = amplitude * std::sin (2.0 * M_PI * frequencyHz * static_cast<double> (i) / sampleRate);
    return samples;
}

/** A unit impulse at the given position. */
inline std::vector<double> makeImpulse (std::size_t numFrames, std::size_t position = 0)
{
    std::vector<double> samples (numFrames, 0.0);
    if (position < numFrames)
        samples[position] = 1.0;
    return samples;
}

} // namespace testsupport
