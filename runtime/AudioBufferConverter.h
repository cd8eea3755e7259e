#pragma once

#include "runtime/Types.h"

#include <memory>
#include <vector>

namespace PRT
{

/**
    Double-precision channel buffers for one block, reused from block to block.
    The buffers keep their capacity: a block of another length that fits
    allocates nothing, so hosts that vary their block sizes never make the
    audio thread allocate; only more channels, other channels or a longer block
    than ever before reallocate.
*/
class AudioBufferConverterData
{
public:
    /** Readies channels buffers of at least frames doubles each. Contents are
        undefined until written. Allocates only when the channel count changes
        or the block is longer than the capacity.
    */
    void setup (Index channels, Index frames);

    /** Makes room ahead of time (off the audio thread) for blocks of up to frames. */
    void reserve (Index channels, Index frames);

    Index getCapacity() const noexcept { return capacityFrames; }

    Index getNumChannels() const noexcept { return numChannels; }
    Index getNumFrames() const noexcept { return numFrames; }

    /** The channel pointers, as the engine takes them. */
    SampleArray getChannels() const noexcept { return channelPointers.data(); }
    ConstSampleArray getConstChannels() const noexcept { return constChannelPointers.data(); }

private:
    void allocate (Index channels, Index frames);

    Index numChannels = 0;
    Index numFrames = 0;
    Index capacityFrames = 0;
    std::vector<std::unique_ptr<SampleValue[]>> buffers;
    std::vector<SampleValue*> channelPointers;
    std::vector<const SampleValue*> constChannelPointers;
};

/** Widens a block of single-precision input channels into its converter data. */
class AudioInBufferConverter
{
public:
    AudioInBufferConverter (const float* const* inputs, Index numInputs, Index frames, AudioBufferConverterData& data);
};

/**
    Holds the double-precision output buffers for one block and narrows them
    (rounding to nearest) into the caller's single-precision channels when it
    is destroyed, also when processing ended by an exception.
*/
class AudioOutBufferConverter
{
public:
    AudioOutBufferConverter (float* const* outputsToFill, Index numOutputsToFill, Index framesToFill, AudioBufferConverterData& data);
    ~AudioOutBufferConverter();

    AudioOutBufferConverter (const AudioOutBufferConverter&) = delete;
    AudioOutBufferConverter& operator= (const AudioOutBufferConverter&) = delete;

private:
    float* const* outputs;
    Index numOutputs;
    Index frames;
    AudioBufferConverterData& converterData;
};

} // namespace PRT
