/*
 * Checks a matrix of signs and the routine that multiplies a vector by it. The first two tests pin
 * sign() against a formula kept here, and the last builds its reference sums from sign() to check
 * apply(). Indices count from 0 while test names and failure messages count from 1, so index 14 is
 * row fifteen.
 */
#include "patch/FeedbackMatrix.h"

#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cmath>

using PRT::FeedbackMatrix;

namespace
{

double sylvesterSign (std::size_t row, std::size_t column)
{
    // Minus one to the power of the one bits that row and column share: 14 and 13 share 1100, two
    // bits, so +1; 14 and 15 share 1110, three bits, so -1.
    return std::bitset<8> (row & column).count() % 2 == 0 ? 1.0 : -1.0;
}

} // namespace

TEST (FeedbackMatrixTest, AllRowsButRowFifteenAreSylvesterHadamardRows)
{
    for (std::size_t row = 0; row < FeedbackMatrix::size; ++row)
    {
        for (std::size_t column = 0; column < FeedbackMatrix::size; ++column)
        {
            const auto swapped = row == 14 && (column == 13 || column == 15);
            EXPECT_EQ (FeedbackMatrix::sign (row, column), swapped ? -sylvesterSign (row, column) : sylvesterSign (row, column))
                << "row " << row + 1 << " column " << column + 1;
        }
    }

    // Line 14 enters line 15 negatively, line 16 positively.
    EXPECT_EQ (FeedbackMatrix::sign (14, 13), -1.0);
    EXPECT_EQ (FeedbackMatrix::sign (14, 15), 1.0);
}

TEST (FeedbackMatrixTest, RowFifteenIsNotOrthogonalToSevenOtherRows)
{
    for (std::size_t row = 0; row < FeedbackMatrix::size; ++row)
    {
        if (row == 14)
            continue;

        auto dot = 0.0;

        for (std::size_t column = 0; column < FeedbackMatrix::size; ++column)
            dot += FeedbackMatrix::sign (14, column) * FeedbackMatrix::sign (row, column);

        // Flipping columns 13 and 15 upsets only rows whose signs differ between those columns,
        // which are the rows with bit 1 set: for row 2 the dot product becomes -4. Sums of ones
        // are exact, so comparing with 0.0 is sound.
        const auto shouldBeOrthogonal = !(row == 2 || row == 3 || row == 6 || row == 7 || row == 10 || row == 11 || row == 15);
        EXPECT_EQ (dot == 0.0, shouldBeOrthogonal) << "row " << row + 1;
    }
}

TEST (FeedbackMatrixTest, ApplyGivesAQuarterOfTheSignedSumsWithinRounding)
{
    testsupport::TestNoise noise (99);

    for (int trial = 0; trial < 200; ++trial)
    {
        FeedbackMatrix::Vector in, out;

        for (auto& x : in)
            x = 50.0 * noise.next();

        FeedbackMatrix::apply (in, out);

        for (std::size_t row = 0; row < FeedbackMatrix::size; ++row)
        {
            auto sum = 0.0;

            for (std::size_t column = 0; column < FeedbackMatrix::size; ++column)
                sum += FeedbackMatrix::sign (row, column) * in[column];

            ASSERT_NEAR (out[row], 0.25 * sum, 1e-12) << row;
        }
    }
}
