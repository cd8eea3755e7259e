/*
 * Checks a gain that closes a fixed fraction of its distance to the target per sample, against the
 * closed-form power of the coefficient.
 */
#include "patch/GainSlide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using PRT::GainSlide;

TEST (GainSlideTest, AStepFallsExponentiallyAtTheCoefficientPerSample)
{
    GainSlide record (GainSlide::recordGainCoefficient);
    std::vector<double> out (20000);
    // After 20000 samples 0.999^20000, about 2e-9, of the step is left, within the tolerance.
    record.process (1.0, out.data(), out.size());
    EXPECT_NEAR (out.back(), 1.0, 1e-8);

    record.process (0.0, out.data(), 1000);
    EXPECT_NEAR (out[999], std::pow (0.999, 1000.0), 1e-9); // about 0.37 of the step
    EXPECT_NEAR (out[999], 0.3677, 1e-4);

    GainSlide overdub (GainSlide::overdubGainCoefficient);
    overdub.process (0.5, out.data(), 500);
    EXPECT_NEAR (out[499], 0.5 * (1.0 - std::pow (0.998, 500.0)), 1e-9);

    overdub.reset();
    EXPECT_EQ (overdub.getValue(), 0.0);
}
