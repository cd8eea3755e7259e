#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport
{

/**
    Repeatable uniform noise in [-1, 1): a 64-bit linear congruential generator
    (Knuth's MMIX constants) read through its top 53 bits. The same seed gives
    the same values on every platform, so tests may pin results made from it.
*/
class TestNoise
{
public:
    explicit TestNoise (std::uint64_t seed = 1) noexcept
        : state (seed)
    {
    }

    /** The next value, in [-1, 1) in steps of 2^-52. */
    double next() noexcept
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double> (state >> 11) * 0x1p-52 - 1.0;
    }

private:
    std::uint64_t state;
};

/** Uniform noise in [-level, level), one channel, repeatable from its seed. */
inline std::vector<double> makeNoise (std::size_t numFrames, double level, std::uint64_t seed = 1)
{
    TestNoise noise (seed);
    std::vector<double> samples (numFrames);

    for (auto& s : samples)
        s = level * noise.next();

    return samples;
}

/** Frame n of a sine of the given frequency that starts at phase 0 in frame 0. */
inline double sineSample (std::size_t frame, double frequencyHz, double sampleRate, double amplitude)
{
    constexpr double twoPi = 6.283185307179586476925;
    return amplitude * std::sin (twoPi * frequencyHz * static_cast<double> (frame) / sampleRate);
}

/** A sine of the given frequency, one channel, from frame startFrame on (so that
    a later call continues where an earlier one ended).
*/
inline std::vector<double> makeSine (std::size_t numFrames, double frequencyHz, double sampleRate, double amplitude = 0.5, std::size_t startFrame = 0)
{
    std::vector<double> samples (numFrames);

    for (std::size_t i = 0; i < numFrames; ++i)
        samples[i] = sineSample (startFrame + i, frequencyHz, sampleRate, amplitude);

    return samples;
}

/** Silence with one sample of the given level at the given position. */
inline std::vector<double> makeImpulse (std::size_t numFrames, std::size_t position = 0, double level = 1.0)
{
    std::vector<double> samples (numFrames, 0.0);

    if (position < numFrames)
        samples[position] = level;

    return samples;
}

/**
    Fills the first numChannels channels of a float buffer with uniform noise in
    [-amplitude, amplitude), drawn channel after channel from a host-side random
    generator. Works with any buffer that has setSample() and getNumSamples() and
    any generator with nextFloat() in [0, 1) (juce::AudioBuffer<float> and
    juce::Random), so that this header needs no JUCE.
*/
template <typename Buffer, typename Random>
void fillWithNoise (Buffer& buffer, int numChannels, Random& random, float amplitude)
{
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
}

/** Writes a sine into one channel of a float buffer, from frame startFrame of the
    sine on (see fillWithNoise for the buffers it takes).
*/
template <typename Buffer>
void fillWithSine (Buffer& buffer, int channel, double frequencyHz, double sampleRate, double amplitude, std::size_t startFrame = 0)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (channel, i, static_cast<float> (sineSample (startFrame + static_cast<std::size_t> (i), frequencyHz, sampleRate, amplitude)));
}

} // namespace testsupport
