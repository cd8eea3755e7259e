#include "patch/SampleGuards.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

TEST (SampleGuardsTest, NonFiniteSamplesBecomeZeroAndOthersPassUnchanged)
{
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto tiny = std::numeric_limits<double>::denorm_min();

    const std::vector<double> in{0.5, nan, -inf, inf, -0.25, tiny, 1.0e308, -nan};
    std::vector<double> out (in.size(), 7.0);
    PRT::copyFiniteOrZero (in.data(), out.data(), in.size());

    EXPECT_EQ (out, (std::vector<double>{0.5, 0.0, 0.0, 0.0, -0.25, tiny, 1.0e308, 0.0}));

    // In place as well.
    auto inPlace = in;
    PRT::copyFiniteOrZero (inPlace.data(), inPlace.data(), inPlace.size());
    EXPECT_EQ (inPlace, out);
}
