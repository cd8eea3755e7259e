/*
 * Runs whole signals through the patch and judges the audio output, the recorded loop and the
 * voices' state. Three kinds of yardstick are used: a small copy of the output stage for runs with
 * mix at zero, a second runner fed with equivalent input, and plain bounds on level or energy.
 * Comparisons between two runners are bit for bit, so both need the same fixed random numbers, the
 * same settings and the same sequence of blocks or an equivalent one. Parameters are set between
 * runs, and the loop buffer is read back as a copy to compare later.
 */
#include "patch/genpatch.h"

#include "tests/support/FixedPatchRandom.h"
#include "tests/support/GenpatchRunner.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace PRT;
using testsupport::FixedPatchRandom;
using testsupport::GenpatchRunner;
using testsupport::makeNoise;

namespace
{

constexpr double rate = 44100.0;

// Converts seconds to samples, rounding down: 0.003 s is 132.3 samples and gives 132.
std::size_t seconds (double s) { return static_cast<std::size_t> (s * rate); }

/** The output stage alone: DC blocker then clip, as a reference. */
std::vector<double> dcBlockedAndClipped (const std::vector<double>& in)
{
    std::vector<double> out (in.size());
    double x1 = 0, y1 = 0;

    for (std::size_t i = 0; i < in.size(); ++i)
    {
        // The order of the operations matters, since the tests compare with the patch exactly. A
        // constant input of 1 gives 1, 0.9997, 0.9994 and so on, fading to zero.
        const auto y = in[i] - x1 + 0.9997 * y1;
        x1 = in[i];
        // The unclipped value is kept. Feeding back the clipped one would change the samples that
        // follow a loud one.
        y1 = y;
        out[i] = y > 1.0 ? 1.0 : (y < -1.0 ? -1.0 : y);
    }

    return out;
}

// Returns the largest magnitude found anywhere in the memories of the main delay lines, whatever
// part of them is currently in use.
double peakOfMainDelays (genpatch& patch)
{
    auto peak = 0.0;

    for (std::size_t line = 0; line < genpatch::numLines; ++line)
    {
        const auto& memory = patch.mainDelayMemory (line);

        for (Index i = 0; i < memory.frames; ++i)
            peak = std::max (peak, std::abs (memory.data[i]));
    }

    return peak;
}

/** Runs each input pair through its runner (two runners with the same seeding):
    both give the same output, bit for bit, and record the same loop.
*/
void expectIdenticalRuns (GenpatchRunner& first, const std::vector<double>& firstLeft, const std::vector<double>& firstRight,
                          GenpatchRunner& second, const std::vector<double>& secondLeft, const std::vector<double>& secondRight)
{
    const auto firstOut = first.run (firstLeft, firstRight);
    const auto secondOut = second.run (secondLeft, secondRight);

    // An ASSERT leaves this helper at the first difference, so a mismatch gives one message and
    // not one for each later sample.
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < firstOut[c].size(); ++i)
            ASSERT_EQ (firstOut[c][i], secondOut[c][i]) << c << " " << i;

    EXPECT_EQ (first.loopBuffer(), second.loopBuffer());
}

void expectFiniteWithinFullScale (const std::array<std::vector<double>, 2>& out)
{
    for (const auto& channel : out)
        for (std::size_t i = 0; i < channel.size(); ++i)
            ASSERT_TRUE (std::isfinite (channel[i]) && std::abs (channel[i]) <= 1.0) << i << " " << channel[i];
}

} // namespace

TEST (GenpatchPerformTest, SilenceInGivesExactZerosOutFromAFreshInstance)
{
    GenpatchRunner runner;
    // Exact zeros are expected, not small values, so any offset, noise or leftover state that
    // reaches the output fails the test. Five seconds go well past the first trigger at sample
    // 4410.
    const auto out = runner.run (std::vector<double> (seconds (5.0), 0.0));

    for (const auto& channel : out)
        for (std::size_t i = 0; i < channel.size(); ++i)
            ASSERT_EQ (channel[i], 0.0) << i;
}

