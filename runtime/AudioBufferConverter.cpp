/*
 * Converts audio blocks between the caller's float channels and double-precision buffers that
 * outlive the block. The input converter sizes and fills its buffers in its constructor. The
 * output converter sizes them in its constructor but copies them out in its destructor, so
 * processing has to happen while it is alive.
 */
#include "runtime/AudioBufferConverter.h"

#include <algorithm>

namespace PRT
{

void AudioBufferConverterData::setup (Index channels, Index frames)
{
    if (channels != numChannels || frames > capacityFrames)
        allocate (channels, frames);

    numFrames = frames;
}

void AudioBufferConverterData::reserve (Index channels, Index frames)
{
    // A new channel count drops the old capacity: with 2 channels of 512 frames, a call for (2,
    // 256) does nothing, while (1, 256) reallocates and leaves room for 256.
    if (channels != numChannels || frames > capacityFrames)
        allocate (channels, std::max (frames, channels == numChannels ? capacityFrames : Index{0}));
}

void AudioBufferConverterData::allocate (Index channels, Index frames)
{
    buffers.clear();
    channelPointers.clear();
    constChannelPointers.clear();

    // With the room reserved, emplace_back below never has to grow the vector, so a block fresh
    // from new always reaches its unique_ptr.
    buffers.reserve (static_cast<std::size_t> (channels));
    channelPointers.reserve (static_cast<std::size_t> (channels));
    constChannelPointers.reserve (static_cast<std::size_t> (channels));

    for (Index channel = 0; channel < channels; ++channel)
    {
        // Never a zero-length allocation, so that every channel has a valid pointer.
        buffers.emplace_back (new SampleValue[frames > 0 ? frames : 1]);
        channelPointers.push_back (buffers.back().get());
        constChannelPointers.push_back (buffers.back().get());
    }

    numChannels = channels;
    capacityFrames = frames;
}

AudioInBufferConverter::AudioInBufferConverter (const float* const* inputs, Index numInputs, Index frames, AudioBufferConverterData& data)
{
    data.setup (numInputs, frames);
    const auto channels = data.getChannels();

    for (Index channel = 0; channel < numInputs; ++channel)
    {
        const float* source = inputs[channel];
        SampleValue* destination = channels[channel];

        for (Index i = 0; i < frames; ++i)
            destination[i] = static_cast<SampleValue> (source[i]);
    }
}

AudioOutBufferConverter::AudioOutBufferConverter (float* const* outputsToFill, Index numOutputsToFill, Index framesToFill, AudioBufferConverterData& data)
    : outputs (outputsToFill)
    , numOutputs (numOutputsToFill)
    , frames (framesToFill)
    , converterData (data)
{
    // Only the size is set. The samples are whatever the buffers held before, and the destructor
    // copies them out unless they are overwritten.
    converterData.setup (numOutputs, frames);
}

AudioOutBufferConverter::~AudioOutBufferConverter()
{
    const auto channels = converterData.getChannels();

    for (Index channel = 0; channel < numOutputs; ++channel)
    {
        const SampleValue* source = channels[channel];
        float* destination = outputs[channel];

        for (Index i = 0; i < frames; ++i)
            destination[i] = static_cast<float> (source[i]);
    }
}

} // namespace PRT
