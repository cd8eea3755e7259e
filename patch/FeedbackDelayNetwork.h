#pragma once

#include "patch/DelayMemoryBank.h"
#include "patch/FeedbackMatrix.h"
#include "patch/SampleGuards.h"
#include "patch/detail/CoreConstants.h"
#include "patch/detail/DcBlocker.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace PRT
{

/**
    The sixteen-line feedback delay network.

    Each line reads its main delay (a fixed length plus a common jitter), adds
    the conditioned input blended with its voice signal, and passes the sum
    through two all-passes of one modulated length (the base delay times a
    per-line spread, plus a sine with a per-line phase). Odd lines form the
    left wet signal, even lines the right. All outputs are mixed through the
    sign matrix, low-pass damped, DC-blocked (all lines but line 4), scaled by
    the recirculation and written back into the main delays.

    Because the sign matrix is not quite orthogonal, high recirculation with
    short delays can grow; every write back into a main delay is bounded to
    +-maxSampleLevel, far above any normal signal, so the state always stays
    finite.

    A block runs in stretches shorter than the shortest main delay: within one,
    nothing a line writes back can reach a read, so the lines run one after the
    other through the whole stretch and then the feedback is mixed sample by
    sample; this gives exactly what a sample-by-sample run gives. Long
    stretches (a whole block of the patch) let each line stream through its
    memories, which the cache follows on its own. A line's plain loop and its
    fast loops call the same steps (one Lagrange tap, one all-pass pair) and
    give the same values bit for bit.

    Two steps differ from the plainest form of the network in rounding only:
    the lines' modulation sines are rotations of one sine and cosine per
    sample (not sixteen sines), and the sign matrix runs as a fast transform
    (not sixteen signed sums in line order). In stable settings the output
    agrees with the plain form within 1e-9. In unstable ones (a recirculation
    of 1 or more, which lets the loop grow, with short delays) the rounding
    differences grow with the signal, and the two drift apart over tens of
    seconds.

    The owner fills the block's inputs (inputs()) and calls process(). The
    delay memories are lent (setMainDelayMemory(), setAllpassMemory()). Audio
    thread only for process(); nothing here allocates.
*/
class FeedbackDelayNetwork
{
public:
    static constexpr std::size_t numLines = detail::numNetworkLines;
    using LineValues = std::array<double, numLines>;

    /** The longest block process() takes. */
    static constexpr std::size_t maxBlockSamples = 512;

    /** Room in each per-sample array: a cache line more than a block, so
        that arrays declared one after another start in different cache sets
        (arrays a power of two long would all share theirs, and the loops
        that run through many of them at once would keep losing them).
    */
    static constexpr std::size_t signalCapacity = maxBlockSamples + 8;

    /** Main-delay length of each line before jitter, ms. */
    static constexpr LineValues lineDelayMs{33, 131, 178, 89, 263, 293, 27, 241, 163, 53, 67, 107, 109, 229, 163, 33};
    static constexpr double shortestLineDelayMs = 27;

    /** How strongly each line's all-pass length follows the spread. */
    static constexpr LineValues allpassSpread{1, 0.933, 0.867, 0.8, 0.733, 0.667, 0.6, 0.5, 0.467, 0.4, 0.333, 0.267, 0.2, 0.133, 0.067, 0};

    /** The line that feeds back without a DC blocker (0-based: line 4). */
    static constexpr std::size_t lineWithoutDcBlocker = 3;

    /** Level at which the conditioned input enters the lines. */
    static constexpr double inputLevel = 0.335;

    static constexpr double maxAllpassSeconds = 2.0;
    static constexpr double wetScale = 0.5;

    /** Settings constant over a block. */
    struct Settings
    {
        double damping = 0;       // one-pole coefficient of the feedback low-pass, 0..1
        double loopBlend = 0;     // 0: each line gets the input, 1: its voice signal
        double recirculation = 0; // feedback gain
        double allpassGain = 0;   // all-pass coefficient
        double modRateHz = 0;     // all-pass length modulation rate
        double modDepthMs = 0;    // all-pass length modulation depth
    };

    /** Per-sample inputs of a block, filled by the owner before process(). */
    struct BlockInputs
    {
        using Signal = std::array<double, signalCapacity>;

        Signal scaledInput{};                      // the conditioned input at network level
        Signal jitterMs{};                         // the smoothed jitter of the main delays
        Signal spread{};                           // the (glided) spread
        Signal baseDelayMs{};                      // the (glided) all-pass base length
        std::array<Signal, numLines> voiceParts{}; // each line's voice signal
    };

    /** Takes the rate. Clears the DC blockers; the damping, the modulation phase
        and the memories' content are left alone. Does not allocate.
    */
    void prepare (double sampleRate, std::size_t maxBlockSize) noexcept;

    /** Every state to that of a new instance, positions included; the memories
        are not touched.
    */
    void reset() noexcept;

    /** Lends line's main delay its memory (frames: a power of two; null for none). */
    void setMainDelayMemory (std::size_t line, double* data, std::uint64_t frames) noexcept;

    /** Lends line's first (stage 0) or second (stage 1) all-pass its memory. */
    void setAllpassMemory (std::size_t line, std::size_t stage, double* data, std::uint64_t frames) noexcept;

    /** The longest delays reads may ask for, in samples. Read and write
        positions at or beyond them restart at 0.
    */
    void setMaxDelays (std::uint64_t mainDelaySamples, std::uint64_t allpassDelaySamples) noexcept;

    /** Where the owner writes the next block's inputs. */
    BlockInputs& inputs() noexcept { return blockInputs; }

    /** Runs n samples (n <= maxBlockSamples) of inputs() into wetLeft and wetRight. */
    void process (std::size_t n, const Settings& settings, double* wetLeft, double* wetRight) noexcept;

    /** The all-pass length (samples) each line used in the latest sample. */
    const LineValues& getAllpassLengths() const noexcept { return allpassLengths; }

private:
    /** One line's memories, constants and shared per-sample values for its sample loops. */
    struct LineContext;
    LineContext lineContext (std::size_t line, const Settings& settings) const noexcept;

    /** A line over a stretch, sample by sample (the plain form). */
    template <bool checkMemory>
    void runLine (std::size_t line, std::size_t start, std::size_t length, const Settings& settings) noexcept;

    /** runLine<false> for a line whose memories are apart and whose read
        positions fit 32-bit indices (decided per block in fastLines): the
        same steps in loops over the stretch that run on vectors.
    */
    void runLineFast (std::size_t line, std::size_t start, std::size_t length, const Settings& settings) noexcept;

    void prepareStretch (std::size_t start, std::size_t length) noexcept;
    void runFeedback (std::size_t start, std::size_t length, const Settings& settings, double* wetLeft, double* wetRight) noexcept;
    double shortestMainDelay (std::size_t start, std::size_t length) const noexcept;

    DelayMemoryBank<1> mainDelays;
    DelayMemoryBank<2> allpasses;

    double sampleRate = 0;
    double allpassPhase = 0;

    BlockInputs blockInputs;

    // Per-sample values of the current block shared by all lines.
    std::array<double, signalCapacity> modulationSin{}, modulationCos{}, baseSamples{};
    double depthSamples = 0;

    // Per-sample positions of the current stretch shared by all lines.
    std::array<double, signalCapacity> mainBase{}, mainMinimum{}, allpassBase{}, allpassMinimum{};
    std::array<std::int64_t, signalCapacity> allpassWrite{}, mainWrite{};

    std::array<LineValues, maxBlockSamples> lineOut{};
    std::array<bool, numLines> fastLines{};

    // A line's read positions in the fast form: 32-bit frame indices and
    // fractions, then (where the line runs in pieces) its input and weights.
    struct LineScratch
    {
        std::array<std::int32_t, 2 * signalCapacity> mainIndex, allpassIndex;
        std::array<double, signalCapacity> mainFraction, allpassFraction;
        std::array<double, signalCapacity> x, w0, w1, w2, w3;
    };

    LineScratch scratch;
    LineValues allpassLengths{};
    LineValues lineDamping{};
    std::array<detail::DcBlocker<double>, numLines> lineDcBlock{}; // line 4's is kept but unused
};

} // namespace PRT