TEST (GenpatchPerformTest, WithMixAtZeroEachOutputIsItsInputThroughTheOutputStage)
{
    GenpatchRunner runner;
    runner.set (PatchParameterIndex::mix, 0.0);
    // Keeps the network busy with feedback, so that any leak of the wet signal into the dry output
    // would break the exact comparison.
    runner.set (PatchParameterIndex::fbc, 80.0);

    auto left = makeNoise (seconds (3.0), 0.8, 11);
    auto right = makeNoise (seconds (3.0), 0.8, 12);
    left[1000] = 5.0; // beyond full scale: clipped
    right[2000] = -3.0;

    const auto out = runner.run (left, right);
    const auto expectedLeft = dcBlockedAndClipped (left);
    const auto expectedRight = dcBlockedAndClipped (right);

    for (std::size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ (out[0][i], expectedLeft[i]) << i;
        ASSERT_EQ (out[1][i], expectedRight[i]) << i;
    }

    // States the clipped values outright, so that the clip is checked without relying on the
    // reference function.
    EXPECT_EQ (out[0][1000], 1.0);
    EXPECT_EQ (out[1][2000], -1.0);
}

TEST (GenpatchPerformTest, AMonoInputLeavesTheSecondChannelSilentAtMixZero)
{
    GenpatchRunner runner;
    runner.set (PatchParameterIndex::mix, 0.0);

    const auto left = makeNoise (4096, 0.5);
    // The second output starts out as 9, which shows that the patch writes the zeros itself and
    // does not just leave the channel alone.
    std::vector<double> out0 (left.size()), out1 (left.size(), 9.0);

    for (std::size_t start = 0; start < left.size(); start += 512)
    {
        const double* ins[] = {left.data() + start};
        double* const outs[] = {out0.data() + start, out1.data() + start};
        // Calls the core directly in order to pass a single input channel with two outputs. 4096
        // samples make exactly eight blocks of 512.
        runner.core->process (ins, 1, outs, 2, 512);
    }

    EXPECT_EQ (out0, dcBlockedAndClipped (left));

    for (auto v : out1)
        ASSERT_EQ (v, 0.0);
}

TEST (GenpatchPerformTest, NonFiniteInputSamplesAreTakenAsZero)
{
    // Both runners draw the same random numbers, so a difference in the results can only come from
    // the input.
    const auto poisoned = GenpatchRunner::withFixedRandom();
    const auto clean = GenpatchRunner::withFixedRandom();

    auto left = makeNoise (seconds (2.0), 0.5, 3);
    auto right = makeNoise (seconds (2.0), 0.5, 4);
    auto badLeft = left, badRight = right;

    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    for (std::size_t i : {100u, 101u, 5000u, 44100u, 70000u})
    {
        // Of the five positions, 101 is odd and gets an infinity on the left; the others get a
        // NaN. The right channel gets negative infinity at all of them.
        badLeft[i] = i % 2 == 0 ? nan : inf;
        badRight[i] = -inf;
        // The reference input has a plain zero at the same positions, which is what the patch is
        // expected to make of the bad samples.
        left[i] = right[i] = 0.0;
    }

    expectIdenticalRuns (*poisoned, badLeft, badRight, *clean, left, right);
}

TEST (GenpatchPerformTest, OneHugeFiniteInputSampleGivesAtMostAClick)
{
    // A single absurd sample in silence. Unbounded, the output's DC blocker
    // (and the input high-pass ahead of the loop's clip) would ring down from
    // it for up to seconds at full scale.
    struct Case
    {
        double spike, mix, recirculation;
    };

    const Case cases[] = {
        {1.0e30, 0.0, 0.0},
        {1.0e30, 50.0, 0.0},
        {1.0e30, 100.0, 100.0},
        {-1.0e30, 50.0, 0.0},
        {1.0e6, 0.0, 0.0},
        {1.0e6, 50.0, 0.0},
        {-1.0e6, 100.0, 100.0},
    };

    constexpr std::size_t spikeAt = 20000;
    const auto fewMs = seconds (0.003);

    // Counts the longest unbroken run of samples at or next to full scale; the magnitudes 1, 1, 0,
    // 1 give 2. A short click passes, a slow decay held at the clip does not.
    const auto longestRunAtFullScale = [] (auto begin, auto end)
    {
        std::size_t longest = 0, current = 0;

        for (auto it = begin; it != end; ++it)
        {
            current = std::abs (*it) >= 0.999 ? current + 1 : 0;
            longest = std::max (longest, current);
        }

        return longest;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "spike " << c.spike << ", mix " << c.mix << ", recirculation " << c.recirculation);

        GenpatchRunner runner;
        runner.set (PatchParameterIndex::mix, c.mix);
        runner.set (PatchParameterIndex::fbc, c.recirculation);

        std::vector<double> left (seconds (3.0), 0.0), right (left.size(), 0.0);
        left[spikeAt] = c.spike;
        // Placed 1000 samples after the left one, so that the two channels are hit at different
        // times.
        right[spikeAt + 1000] = c.spike;

        const auto out = runner.run (left, right);

        for (const auto& channel : out)
            EXPECT_LE (longestRunAtFullScale (channel.begin(), channel.end()), fewMs);

        // The loop is checked as well, since a long full-scale stretch recorded there could be
        // played back later by the voices.
        const auto loop = runner.loopBuffer();
        EXPECT_LE (longestRunAtFullScale (loop.begin(), loop.end()), fewMs);
    }
}

