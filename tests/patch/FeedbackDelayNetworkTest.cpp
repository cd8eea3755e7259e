/*
 * Checks a network of sixteen delay lines fed back through a signed matrix, first against a plain
 * reference and then property by property. NetworkRig lends the network its memories, copies each
 * block of inputs into the network's buffers and collects left and right; ReferenceNetwork
 * computes the same one sample at a time. A comparison needs both built from one MemoryLayout and
 * run with the same settings. The network's state stays in the rig between runs, and the lent
 * memories can be read afterwards to see what the lines wrote.
 */
#include "patch/FeedbackDelayNetwork.h"

#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using PRT::FeedbackDelayNetwork;
using PRT::FeedbackMatrix;

namespace
{

constexpr double sampleRate = 44100.0;
constexpr std::size_t numLines = FeedbackDelayNetwork::numLines;
constexpr std::uint64_t mainFrames = 32768, allpassFrames = 131072;
// The longest delays in samples, half a second and two seconds at 44100 Hz; the frame counts above
// are the smallest powers of two that hold them.
constexpr std::uint64_t mainSize = 22050, allpassSize = 88200;

/** Per-sample inputs of the network beyond its settings. */
struct SampleInputs
{
    // The scaled input is common to all lines, while each line has a voice part of its own;
    // loopBlend moves between the two.
    double scaledInput = 0, jitterMs = 0, spread = 0, baseDelayMs = 0;
    FeedbackDelayNetwork::LineValues voiceParts{};
};

/** How a rig's memories differ from what the patch lends. */
struct MemoryLayout
{
    std::uint64_t maxDelayScale = 1;              // the longest delays asked for, in memory lengths
    std::size_t lineWithoutMainMemory = numLines; // a line whose main delay has no memory (none: numLines)
};

/** A network with memories of its own, as the patch lends them at 44100 Hz. */
struct NetworkRig
{
    explicit NetworkRig (const MemoryLayout& layout = {}, double rate = sampleRate)
    {
        for (std::size_t k = 0; k < numLines; ++k)
        {
            main[k].assign (mainFrames, 0.0);
            network.setMainDelayMemory (k, k == layout.lineWithoutMainMemory ? nullptr : main[k].data(), mainFrames);

            for (std::size_t stage = 0; stage < 2; ++stage)
            {
                allpass[stage][k].assign (allpassFrames, 0.0);
                network.setAllpassMemory (k, stage, allpass[stage][k].data(), allpassFrames);
            }
        }

        network.reset();
        network.prepare (rate, 512);

        // A scale of 2 asks for main delays of 65536 frames in memories of 32768.
        if (layout.maxDelayScale > 1)
            network.setMaxDelays (mainFrames * layout.maxDelayScale, allpassFrames * layout.maxDelayScale);
        else
            network.setMaxDelays (mainSize, allpassSize);
    }

    /** Runs the inputs in blocks of blockSize; returns left and right. */
    std::pair<std::vector<double>, std::vector<double>> run (const std::vector<SampleInputs>& inputs, std::size_t blockSize = FeedbackDelayNetwork::maxBlockSamples)
    {
        std::vector<double> left (inputs.size()), right (inputs.size());

        for (std::size_t start = 0; start < inputs.size(); start += blockSize)
        {
            const auto n = std::min (blockSize, inputs.size() - start);
            // The network owns these buffers and each block fills them from index 0, while the
            // outputs are written on from start.
            auto& in = network.inputs();

            for (std::size_t i = 0; i < n; ++i)
            {
                const auto& s = inputs[start + i];
                in.scaledInput[i] = s.scaledInput;
                in.jitterMs[i] = s.jitterMs;
                in.spread[i] = s.spread;
                in.baseDelayMs[i] = s.baseDelayMs;

                for (std::size_t k = 0; k < numLines; ++k)
                    in.voiceParts[k][i] = s.voiceParts[k];
            }

            network.process (n, settings, left.data() + start, right.data() + start);
        }

        return {left, right};
    }

