/*
 * Owns one vector of samples per channel and keeps two parallel pointer arrays into them, one
 * const and one writable, over the same memory.
 */
#pragma once

#include "runtime/Types.h"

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
            // These pointers refer to the channel's own storage, so a channel must keep its size
            // once the block is built.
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

} // namespace testsupport