TEST (GenpatchPerformTest, AnInputSampleBeyondTheBoundActsAsOneAtTheBound)
{
    // Dry path and core take the same guarded input: a run with samples far
    // beyond the bound is bit for bit a run with them at the bound.
    const auto huge = GenpatchRunner::withFixedRandom();
    const auto bounded = GenpatchRunner::withFixedRandom();

    // Both runners need the same setting; feedback also carries any difference between the two
    // inputs on into later samples.
    for (auto* runner : {huge.get(), bounded.get()})
        runner->set (PatchParameterIndex::fbc, 60.0);

    auto hugeLeft = makeNoise (seconds (2.0), 0.5, 51), hugeRight = makeNoise (seconds (2.0), 0.5, 52);
    auto boundedLeft = hugeLeft, boundedRight = hugeRight;

    for (std::size_t i : {300u, 20000u, 44100u, 60001u})
    {
        hugeLeft[i] = 1.0e30;
        // The most negative finite value, 7 samples after the left one, covers the other sign and
        // the far end of the range.
        hugeRight[i + 7] = -std::numeric_limits<double>::max();
        boundedLeft[i] = maxSampleLevel;
        boundedRight[i + 7] = -maxSampleLevel;
    }

    expectIdenticalRuns (*huge, hugeLeft, hugeRight, *bounded, boundedLeft, boundedRight);
}

TEST (GenpatchPerformTest, InputSamplesUpToTheBoundPassTheDryPathUnchanged)
{
    GenpatchRunner runner;
    runner.set (PatchParameterIndex::mix, 0.0);

    // Loud noise, and single samples from full scale up to the bound itself.
    auto left = makeNoise (seconds (1.0), 999.0, 61);
    auto right = makeNoise (seconds (1.0), 10.0, 62);
    const double levels[] = {1.0, -1.0, 10.0, -10.0, 999.0, -999.0, maxSampleLevel, -maxSampleLevel};

    // Puts the eight levels 3000 samples apart, on the left from sample 500 and on the right from
    // sample 1000, so the last ones, at 21500 and 22000, are well inside the second of noise.
    for (std::size_t k = 0; k < std::size (levels); ++k)
        right[1000 + 3000 * k] = left[500 + 3000 * k] = levels[k];

    const auto out = runner.run (left, right);

    // The clip comes after the DC blocker, so a level of 999 shows as 1 in its own sample, but its
    // full size stays in the blocker's state. An input limited too early would therefore show in
    // the samples that follow.
    EXPECT_EQ (out[0], dcBlockedAndClipped (left));
    EXPECT_EQ (out[1], dcBlockedAndClipped (right));
}

TEST (GenpatchPerformTest, OutputStaysFiniteWithinFullScaleUnderLoudNoise)
{
    GenpatchRunner runner;
    runner.set (PatchParameterIndex::mix, 100.0);
    runner.set (PatchParameterIndex::fbc, 100.0);

    auto noise = makeNoise (seconds (10.0), 20.0, 5);
    // Spreads infinities through the noise, starting with the very first sample.
    for (std::size_t i = 0; i < noise.size(); i += 10007)
        noise[i] = std::numeric_limits<double>::infinity();

    expectFiniteWithinFullScale (runner.run (noise, makeNoise (noise.size(), 20.0, 6)));
}

TEST (GenpatchPerformTest, FullRecirculationWithAOneMillisecondBaseDelayStaysBoundedForAMinute)
{
    // This setting grows: row 15 of the sign matrix makes the feedback gain
    // exceed 1. The writes into the main delays are bounded, so the state stays
    // finite and the output keeps its clip.
    GenpatchRunner runner;
    runner.set (PatchParameterIndex::mix, 100.0);
    runner.set (PatchParameterIndex::fbc, 100.0);
    runner.set (PatchParameterIndex::baseDelay, 1.0);
    runner.set (PatchParameterIndex::damp, 0.0);
    runner.set (PatchParameterIndex::gain, 0.0);
    runner.set (PatchParameterIndex::modulation, 0.0);

    expectFiniteWithinFullScale (runner.run (makeNoise (seconds (60.0), 1.0, 8), makeNoise (seconds (60.0), 1.0, 9)));

    // Equality shows two things: the bound held, and the state really grew up to it. A smaller
    // peak would mean that the settings no longer put the bound to the test.
    EXPECT_EQ (peakOfMainDelays (*runner.patch), maxSampleLevel);
}

