#include "patch/ScopedFlushDenormals.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

// Through volatile so that the compiler cannot fold the product.
double productOf (double a, double b)
{
    volatile double x = a;
    volatile double y = b;
    return x * y;
}

} // namespace

TEST (ScopedFlushDenormalsTest, DenormalResultsAreZeroWhileTheGuardLivesOnly)
{
    const auto smallest = std::numeric_limits<double>::min();

    ASSERT_GT (productOf (smallest, 0.5), 0.0);

#if defined(__SSE__) || defined(_M_X64) || defined(__aarch64__)
    {
        const PRT::ScopedFlushDenormals guard;
        EXPECT_EQ (productOf (smallest, 0.5), 0.0);

        {
            const PRT::ScopedFlushDenormals nested;
            EXPECT_EQ (productOf (smallest, 0.5), 0.0);
        }

        // The inner guard restores the outer one's mode.
        EXPECT_EQ (productOf (smallest, 0.5), 0.0);
    }
#endif

    EXPECT_GT (productOf (smallest, 0.5), 0.0);
}
