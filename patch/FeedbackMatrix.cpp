#include "patch/FeedbackMatrix.h"

namespace PRT
{

namespace
{
// Row 15 (0-based 14) takes column 16 with + and column 14 with -, the
// Sylvester row the other way round.
constexpr std::size_t rowWithSwappedSigns = 14;
constexpr std::size_t swappedColumnPlus = 15;
constexpr std::size_t swappedColumnMinus = 13;

// One stage of the transform: pairs half apart become their sum and difference.
template <std::size_t half>
inline void butterflyStage (FeedbackMatrix::Vector& v) noexcept
{
    for (std::size_t block = 0; block < FeedbackMatrix::size; block += 2 * half)
    {
        for (std::size_t i = block; i < block + half; ++i)
        {
            const auto a = v[i];
            const auto b = v[i + half];
            v[i] = a + b;
            v[i + half] = a - b;
        }
    }
}
} // namespace

void FeedbackMatrix::apply (const Vector& in, Vector& out) noexcept
{
    // Fast Walsh-Hadamard transform: the Sylvester rows in 64 additions
    // instead of 256 signed products (same sums, different rounding order).
    Vector v = in;
    butterflyStage<1> (v);
    butterflyStage<2> (v);
    butterflyStage<4> (v);
    butterflyStage<8> (v);

    // Row 15 differs from its Sylvester row in columns 14 and 16.
    v[rowWithSwappedSigns] += 2.0 * (in[swappedColumnPlus] - in[swappedColumnMinus]);

    for (std::size_t row = 0; row < size; ++row)
        out[row] = outputScale * v[row];
}

} // namespace PRT