TEST (GenpatchPerformTest, TheFirstTriggerComesAtCoreSample4410)
{
    GenpatchRunner runner;
    const auto input = makeNoise (4410, 0.5);

    // Ten blocks of 441 cover samples 0 to 4409, the last one before the trigger.
    for (std::size_t start = 0; start < input.size(); start += 441)
    {
        const std::vector<double> block (input.begin() + long (start), input.begin() + long (start + 441));
        runner.run (block);
    }

    for (std::size_t v = 0; v < MicroLoopPlayer::numVoices; ++v)
        ASSERT_FALSE (runner.patch->microLoops.getVoice (v).isBusy()) << v;

    // A run of a single sample, number 4410, so that the voice can be looked at right at its
    // start, before its count has moved on from 0.
    runner.run (std::vector<double> (1, 0.1));

    const auto& first = runner.patch->microLoops.getVoice (0);
    EXPECT_TRUE (first.isBusy());
    EXPECT_EQ (first.getCount(), 0.0);
    EXPECT_FALSE (runner.patch->microLoops.getVoice (1).isBusy());
}

TEST (GenpatchPerformTest, LockKeepsTheLoopBufferBitIdenticalAndClearZeroesIt)
{
    GenpatchRunner runner;
    runner.run (makeNoise (seconds (2.0), 0.9, 21));

    const auto recorded = runner.loopBuffer();
    // Makes sure that there is something to keep. Two seconds are 88200 samples, and an almost
    // empty buffer would make the comparisons below pass too easily.
    ASSERT_GT (std::count_if (recorded.begin(), recorded.end(), [] (float v)
                              { return v != 0.0f; }),
               80000);

    runner.set (PatchParameterIndex::buffLock, 1.0);

    // The recorder's gains glide to record nothing over the old content.
    runner.run (makeNoise (seconds (3.0), 0.9, 22));
    const auto locked = runner.loopBuffer();

    // Five seconds are 220500 samples, as many as the loop has frames, so the lock is tested over
    // the length of the whole loop.
    runner.run (makeNoise (seconds (5.0), 0.9, 23));
    EXPECT_TRUE (runner.loopBuffer() == locked);

    // The clear works while the lock is on; the lock holds back the recorder, not the button.
    runner.set (PatchParameterIndex::buffClear, 1.0);
    for (auto v : runner.loopBuffer())
        ASSERT_EQ (v, 0.0f);

    // Still locked, so the new noise must leave no trace in the cleared buffer.
    runner.run (makeNoise (seconds (1.0), 0.9, 24));
    for (auto v : runner.loopBuffer())
        ASSERT_EQ (v, 0.0f);
}

// Presses of the clear button that the patch skips (nothing was written since the last
// clear) leave the output and the loop buffer exactly as presses that all clear: the
// second runner tells its patch before every press that the buffer was written, which
// makes every press clear.
TEST (GenpatchPerformTest, SkippedClearsLeaveTheOutputAndTheLoopBufferBitIdentical)
{
    const auto skipping = GenpatchRunner::withFixedRandom();
    const auto clearing = GenpatchRunner::withFixedRandom();
    const auto input = makeNoise (seconds (2.0), 0.9, 41);
    const auto chunk = seconds (0.25);

    // Eight chunks of 11025 samples. Audio runs between the groups of presses, so the first press
    // of a later group finds a buffer that may have been written, and the five after it can be
    // skipped.
    for (std::size_t start = 0; start < input.size(); start += chunk)
    {
        for (auto press = 0; press < 6; ++press)
        {
            // Announced to one patch only. Telling the other as well would make both clear every
            // time, and the test would compare nothing.
            testsupport::announceLoopBufferWrite (*clearing->patch);
            clearing->set (PatchParameterIndex::buffClear, press % 2);
            skipping->set (PatchParameterIndex::buffClear, press % 2);
        }

        const std::vector<double> part (input.begin() + static_cast<long> (start), input.begin() + static_cast<long> (start + chunk));
        const auto skippingOut = skipping->run (part);
        const auto clearingOut = clearing->run (part);

        ASSERT_EQ (skippingOut, clearingOut) << "from " << start;
        ASSERT_EQ (skipping->loopBuffer(), clearing->loopBuffer()) << "from " << start;
    }
}

