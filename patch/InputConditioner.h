#pragma once

#include "patch/detail/DcBlocker.h"

#include <array>
#include <cstddef>

namespace PRT
{

/**
    Conditions the mono input before it is recorded and fed to the network:
    four identical second-order 60 Hz high-pass sections in series (rumble and
    DC out of the loop), a hard clip to [-1, 1] and a one-pole DC blocker
    (the clip can leave an offset behind).

    A sample that is not finite is taken as 0, so one bad sample cannot reach
    the loop buffer or the delay memories. Audio thread only; allocates nothing.
*/
class InputConditioner
{
public:
    /** Computes the high-pass coefficients for the rate and clears the DC
        blocker. The high-pass sections keep their state (they are not tied to
        the memory that a new rate resizes). Does not allocate.
    */
    void prepare (double sampleRate, std::size_t maxBlockSize) noexcept;

    /** Clears every filter state to silence. */
    void reset() noexcept;

    /** Conditions one sample. */
    double processSample (double input) noexcept;

    /** Conditions n samples, exactly as processSample() one after another. */
    void processBlock (const double* input, double* output, std::size_t n) noexcept;

    /** Cut-off of each high-pass section, in Hz (lowered to Nyquist if need be). */
    static constexpr double highpassCutoffHz = 60.0;
    static constexpr std::size_t numHighpassSections = 4;

    struct Coefficients
    {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };

    /** The high-pass coefficients for a sample rate (Q 0.5; zeros if the
        normalisation would divide by zero).
    */
    static Coefficients makeHighpass (double sampleRate) noexcept;

    const Coefficients& getCoefficients() const noexcept { return coefficients; }

private:
    /** One second-order high-pass section with its last two inputs and outputs. */
    struct HighpassSection
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

        double process (const Coefficients& c, double x) noexcept
        {
            const auto y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    Coefficients coefficients = makeHighpass (0.0);
    std::array<HighpassSection, numHighpassSections> inputHighpass{};
    detail::DcBlocker<double> inputDcBlock;
};

} // namespace PRT