    FeedbackDelayNetwork network;
    FeedbackDelayNetwork::Settings settings;
    std::array<std::vector<double>, numLines> main;
    std::array<std::array<std::vector<double>, numLines>, 2> allpass;
};

/**
    The network written out sample by sample as plainly as possible: sixteen
    direct sines, the signed sums of the matrix, one read and write position per
    delay. The patch's network must give the same within rounding.
*/
class ReferenceNetwork
{
public:
    // A ring in which reader is the frame of the current sample and writer the frame last written.
    // The size limits the delay and may exceed the memory's length.
    struct Delay
    {
        std::vector<double> memory;
        std::uint64_t reader = 0, writer = 0, size = 0;
        bool absent = false; // reads 0, takes no writes

        double readLinear (double d) const
        {
            if (absent)
                return 0.0;

            const auto n = memory.size();
            // Before this sample's write the frame at the reader still holds old data, so the
            // shortest delay is one sample; only when reader and writer coincide, as at the start,
            // is zero allowed.
            d = d > double (size) ? double (size) : std::max (reader != writer ? 1.0 : 0.0, d);
            // Adding n first keeps the position from going negative for delays up to the memory's
            // length: reader 2 and delay 5 give n - 3, the frame five back across the wrap.
            const auto pos = double (reader + n) - d;
            const auto j = static_cast<std::uint64_t> (std::floor (pos));
            const auto f = pos - std::floor (pos);
            const auto a = memory[j % n];
            return a + f * (memory[(j + 1) % n] - a);
        }

        double readLagrange (double d) const
        {
            const auto n = memory.size();
            d = d > double (size) ? double (size) : std::max (reader + 1 != writer ? 1.0 : 0.0, d);
            const auto pos = double (reader + n) - d;
            const auto j = static_cast<std::uint64_t> (std::floor (pos));
            const auto f = pos - std::floor (pos);
            const double b[] = {memory[j % n], memory[(j + 1) % n], memory[(j + 2) % n], memory[(j + 3) % n]};
            // These are the weights of a cubic through four neighbouring frames. At f = 0 they are
            // 0, 1, 0 and 0, so the result is b[1], one frame newer than readLinear gives for the
            // same delay. The rounded 0.1666667 differs from 1/6 by about 3e-8, so putting the
            // exact fraction here could break the 1e-9 agreement.
            return -0.1666667 * f * (f - 1) * (f - 2) * b[0] + 0.5 * (f + 1) * (f - 1) * (f - 2) * b[1] - 0.5 * (f + 1) * f * (f - 2) * b[2] + 0.1666667 * (f + 1) * f * (f - 1) * b[3];
        }

        void write (double v)
        {
            writer = reader;

            if (!absent)
                memory[reader] = v;
        }

        void advance() { reader = reader + 1 == memory.size() ? 0 : reader + 1; }
    };

    explicit ReferenceNetwork (const MemoryLayout& layout = {})
    {
        const auto scaled = layout.maxDelayScale > 1;

        for (std::size_t k = 0; k < numLines; ++k)
        {
            // The sizes must be those NetworkRig asks for, or the two networks would limit their
            // delays differently.
            main[k] = {std::vector<double> (mainFrames), 0, 0, scaled ? mainFrames * layout.maxDelayScale : mainSize, k == layout.lineWithoutMainMemory};
            first[k] = {std::vector<double> (allpassFrames), 0, 0, scaled ? allpassFrames * layout.maxDelayScale : allpassSize};
            second[k] = {std::vector<double> (allpassFrames), 0, 0, scaled ? allpassFrames * layout.maxDelayScale : allpassSize};
        }
    }