TEST (GenpatchPerformTest, TheTailsEnergyGrowsWithRecirculation)
{
    std::vector<double> tailEnergies;

    for (double recirculation : {0.0, 50.0, 90.0})
    {
        // Created anew for each round and before the runner, so that the three runs use the same
        // random numbers and differ in recirculation alone.
        FixedPatchRandom fixedRandom;
        GenpatchRunner runner;
        runner.set (PatchParameterIndex::mix, 100.0);
        runner.set (PatchParameterIndex::fxMix, 0.0); // the network alone, without the voices
        runner.set (PatchParameterIndex::fbc, recirculation);

        auto input = makeNoise (seconds (1.0), 0.5, 31);
        // One second of noise is followed by four seconds of silence.
        input.resize (seconds (5.0), 0.0);

        const auto out = runner.run (input);
        auto energy = 0.0;

        // Starts a full second after the input has ended, so the sum holds the tail and none of
        // the noise itself.
        for (const auto& channel : out)
            for (auto i = seconds (2.0); i < channel.size(); ++i)
                energy += channel[i] * channel[i];

        tailEnergies.push_back (energy);
    }

    EXPECT_GT (tailEnergies[0], 0.0);
    EXPECT_GT (tailEnergies[1], tailEnergies[0]);
    EXPECT_GT (tailEnergies[2], tailEnergies[1]);
}

TEST (GenpatchPerformTest, ABlockLongerThanPreparedRunsInPiecesWithTheSameResult)
{
    const auto pieces = GenpatchRunner::withFixedRandom();
    const auto regular = GenpatchRunner::withFixedRandom();

    const auto left = makeNoise (4 * 2000, 0.5, 41);
    const auto right = makeNoise (4 * 2000, 0.5, 42);
    constexpr double canary = 12345.0;

    std::array<std::vector<double>, 2> outLong;
    // 64 marked samples follow the real output; a write past the end of the last block would
    // overwrite them.
    for (auto& channel : outLong)
        channel.assign (left.size() + 64, canary);

    for (std::size_t start = 0; start < left.size(); start += 2000)
    {
        const double* ins[] = {left.data() + start, right.data() + start};
        double* const outs[] = {outLong[0].data() + start, outLong[1].data() + start};
        // Goes to the core directly, since the point is to hand over 2000 frames in one call, more
        // than the patch was prepared for.
        pieces->core->process (ins, 2, outs, 2, 2000);
    }

    const auto expected = regular->run (left, right);

    for (std::size_t c = 0; c < 2; ++c)
    {
        for (std::size_t i = 0; i < left.size(); ++i)
            ASSERT_EQ (outLong[c][i], expected[c][i]) << c << " " << i;

        for (auto i = left.size(); i < outLong[c].size(); ++i)
            ASSERT_EQ (outLong[c][i], canary);
    }

    // The counter must advance by the frames processed, however the patch divides the block; later
    // events and ramps are placed by it.
    EXPECT_EQ (pieces->patch->sampleCounter, regular->patch->sampleCounter);

    // An empty block changes nothing.
    const auto counter = pieces->patch->sampleCounter;
    pieces->core->process (nullptr, 0, nullptr, 0, 0);
    EXPECT_EQ (pieces->patch->sampleCounter, counter);
}

TEST (GenpatchPerformTest, TheDisplaySamplersReportTheVoicesBackToThePatch)
{
    GenpatchRunner runner;
    // 4096 samples end before the first trigger at 4410.
    runner.run (makeNoise (4096, 0.5));

    // Before the first trigger no voice sounds.
    for (std::size_t v = 0; v < MicroLoopPlayer::numVoices; ++v)
        EXPECT_EQ (runner.patch->displaySamplerValues[MicroLoopPlayer::numVoices + v], 0.0) << v;

    // The values of a block arrive with the next one.
    runner.run (makeNoise (2048, 0.5));

    // The first numVoices entries hold the voices' positions in the loop, and the next numVoices
    // hold their window levels.
    const auto& values = runner.patch->displaySamplerValues;
    EXPECT_GT (values[MicroLoopPlayer::numVoices], 0.0); // "win_1"
    // The second voice has not been triggered yet, so its window is still closed.
    EXPECT_EQ (values[MicroLoopPlayer::numVoices + 1], 0.0);
    EXPECT_GE (values[0], 0.0); // "index_1": a frame of the loop
    EXPECT_LT (values[0], 220500.0);
}
