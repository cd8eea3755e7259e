/*
 * Checks the copy that keeps unusable samples out of the signal: NaN and both infinities become 0,
 * finite values beyond maxSampleLevel are held at that level with their sign, and the rest,
 * denormals included, pass unchanged.
 */
#include "patch/SampleGuards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

TEST (SampleGuardsTest, NonFiniteSamplesBecomeZeroHugeOnesAreBoundedAndOthersPassUnchanged)
{
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto tiny = std::numeric_limits<double>::denorm_min();
    const auto limit = PRT::maxSampleLevel;
    // One representable step either side of the limit shows exactly where bounding begins.
    const auto justInside = std::nextafter (limit, 0.0);
    const auto justOutside = std::nextafter (limit, inf);

    const std::vector<double> in{0.5, nan, -inf, inf, -0.25, tiny, 1.0e308, -nan, 1.0e30, -1.0e6, -0.0, 999.0, -999.0, justInside, -limit, justOutside, -justOutside, std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
    // The fill of 7.0 is no expected result, so an element left unwritten would show.
    std::vector<double> out (in.size(), 7.0);
    PRT::copyBoundedOrZero (in.data(), out.data(), in.size());

    const std::vector<double> expected{0.5, 0.0, 0.0, 0.0, -0.25, tiny, limit, 0.0, limit, -limit, -0.0, 999.0, -999.0, justInside, -limit, limit, -limit, limit, -limit};
    ASSERT_EQ (out.size(), expected.size());

    for (std::size_t i = 0; i < out.size(); ++i)
    {
        // Bit for bit: the sign of -0 included.
        EXPECT_EQ (out[i], expected[i]) << i;
        // == treats -0 and 0 as equal, so the sign is compared separately. It also shows that -inf
        // and a negated NaN become +0.
        EXPECT_EQ (std::signbit (out[i]), std::signbit (expected[i])) << i;
    }

    // In place as well.
    auto inPlace = in;
    PRT::copyBoundedOrZero (inPlace.data(), inPlace.data(), inPlace.size());
    EXPECT_EQ (inPlace, out);
}