    std::pair<double, double> processSample (const SampleInputs& in, const FeedbackDelayNetwork::Settings& s)
    {
        std::array<double, numLines> m, y;

        // All main delays are read before any is written, because the matrix below feeds every
        // line from the outputs of all sixteen.
        for (std::size_t k = 0; k < numLines; ++k)
            m[k] = main[k].readLinear ((in.jitterMs + FeedbackDelayNetwork::lineDelayMs[k]) * sampleRate / 1000.0);

        // The phase counts in turns and moves before it is used, so the first sample is already
        // one step in. One subtraction is enough while the rate stays below the sample rate.
        phase += s.modRateHz / sampleRate;
        if (phase >= 1.0)
            phase -= 1.0;

        for (std::size_t k = 0; k < numLines; ++k)
        {
            // One phase serves all lines, each a sixteenth of a turn after the one before. The
            // bounds below keep the length between one sample and two seconds.
            auto l = (1 + FeedbackDelayNetwork::allpassSpread[k] * in.spread) * (sampleRate * in.baseDelayMs / 1000) + (sampleRate * s.modDepthMs / 1000) * std::sin (2 * M_PI * (phase + double (k) / 16));
            l = std::min (std::max (l, 1.0), 2 * sampleRate);

            const auto x = m[k] + in.scaledInput + s.loopBlend * (in.voiceParts[k] - in.scaledInput);
            const auto d1 = first[k].readLagrange (l);
            const auto h1 = x + s.allpassGain * d1;
            first[k].write (h1);
            // The input passes a stage at once with gain -g, so two stages in a row give g
            // squared; the delayed part follows one allpass length later.
            const auto y1 = d1 - s.allpassGain * h1;
            const auto d2 = second[k].readLagrange (l);
            const auto h2 = y1 + s.allpassGain * d2;
            second[k].write (h2);
            y[k] = d2 - s.allpassGain * h2;
        }

        auto left = 0.0, right = 0.0;
        for (std::size_t k = 0; k < numLines; k += 2)
        {
            left += y[k];
            right += y[k + 1];
        }

        for (std::size_t k = 0; k < numLines; ++k)
        {
            auto f = 0.0;
            for (std::size_t j = 0; j < numLines; ++j)
                f += FeedbackMatrix::sign (k, j) * y[j];
            // A row of sixteen terms of size one has length 4, so a quarter brings it to unit
            // length and the matrix itself adds no gain.
            f *= 0.25;

            // A one-pole lowpass: damping 0 passes f unchanged, and 0.3 gives 0.7 of f plus 0.3 of
            // the previous value.
            const auto e = f + s.damping * (damped[k] - f);
            damped[k] = e;
            auto o = e;

            if (k != 3)
            {
                // A constant e cancels in the difference, and what is left of it in the output
                // shrinks by 0.9997 a sample. The line at index 3 skips this and keeps its offset.
                o = e - dcIn[k] + 0.9997 * dcOut[k];
                dcIn[k] = e;
                dcOut[k] = o;
            }

            main[k].write (std::clamp (s.recirculation * o, -1000.0, 1000.0));
        }

        for (std::size_t k = 0; k < numLines; ++k)
        {
            // The positions move only after the writes, since each write goes to the frame at the
            // reader.
            main[k].advance();
            first[k].advance();
            second[k].advance();
        }

        return {0.5 * left, 0.5 * right};
    }

private:
    std::array<Delay, numLines> main, first, second;
    std::array<double, numLines> damped{}, dcIn{}, dcOut{};
    double phase = 0;
};

std::vector<SampleInputs> noiseInputs (std::size_t numSamples, double spread, double baseDelayMs, std::uint64_t seed = 7)
{
    // Each sample draws 17 numbers, the common input first and then the sixteen parts. The jitter
    // below stays within 1.5 to 2.5 ms and takes about 62800 samples for a full swing.
    testsupport::TestNoise noise (seed);
    std::vector<SampleInputs> inputs (numSamples);

    for (std::size_t i = 0; i < numSamples; ++i)
    {
        auto& s = inputs[i];
        s.scaledInput = 0.335 * noise.next();
        s.jitterMs = 2.0 + 0.5 * std::sin (double (i) * 1.0e-4);
        s.spread = spread;
        s.baseDelayMs = baseDelayMs;

        for (auto& part : s.voiceParts)
            part = 0.3 * noise.next();
    }

    return inputs;
}

FeedbackDelayNetwork::Settings busySettings (double modDepthMs)
{
    // No stage is left idle: damping, blend, feedback and both allpass paths all take part in the
    // comparisons.
    FeedbackDelayNetwork::Settings s;
    s.damping = 0.3;
    s.loopBlend = 0.5;
    s.recirculation = 0.9;
    s.allpassGain = 0.7;
    s.modRateHz = 3.0;
    s.modDepthMs = modDepthMs;
    return s;
}

} // namespace

