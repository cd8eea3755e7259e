/*
 * Checks an input stage that high-passes the signal, clips it to the range -1 to 1 and then blocks
 * DC. The stage keeps filter state from sample to sample, so each comparison runs on a freshly
 * prepared instance. Coefficients are checked against their formulas, the audible behaviour with
 * DC, sines and loud input, and the block path against the sample path for exact equality.
 */
#include "patch/InputConditioner.h"

#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

using PRT::InputConditioner;

namespace
{

// Takes the stage by reference, so its filter state carries on after the call.
std::vector<double> condition (InputConditioner& stage, const std::vector<double>& input)
{
    std::vector<double> out;
    out.reserve (input.size());

    for (auto x : input)
        out.push_back (stage.processSample (x));

    return out;
}

InputConditioner preparedAt (double sampleRate)
{
    InputConditioner stage;
    // 512 is also the longest block that the block test passes.
    stage.prepare (sampleRate, 512);
    return stage;
}

} // namespace

TEST (InputConditionerTest, SilenceStaysExactlyZero)
{
    auto stage = preparedAt (44100.0);

    for (auto z : condition (stage, std::vector<double> (10000, 0.0)))
        ASSERT_EQ (z, 0.0);
}

TEST (InputConditionerTest, HighpassCoefficientsFollowTheRateAndStayFiniteAtTheEdges)
{
    struct Case
    {
        double sampleRate;
        double cutoffHz; // lowered to Nyquist below 120 Hz
    };

    // At 100 Hz the cutoff is held at 50 Hz, which makes the angle pi: the sine is almost 0 and
    // the cosine -1, so b0 comes out near 0 and the norm stays finite.
    for (const auto& c : {Case{44100.0, 60.0}, Case{96000.0, 60.0}, Case{100.0, 50.0}})
    {
        const auto w0 = 2.0 * M_PI * c.cutoffHz / c.sampleRate;
        const auto norm = 1.0 / (1.0 + std::sin (w0));
        const auto k = InputConditioner::makeHighpass (c.sampleRate);

        EXPECT_DOUBLE_EQ (k.b0, norm * (1.0 + std::cos (w0)) / 2.0) << c.sampleRate;
        EXPECT_DOUBLE_EQ (k.b1, -2.0 * k.b0) << c.sampleRate;
        EXPECT_EQ (k.b2, k.b0) << c.sampleRate;
        EXPECT_DOUBLE_EQ (k.a1, -2.0 * std::cos (w0) * norm) << c.sampleRate;
        EXPECT_DOUBLE_EQ (k.a2, norm * (1.0 - std::sin (w0))) << c.sampleRate;
    }

    // A rate of 0 divides by nothing: the angle is 0.
    const auto k = InputConditioner::makeHighpass (0.0);
    // With the angle at 0 the sine is 0 and the cosine 1, so the norm is 1, b0 is (1 + 1) / 2 = 1,
    // and b1 and a1 are both -2.
    EXPECT_EQ (k.b0, 1.0);
    EXPECT_EQ (k.b1, -2.0);
    EXPECT_EQ (k.a1, -2.0);
    EXPECT_EQ (k.a2, 1.0);
}

TEST (InputConditionerTest, RemovesDcAndPassesTheAudioBand)
{
    auto stage = preparedAt (44100.0);
    const auto dc = condition (stage, std::vector<double> (5 * 44100, 0.5));
    EXPECT_LT (std::abs (dc.back()), 1e-4);

    auto sineStage = preparedAt (44100.0);
    const auto sine = condition (sineStage, testsupport::makeSine (44100, 1000.0, 44100.0, 0.5));
    auto peak = 0.0;

    // The first half second is left out so that the filters' starting transient cannot count as
    // the peak.
    for (std::size_t i = 22050; i < sine.size(); ++i)
        peak = std::max (peak, std::abs (sine[i]));

    EXPECT_NEAR (peak, 0.5, 0.01);
}

TEST (InputConditionerTest, LoudInputIsClippedBeforeTheDcBlocker)
{
    auto stage = preparedAt (44100.0);

    // The high-passed impulse is far above 1 in its first sample: clipped to 1,
    // which the DC blocker passes unchanged in that sample.
    EXPECT_EQ (stage.processSample (1.0e6), 1.0);

    auto squareStage = preparedAt (44100.0);
    auto peak = 0.0;

    // The sign changes every 220 samples, a square wave of about 100 Hz at ten times the clipping
    // level.
    for (int i = 0; i < 44100; ++i)
        peak = std::max (peak, std::abs (squareStage.processSample ((i / 220) % 2 == 0 ? 10.0 : -10.0)));

    // A clipped step of 2 is the most the DC blocker can make of it.
    EXPECT_LE (peak, 2.0);
    EXPECT_GT (peak, 1.0);
}

TEST (InputConditionerTest, NonFiniteSamplesAreTakenAsZero)
{
    constexpr auto inf = std::numeric_limits<double>::infinity();
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();

    auto input = testsupport::makeSine (4096, 440.0, 44100.0);
    auto cleaned = input;

    for (std::size_t i : {10u, 11u, 500u, 2000u})
    {
        // NaN lands at 10, 500 and 2000 and minus infinity at 11, so two bad samples follow each
        // other directly.
        input[i] = i % 2 == 0 ? nan : (i == 11u ? -inf : inf);
        cleaned[i] = 0.0;
    }

    auto stage = preparedAt (44100.0);
    auto reference = preparedAt (44100.0);
    const auto out = condition (stage, input);
    const auto expected = condition (reference, cleaned);

    for (std::size_t i = 0; i < out.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (out[i])) << i;
        // Equality must hold after the bad samples too: a NaN that got into the recursive filter
        // state would spoil all later output.
        ASSERT_EQ (out[i], expected[i]) << i;
    }
}

TEST (InputConditionerTest, BlocksGiveExactlyWhatSingleSamplesGive)
{
    // Noise loud enough to clip, with a few samples that are not finite; the
    // blocks' lengths include the shortest ones the skewed sections handle.
    auto input = testsupport::makeNoise (3000, 3.0, 5);

    input[7] = std::numeric_limits<double>::quiet_NaN();
    input[500] = std::numeric_limits<double>::infinity();

    auto single = preparedAt (44100.0), blocks = preparedAt (44100.0);
    const auto expected = condition (single, input);
    std::vector<double> out (input.size());
    // One round of these lengths covers 599 samples. Five rounds reach 2995, and the last five
    // samples go out as blocks of 1, 2 and 2, the last one cut short by the end of the input.
    const std::size_t lengths[] = {1, 2, 3, 4, 5, 7, 64, 512, 1};

    for (std::size_t start = 0, k = 0; start < input.size(); ++k)
    {
        const auto n = std::min (lengths[k % std::size (lengths)], input.size() - start);
        blocks.processBlock (input.data() + start, out.data() + start, n);
        start += n;
    }

    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (out[i], expected[i]) << i;
}
