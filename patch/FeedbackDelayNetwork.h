#pragma once

#include "patch/DelayMemoryBank.h"
#include "patch/DelayRamp.h"
#include "patch/FeedbackMatrix.h"
#include "patch/JitterSmoother.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace corva
{

/**
    The sixteen-line feedback delay network.

    Each line reads its main delay (a fixed length plus a slow common jitter),
    adds the conditioned input blended with its voice signal, and passes the
    sum through two all-passes of a common modulated length (base delay times
    a per-line spread, plus a sine with a per-line phase). Odd lines form the
    left wet signal, even lines the right. All outputs are mixed through the
    sign matrix, low-pass damped, DC-blocked (all lines but line 4), scaled by
    the recirculation and written back into the main delays.

    Because the sign matrix is not quite orthogonal, high recirculation with
    short delays can grow; every write back is bounded to +-maxRecirculationLevel,
    far above any normal signal, so the network's state stays finite.

    The delay memories are lent (see DelayMemoryBank); per-line state is kept
    as a structure of arrays. Audio thread only for processSample(); nothing
    allocates.
*/
class FeedbackDelayNetwork
{
public:
    static constexpr std::size_t numLines = 16;
    using LineValues = std::array<double, numLines>;

    /** Main-delay length of each line before jitter, ms. */
    static constexpr LineValues lineDelayMs{33, 131, 178, 89, 263, 293, 27, 241, 163, 53, 67, 107, 109, 229, 163, 33};

    /** How strongly each line's all-pass length follows the spread setting. */
    static constexpr LineValues allpassSpread{1, 0.933, 0.867, 0.8, 0.733, 0.667, 0.6, 0.5, 0.467, 0.4, 0.333, 0.267, 0.2, 0.133, 0.067, 0};

    /** The line that feeds back without a DC blocker (0-based: line 4). */
    static constexpr std::size_t lineWithoutDcBlocker = 3;

    static constexpr double mainDelayMemorySeconds = 0.5;
    static constexpr double allpassMemorySeconds = 2.0;
    static constexpr double maxAllpassSeconds = 2.0;
    static constexpr double wetScale = 0.5;
    static constexpr double dcBlockerPole = 0.9997;

    /** Bound on every write back into a main delay: 60 dB above full scale. */
    static constexpr double maxRecirculationLevel = 1000.0;

    /** Settings constant over a block. */
    struct Settings
    {
        double baseDelayMs = 0;   // all-pass base length
        double damping = 0;       // one-pole coefficient of the feedback low-pass, 0..1
        double loopBlend = 0;     // 0: each line gets the input, 1: its voice signal
        double jitterDepthMs = 0; // jitter of the main delays per unit of rate factor
        double spread = 0;        // spread of the all-pass lengths across lines
        double recirculation = 0; // feedback gain
        double allpassGain = 0;   // all-pass coefficient
        double modRateHz = 0;     // all-pass length modulation rate
        double modDepthMs = 0;    // all-pass length modulation depth
    };

    struct WetSample
    {
        double left = 0, right = 0;
    };

    /** Samples a delay of each kind must hold at a rate (at least 2). */
    static std::uint64_t mainDelaySizeSamples (double sampleRate) noexcept;
    static std::uint64_t allpassDelaySizeSamples (double sampleRate) noexcept;

    /** The smallest power of two at or above a size: the frames to allocate. */
    static std::uint64_t memoryFramesFor (std::uint64_t sizeSamples) noexcept;

    /**
        Takes the rate: caches the derived steps, sets the longest delays (read
        positions beyond them restart), restarts the base-delay and spread glides
        from 0 to 0 and clears the DC blockers. The jitter pole, the damping,
        the modulation phase and the memories' content are left alone (the
        caller clears the memories when it resizes them). Does not allocate.
    */
    void prepare (double sampleRate, std::size_t maxBlockSize) noexcept;

    /** Every state to that of a new instance; the memories are not touched. */
    void reset() noexcept;

    /** Lends line's main delay its memory (frames: a power of two; null for none). */
    void setMainDelayMemory (std::size_t line, double* data, std::uint64_t frames) noexcept;

    /** Lends line's first (stage 0) or second (stage 1) all-pass its memory. */
    void setAllpassMemory (std::size_t line, std::size_t stage, double* data, std::uint64_t frames) noexcept;

    /**
        Runs one sample. scaledInput is the conditioned input, voiceParts the
        voice signal for each line, rateFactor the trigger phasor's random
        factor (it drives the jitter).
    */
    WetSample processSample (double scaledInput, const LineValues& voiceParts, double rateFactor, const Settings& settings) noexcept;

    const DelayMemoryBank& getMainDelays() const noexcept { return mainDelays; }
    const DelayMemoryBank& getAllpasses (std::size_t stage) const noexcept { return allpasses[stage]; }
    double getJitterPole() const noexcept { return jitter.getPole(); }

    /** The all-pass lengths (samples) used by the latest sample. */
    const LineValues& getAllpassLengths() const noexcept { return allpassLengths; }

private:
    DelayMemoryBank mainDelays;
    std::array<DelayMemoryBank, 2> allpasses;
    DelayRamp spreadRamp, baseDelayRamp;
    JitterSmoother jitter;

    double sampleRate = 0;
    double modulationPhase = 0;

    LineValues allpassLengths{};
    DelayMemoryBank::LagrangeTaps firstTaps, secondTaps;
    LineValues dampingState{};
    LineValues dcInput{}, dcOutput{};
};

} // namespace corva
