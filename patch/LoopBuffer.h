#pragma once

#include "patch/RelaxedSample.h"

#include <cstdint>

namespace PRT
{

/**
    The loop memory as the recorder and the voices see it: interleaved single
    precision frames, of which only channel 0 is used. The memory is lent by
    the patch (it may be absent while frames is not 0); frames and channels
    are what the memory holds. Plain data, no ownership.
*/
struct LoopBuffer
{
    float* data = nullptr;
    std::uint64_t frames = 0;
    std::uint64_t channels = 0;

    /** True when the recorder has somewhere to write and the voices something to read. */
    bool isReadable() const noexcept { return data != nullptr && frames != 0 && channels != 0; }

    /** Channel 0 of a frame, widened; frame must be below frames. */
    double frameAt (std::uint64_t frame) const noexcept { return static_cast<double> (data[frame * channels]); }

    /** Writes channel 0 of a frame as one relaxed atomic store: other threads
        (the editor's waveform) read the memory while the recorder writes it.
    */
    void storeFrame (std::uint64_t frame, float value) const noexcept { storeRelaxed (data + frame * channels, value); }

    /** A relaxed atomic store of one sample (see RelaxedSample.h). */
    static void storeRelaxed (float* destination, float value) noexcept { PRT::storeRelaxed (destination, value); }
};

} // namespace PRT
