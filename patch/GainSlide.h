#pragma once

#include <cstddef>

namespace PRT
{

/**
    A one-pole glide towards a target: y += (target - y) x coefficient per
    sample. Smooths the loop recorder's record and overdub gains so that
    locking and unlocking the buffer never clicks. Audio thread only;
    allocates nothing.
*/
class GainSlide
{
public:
    /** Coefficients of the recorder's two gains: the overdub gain moves twice as fast. */
    static constexpr double recordGainCoefficient = 0.001;
    static constexpr double overdubGainCoefficient = 0.002;

    explicit GainSlide (double coefficientPerSample) noexcept
        : coefficient (coefficientPerSample)
    {
    }

    /** Nothing depends on the rate. */
    void prepare (double, std::size_t) noexcept {}

    /** Back to 0. */
    void reset() noexcept { value = 0; }

    /** Fills n samples of the glide towards target. */
    void process (double target, double* out, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            value = value + (target - value) * coefficient;
            out[i] = value;
        }
    }

    double getValue() const noexcept { return value; }

private:
    double coefficient;
    double value = 0;
};

} // namespace PRT