TEST (FeedbackDelayNetworkTest, MatchesAPlainSampleBySampleNetworkWithinRounding)
{
    struct Case
    {
        double baseDelayMs, spread, modDepthMs, modRateHz;
        MemoryLayout layout;
    };

    // Long lines, short lines, lines held at the shortest length, and long
    // lines under slow modulation (whose reads mostly move one frame a sample);
    // then delays allowed beyond their memories, and a line without a main
    // memory, which the network runs sample by sample.
    const Case cases[] = {
        {250.0, 0.5, 3.0, 3.0, {}},
        {2.0, 1.0, 0.5, 3.0, {}},
        {1.0, 0.01, 3.0, 3.0, {}},
        {250.0, 0.5, 0.6, 0.1, {}},
        {250.0, 0.5, 0.6, 0.1, {2, numLines}},
        {250.0, 0.5, 0.6, 0.1, {1, 5}},
    };

    for (const auto& c : cases)
    {
        auto rig = std::make_unique<NetworkRig> (c.layout);
        rig->settings = busySettings (c.modDepthMs);
        rig->settings.modRateHz = c.modRateHz;
        auto reference = std::make_unique<ReferenceNetwork> (c.layout);

        const auto inputs = noiseInputs (30000, c.spread, c.baseDelayMs);
        const auto [left, right] = rig->run (inputs);

        for (std::size_t i = 0; i < inputs.size(); ++i)
        {
            const auto [refLeft, refRight] = reference->processSample (inputs[i], rig->settings);
            // The assertion stops at the first sample that departs, as feedback would carry one
            // difference into all that follow.
            ASSERT_NEAR (left[i], refLeft, 1e-9) << "sample " << i << " base delay " << c.baseDelayMs;
            ASSERT_NEAR (right[i], refRight, 1e-9) << "sample " << i << " base delay " << c.baseDelayMs;
        }
    }
}

TEST (FeedbackDelayNetworkTest, RunningInStretchesGivesExactlyWhatSingleSamplesGive)
{
    // At 8 kHz the shortest main delay (about 230 samples) is shorter than a
    // block, which then runs in several stretches.
    for (const auto rate : {sampleRate, 8000.0})
    {
        // Only the rate given to prepare changes; the memories and longest delays stay as they are
        // for 44100 Hz.
        auto blocks = std::make_unique<NetworkRig> (MemoryLayout{}, rate);
        auto samples = std::make_unique<NetworkRig> (MemoryLayout{}, rate);
        blocks->settings = samples->settings = busySettings (3.0);

        const auto inputs = noiseInputs (20000, 0.2, 1.0);
        const auto [left, right] = blocks->run (inputs);
        const auto [singleLeft, singleRight] = samples->run (inputs, 1);

        for (std::size_t i = 0; i < inputs.size(); ++i)
        {
            // The comparison is exact, so splitting a block must not even change the rounding of a
            // sum.
            ASSERT_EQ (left[i], singleLeft[i]) << i << " at " << rate;
            ASSERT_EQ (right[i], singleRight[i]) << i << " at " << rate;
        }
    }
}

TEST (FeedbackDelayNetworkTest, AnImpulseShowsAtOnceScaledByTheSquareOfTheAllpassGain)
{
    NetworkRig rig;
    rig.settings.allpassGain = 0.6;
    rig.settings.recirculation = 0.0;

    std::vector<SampleInputs> inputs (8);
    for (auto& s : inputs)
        s.baseDelayMs = 10.0;
    inputs[0].scaledInput = 1.0;

    const auto [left, right] = rig.run (inputs);

    // Eight lines per side, each g^2 through the direct paths, times 0.5.
    EXPECT_DOUBLE_EQ (left[0], 4.0 * 0.36);
    EXPECT_DOUBLE_EQ (right[0], 4.0 * 0.36);
    // The base delay of 10 ms is 441 samples and nothing recirculates, so no echo can arrive
    // within these eight samples.
    EXPECT_EQ (left[1], 0.0);
}

TEST (FeedbackDelayNetworkTest, WithoutRecirculationTheMainDelaysReceiveOnlyZeros)
{
    NetworkRig rig;
    rig.settings = busySettings (1.0);
    rig.settings.recirculation = 0.0;
    rig.run (noiseInputs (10000, 0.3, 5.0));

    // A factor of zero may leave negative zeros in the memories, which compare equal to 0.0.
    for (const auto& memory : rig.main)
        for (auto v : memory)
            ASSERT_EQ (v, 0.0);
}

