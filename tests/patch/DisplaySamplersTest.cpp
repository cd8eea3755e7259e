/*
 * Checks how sixteen samplers turn blocks of signal into timed values for the display. A rig feeds
 * each sampler its own ramp, so that a received value tells both the sampler and the sample it
 * came from. The recording engine keeps the clocks that processBlock schedules, in order, and the
 * tests read them back after one or more blocks.
 */
#include "patch/DisplaySamplers.h"

#include "tests/support/RecordingEngine.h"
#include "tests/support/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

using PRT::DisplaySamplers;
using testsupport::RecordingEngine;

namespace
{

// The pointers refer to the rig's own sources and the target to its own patch, so a copy of a rig
// would still refer to the first one.
struct SamplerRig
{
    explicit SamplerRig (std::size_t blockSize)
        : ramp (blockSize)
    {
        // Each sampler reads a ramp of its own: value = 1000 x sampler + sample.
        for (std::size_t s = 0; s < DisplaySamplers::numSamplers; ++s)
        {
            sources[s].resize (blockSize);
            std::iota (sources[s].begin(), sources[s].end(), 1000.0 * double (s));
            pointers[s] = sources[s].data();
        }
    }

    void runBlock (double blockStartMs, double sampleRate)
    {
        // The ramp gives only the block's length here; the samplers read their values through the
        // pointers.
        samplers.processBlock (pointers, ramp.size(), blockStartMs, sampleRate, 1.0 / sampleRate, {&engine, target});
    }

    std::vector<double> ramp;
    std::array<std::vector<double>, DisplaySamplers::numSamplers> sources;
    std::array<const double*, DisplaySamplers::numSamplers> pointers;
    DisplaySamplers samplers;
    RecordingEngine engine;
    testsupport::RecordingPatcher patch;
    PRT::EventTarget* target = &patch;
};

} // namespace

TEST (DisplaySamplersTest, ReadPositionsComeFirstThenWindowLevelsUnderTheirFixedClocks)
{
    EXPECT_EQ (DisplaySamplers::clockIdOf (0), -873183085);  // "index_1"
    EXPECT_EQ (DisplaySamplers::clockIdOf (7), -1136472945); // "index_8"
    EXPECT_EQ (DisplaySamplers::clockIdOf (8), 1033938262);  // "win_1"
    EXPECT_EQ (DisplaySamplers::clockIdOf (15), 770648402);  // "win_8"
}

TEST (DisplaySamplersTest, EachSamplerTakesAValuePerMillisecondStampedAtTheBlockEnd)
{
    SamplerRig rig (512);
    rig.runBlock (100.0, 44100.0);

    // 12 values per sampler in the first block (samples 0, 45, 89, ... 486), sampler by sampler.
    ASSERT_EQ (rig.engine.clocks.size(), 16u * 12u);

    // A millisecond is 44.1 samples, and each value is taken at the first whole sample at or after
    // its due time: 44.1 gives 45, 88.2 gives 89 and 132.3 gives 133.
    const std::vector<double> firstSamples{0, 45, 89, 133};

    for (std::size_t s = 0; s < DisplaySamplers::numSamplers; ++s)
    {
        for (std::size_t j = 0; j < 12; ++j)
        {
            // With twelve clocks per sampler, value 2 of sampler 3 is entry 3 x 12 + 2 = 38.
            const auto& clock = rig.engine.clocks[s * 12 + j];
            EXPECT_EQ (clock.id, DisplaySamplers::clockIdOf (s));
            EXPECT_TRUE (clock.hasValue);
            EXPECT_EQ (clock.target, rig.target);
            EXPECT_DOUBLE_EQ (clock.time, 100.0 + 512.0 * 1000.0 / 44100.0);

            if (j < firstSamples.size())
            {
                EXPECT_EQ (clock.value, 1000.0 * double (s) + firstSamples[j]);
            }
        }
    }
}

TEST (DisplaySamplersTest, TheySendAThousandValuesASecondAtAnyRate)
{
    for (double rate : {44100.0, 96000.0})
    {
        SamplerRig rig (512);
        std::vector<std::size_t> perBlock;
        const auto numBlocks = static_cast<int> (rate / 512.0);

        for (int b = 0; b < numBlocks; ++b)
        {
            const auto before = rig.engine.clocks.size();
            rig.runBlock (0.0, rate);
            perBlock.push_back ((rig.engine.clocks.size() - before) / 16);
        }

        const auto total = std::accumulate (perBlock.begin(), perBlock.end(), std::size_t{0});
        // At 44100 Hz, 86 blocks hold 44032 samples, or 998.5 ms, so about 998 values are due; the
        // tolerance of 1 covers the part of an interval left over.
        EXPECT_NEAR (double (total), 1000.0 * numBlocks * 512.0 / rate, 1.0) << rate;

        if (rate == 44100.0)
        {
            // A block lasts 11.6 ms, so the count can only stay even over time if the remainder
            // carries over from block to block.
            for (auto n : perBlock)
                EXPECT_TRUE (n == 11 || n == 12) << n;
        }
    }
}

TEST (DisplaySamplersTest, ASamplerWithoutIntervalNeitherSendsNorCounts)
{
    SamplerRig rig (64);
    rig.samplers.setInterval (3, 0.0);
    rig.runBlock (0.0, 44100.0);

    // A zero interval stops the count as well, while the neighbouring sampler counts all 64
    // samples.
    EXPECT_EQ (rig.samplers.getCount (3), 0);
    EXPECT_EQ (rig.samplers.getCount (4), 64);

    for (const auto& clock : rig.engine.clocks)
        EXPECT_NE (clock.id, DisplaySamplers::clockIdOf (3));
}

TEST (DisplaySamplersTest, AnEmptyBlockSendsNothing)
{
    SamplerRig rig (0);
    rig.runBlock (0.0, 44100.0);
    EXPECT_TRUE (rig.engine.clocks.empty());
}
