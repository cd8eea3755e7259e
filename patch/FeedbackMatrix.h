#pragma once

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
    static constexpr std::size_t size = 16;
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

    /** out[k] = 1/4 x sum over j (in line order) of sign (k, j) x in[j]. */
    static void apply (const Vector& in, Vector& out) noexcept;
};

} // namespace PRT