TEST (FeedbackDelayNetworkTest, AllpassLengthsFollowTheBaseDelayAndEachLinesSpread)
{
    NetworkRig rig;
    std::vector<SampleInputs> inputs (4);
    for (auto& s : inputs)
    {
        s.spread = 0.01;
        s.baseDelayMs = 1000.0;
    }

    rig.run (inputs);

    const auto& lengths = rig.network.getAllpassLengths();
    EXPECT_DOUBLE_EQ (lengths[0], 1.01 * 44100.0);
    EXPECT_DOUBLE_EQ (lengths[7], 1.005 * 44100.0);
    EXPECT_DOUBLE_EQ (lengths[15], 44100.0);
}

TEST (FeedbackDelayNetworkTest, AShortBaseDelayUnderDeepModulationIsHeldAtOneSample)
{
    NetworkRig rig;
    rig.settings.modRateHz = 5.0;
    rig.settings.modDepthMs = 3.0;

    std::vector<SampleInputs> inputs (1);
    inputs[0].baseDelayMs = 1.0;

    auto shortest = 1.0e9, longest = 0.0;

    // At 5 Hz, 8820 single-sample runs cover one full turn of the modulation. The length would
    // swing 132.3 samples either side of 44.1, down to -88.2, so the lower bound must take hold;
    // the top is 176.4.
    for (int i = 0; i < 44100 / 5; ++i)
    {
        rig.run (inputs);
        shortest = std::min (shortest, rig.network.getAllpassLengths()[0]);
        longest = std::max (longest, rig.network.getAllpassLengths()[0]);
    }

    EXPECT_EQ (shortest, 1.0);
    EXPECT_NEAR (longest, 44.1 + 3.0 * 44.1, 0.1);
}

TEST (FeedbackDelayNetworkTest, GrowingFeedbackIsBoundedAndStaysFinite)
{
    NetworkRig rig;
    rig.settings.recirculation = 4.0; // far beyond the parameter's range: it must grow
    rig.settings.damping = 0.2;

    const auto inputs = noiseInputs (2 * 44100, 0.01, 1.0);
    const auto [left, right] = rig.run (inputs);

    auto peak = 0.0;
    for (const auto& memory : rig.main)
        for (auto v : memory)
            peak = std::max (peak, std::abs (v));

    // Clamping stores the bound itself, so the peak can be compared exactly, and reaching it shows
    // that the feedback did grow.
    EXPECT_EQ (peak, PRT::maxSampleLevel);

    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i;
}

TEST (FeedbackDelayNetworkTest, LineFourKeepsAnOffsetThatTheOtherLinesBlock)
{
    NetworkRig rig;
    rig.settings.loopBlend = 1.0;
    rig.settings.recirculation = 0.5;
    rig.settings.damping = 0.2;
    rig.settings.allpassGain = 0.5;

    std::vector<SampleInputs> inputs (10 * 44100);
    for (auto& s : inputs)
    {
        s.baseDelayMs = 10.0;
        s.voiceParts[FeedbackDelayNetwork::lineWithoutDcBlocker] = 0.1;
    }

    rig.run (inputs);

    // After ten seconds a memory holds only its last 32768 frames, about 0.74 s, so the mean is of
    // the settled signal. Allpasses and damping pass a constant unchanged, which leaves just
    // recirculation and the matrix's quarter in the loop: 0.0125 / 0.875 is about 0.0143.
    auto mean = [&rig] (std::size_t line)
    {
        auto sum = 0.0;
        for (auto v : rig.main[line])
            sum += v;
        return sum / double (rig.main[line].size());
    };

    // Line 4 settles where m = 0.5 x 0.25 x (m + 0.1).
    EXPECT_NEAR (mean (3), 0.0125 / 0.875, 0.001);

    for (std::size_t k = 0; k < numLines; ++k)
    {
        if (k != 3)
        {
            EXPECT_NEAR (mean (k), 0.0, 1e-4) << k;
        }
    }
}
