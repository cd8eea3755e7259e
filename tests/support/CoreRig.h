/*
 * Drives a signal core with seeded noise and control signals that a test can set. The constructor
 * hands the core its delay memories, resets and prepares it, gives it the loop buffer, and then
 * sizes the block buffers and fills the controls with constants. For each block, run() draws fresh
 * noise, points the core's inputs and outputs at the rig's buffers, processes and then calls the
 * callback. The same buffers serve every block, so a test that needs the results of an earlier
 * block must copy them in the callback.
 */
#pragma once

#include "patch/SignalCore.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace testsupport
{

/** xoshiro256+ giving uniform values in [-1, 1), seeded by splitmix64. */
class UniformNoise
{
public:
    explicit UniformNoise (std::uint64_t seed = 1)
    {
        // The four words are mixed from four different counter values by a mapping that can be
        // inverted, so at most one of them is zero. An all-zero state, from which the generator
        // would never leave zero, cannot arise.
        for (auto& word : s)
        {
            seed += 0x9e3779b97f4a7c15ull;
            auto z = seed;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            word = z ^ (z >> 31);
        }
    }

    double next()
    {
        // The result and the shifted word are both taken from the old state, so they must be read
        // before the updates below change s[0] and s[1].
        const auto result = s[0] + s[3];
        const auto t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        // Rotates the word left by 45 bits: the 19 bits pushed out at the top return at the
        // bottom.
        s[3] = (s[3] << 45) | (s[3] >> 19);
        // The top 53 bits, 0 to 2^53 - 1, scaled by 2^-52 reach from 0 to just under 2.
        // Subtracting 1 maps 0 to -1 and 2^52 to 0, and 1 itself is never reached.
        return static_cast<double> (result >> 11) * 0x1.0p-52 - 1.0;
    }

private:
    std::array<std::uint64_t, 4> s{};
};

/**
    A signal core with its own memories (loop buffer of five seconds, 48 delay
    memories sized as the patch sizes them), eight noise sources and the signal
    buffers of one block: run() feeds it a mono input block by block.
*/
struct CoreRig
{
    static constexpr std::size_t numVoices = corva::SignalCore::numVoices;

    explicit CoreRig (double sampleRateToUse = 44100.0, std::size_t blockSizeToUse = 512, std::uint64_t seed = 1)
        : sampleRate (sampleRateToUse)
        , blockSize (blockSizeToUse)
        , loopMemory (static_cast<std::size_t> (5.0 * sampleRateToUse), 0.0f)
    {
        // Each source gets its own seed: with seed 1 they are 1000, 1001 and so on, with seed 2
        // they start at 2000, so neighbouring rig seeds share no source.
        for (std::size_t g = 0; g < noise.size(); ++g)
            noise[g] = UniformNoise (seed * 1000 + g);

        const auto mainFrames = corva::FeedbackDelayNetwork::memoryFramesFor (corva::FeedbackDelayNetwork::mainDelaySizeSamples (sampleRate));
        const auto allpassFrames = corva::FeedbackDelayNetwork::memoryFramesFor (corva::FeedbackDelayNetwork::allpassDelaySizeSamples (sampleRate));

        auto& network = core.getNetwork();

        for (std::size_t k = 0; k < 16; ++k)
        {
            // The vector gets its full size before its address is handed over, because a later
            // resize could move the storage.
            mainMemory[k].assign (mainFrames, 0.0);
            network.setMainDelayMemory (k, mainMemory[k].data(), mainFrames);

            for (std::size_t stage = 0; stage < 2; ++stage)
            {
                allpassMemory[stage][k].assign (allpassFrames, 0.0);
                network.setAllpassMemory (k, stage, allpassMemory[stage][k].data(), allpassFrames);
            }
        }

        core.reset();
        core.prepare (sampleRate, blockSize);
        core.setLoopBuffer ({loopMemory.data(), loopMemory.size(), 1});

        for (auto& d : draws)
            d.assign (blockSize, 0.0);

        for (auto* signal : {&triggerRate, &startBase, &recordGain, &overdubGain, &wetLeft, &wetRight, &activeVoices})
            signal->assign (blockSize, 0.0);

        for (std::size_t v = 0; v < numVoices; ++v)
        {
            readPosition[v].assign (blockSize, 0.0);
            windowLevel[v].assign (blockSize, 0.0);
        }

        // The control buffers hold one value per frame. These constants stay in force until a test
        // overwrites them.
        std::fill (triggerRate.begin(), triggerRate.end(), 10.0);
        std::fill (startBase.begin(), startBase.end(), 1.0);
        setGains (1.0, 0.5);
    }

    /** The settings the patch's parameters give at their defaults. */
    static corva::SignalCore::Settings defaultSettings()
    {
        corva::SignalCore::Settings s;
        s.baseDelayMs = 998.998997995992;
        s.damping = 0.34;
        s.loopBlend = 0.4;
        s.voiceLengthMs = 5000;
        // About 1.606 ms. The modulation depth below uses the same fraction without the offset of
        // 1 and comes to about 0.606 ms.
        s.jitterDepthMs = 1.0 + 3.0 * 0.20202020202020204;
        s.octaveJumps = 1;
        s.startSpread = 1;
        s.windowShape = 0.01;
        s.rateSpreadOctaves = 0.5;
        s.spread = 0.01;
        s.recirculation = 0;
        s.allpassGain = 0.54;
        s.modRateHz = 0.1;
        s.modDepthMs = 3.0 * 0.20202020202020204;
        return s;
    }

    // Fills the whole block buffers, so the new gains apply from the first frame of the next block
    // processed.
    void setGains (double record, double overdub)
    {
        std::fill (recordGain.begin(), recordGain.end(), record);
        std::fill (overdubGain.begin(), overdubGain.end(), overdub);
    }

    /**
        Runs the whole input through the core in blocks; calls onBlock (start, n)
        after each block with the outputs of that block in the rig's signals.
    */
    template <typename OnBlock>
    void run (const double* input, std::size_t numSamples, OnBlock&& onBlock)
    {
        for (std::size_t start = 0; start < numSamples; start += blockSize)
        {
            // The last block may be shorter: 1000 samples in blocks of 512 run as 512 and then
            // 488.
            const auto n = std::min (blockSize, numSamples - start);

            // Only n values are drawn per source, and each source has its own generator, so the
            // noise at a given sample does not depend on the block size.
            for (std::size_t g = 0; g < noise.size(); ++g)
                for (std::size_t i = 0; i < n; ++i)
                    draws[g][i] = noise[g].next();

            corva::SignalCore::Inputs in;
            in.input = input + start;
            // The input pointer advances with start, but the controls are read from the start of
            // their buffers in each block, so a pattern written into them repeats every block
            // unless the callback changes it.
            in.triggerRate = triggerRate.data();
            in.startBase = startBase.data();
            in.recordGain = recordGain.data();
            in.overdubGain = overdubGain.data();

            for (std::size_t g = 0; g < noise.size(); ++g)
                in.uniformDraws[g] = draws[g].data();

            corva::SignalCore::Outputs out;
            out.wetLeft = wetLeft.data();
            out.wetRight = wetRight.data();
            out.activeVoices = activeVoices.data();

            for (std::size_t v = 0; v < numVoices; ++v)
            {
                out.readPosition[v] = readPosition[v].data();
                out.windowLevel[v] = windowLevel[v].data();
            }

            core.process (in, settings, out, n);
            onBlock (start, n);
        }
    }

    void run (const double* input, std::size_t numSamples)
    {
        run (input, numSamples, [] (std::size_t, std::size_t) {});
    }

    double sampleRate;
    std::size_t blockSize;
    corva::SignalCore core;
    corva::SignalCore::Settings settings = defaultSettings();

    // Five seconds of mono samples, for example 220500 floats at 44100 Hz.
    std::vector<float> loopMemory;
    std::array<std::vector<double>, 16> mainMemory;
    std::array<std::array<std::vector<double>, 16>, 2> allpassMemory;

    std::array<UniformNoise, corva::SignalCore::numNoiseSources> noise;
    std::array<std::vector<double>, corva::SignalCore::numNoiseSources> draws;
    std::vector<double> triggerRate, startBase, recordGain, overdubGain;
    std::vector<double> wetLeft, wetRight, activeVoices;
    std::array<std::vector<double>, numVoices> readPosition, windowLevel;
};

} // namespace testsupport
