#pragma once

#include "patch/detail/CoreConstants.h"
#include "patch/detail/DoublePair.h"

#include <array>
#include <cstddef>

namespace PRT
{

/**
    The sign matrix through which the sixteen network lines feed back, scaled
    by 1/4. Row k lists the signs with which the outputs of lines 1..16 enter
    line k. Fifteen rows are those of the order-16 Sylvester-Hadamard matrix;
    row 15 swaps the signs of columns 14 and 16, which makes the matrix
    slightly non-orthogonal (the network bounds its recirculation for that
    reason). Stateless; allocates nothing.
*/
class FeedbackMatrix
{
public:
    static constexpr std::size_t size = detail::numNetworkLines;
    using Vector = std::array<double, size>;

    /** '+' and '-' per row, as the lines see them. */
    static constexpr std::array<const char*, size> signRows{
        "++++++++++++++++",
        "+-+-+-+-+-+-+-+-",
        "++--++--++--++--",
        "+--++--++--++--+",
        "++++----++++----",
        "+-+--+-++-+--+-+",
        "++----++++----++",
        "+--+-++-+--+-++-",
        "++++++++--------",
        "+-+-+-+--+-+-+-+",
        "++--++----++--++",
        "+--++--+-++--++-",
        "++++--------++++",
        "+-+--+-+-+-++-+-",
        "++----++--+++--+",
        "+--+-++--++-+--+",
    };

    static constexpr double outputScale = 0.25;

    /** The sign (+1 or -1) with which line column (0-based) enters line row. */
    static constexpr double sign (std::size_t row, std::size_t column) noexcept
    {
        return signRows[row][column] == '+' ? 1.0 : -1.0;
    }

    /** out[k] = 1/4 x the sum over j of sign (k, j) x in[j]. The sums are
        taken in the order of the fast transform below, not in line order:
        they equal line-order sums only within rounding.
    */
    static void apply (const Vector& in, Vector& out) noexcept
    {
        Pairs pairs;

        for (std::size_t p = 0; p < numPairs; ++p)
            pairs[p] = detail::DoublePair::load (in.data() + 2 * p);

        apply (pairs, pairs);

        for (std::size_t p = 0; p < numPairs; ++p)
            pairs[p].store (out.data() + 2 * p);
    }

    /** The same on lines side by side in pairs: (1, 2), (3, 4) ... (15, 16).
        Inline, since the network runs it every sample; in and out may be one.
    */
    static constexpr std::size_t numPairs = size / 2;
    using Pairs = std::array<detail::DoublePair, numPairs>;

    static void apply (const Pairs& in, Pairs& out) noexcept
    {
        using detail::DoublePair;

        // Fast Walsh-Hadamard transform: the Sylvester rows in 64 additions
        // instead of 256 signed products (same sums, different rounding
        // order). The first stage pairs the two lines within a pair; the
        // others pair whole pairs.
        Pairs v;

        for (std::size_t p = 0; p < numPairs; p += 2)
        {
            const auto a = firsts (in[p], in[p + 1]), b = seconds (in[p], in[p + 1]);
            const auto sum = a + b, difference = a - b;
            v[p] = firsts (sum, difference);
            v[p + 1] = seconds (sum, difference);
        }

        butterflyStage<1> (v);
        butterflyStage<2> (v);
        butterflyStage<4> (v);

        // Row 15 differs from its Sylvester row in columns 14 and 16: twice
        // (in[15] - in[13]) joins line 15, and -0 leaves line 16 as it is.
        const auto twice = DoublePair::broadcast (2.0) * (in[7] - in[6]);
        v[7] = v[7] + seconds (twice, DoublePair::broadcast (-0.0));

        const auto scale = DoublePair::broadcast (outputScale);

        for (std::size_t p = 0; p < numPairs; ++p)
            out[p] = scale * v[p];
    }

private:
    // One stage of the transform on whole pairs: pairs half apart become
    // their sum and difference.
    template <std::size_t half>
    static void butterflyStage (Pairs& v) noexcept
    {
        for (std::size_t block = 0; block < numPairs; block += 2 * half)
        {
            for (std::size_t p = block; p < block + half; ++p)
            {
                const auto a = v[p];
                const auto b = v[p + half];
                v[p] = a + b;
                v[p + half] = a - b;
            }
        }
    }
};

} // namespace PRT
