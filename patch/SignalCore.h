#pragma once

#include "patch/FeedbackDelayNetwork.h"
#include "patch/InputConditioner.h"
#include "patch/LoopBuffer.h"
#include "patch/LoopRecorder.h"
#include "patch/MicroLoopPlayer.h"
#include "patch/TriggerPhasor.h"

#include <array>
#include <cstddef>

namespace corva
{

/**
    The effect's per-sample signal core: input conditioning, the loop recorder,
    the trigger phasor, the eight micro-loop voices and the feedback delay
    network, run one sample at a time in that order.

    The loop buffer and the 48 delay memories are lent by the owner after each
    memory change. Randomness comes in as eight blocks of uniform draws in
    [-1, 1), one draw per generator and sample: seven form the voices' grain
    candidates, the eighth the trigger's rate factor.

    prepare() and the memory setters run on the preparing thread (or between
    blocks on the audio thread); process() on the audio thread. Nothing here
    allocates.
*/
class SignalCore
{
public:
    static constexpr std::size_t numVoices = MicroLoopPlayer::numVoices;
    static constexpr std::size_t numNoiseSources = 8;

    /** Level at which the conditioned input enters the network. */
    static constexpr double networkInputScale = 0.335;

    /** Signal inputs, n samples each. */
    struct Inputs
    {
        const double* input = nullptr;       // mono input to condition and record
        const double* triggerRate = nullptr; // Hz
        const double* startBase = nullptr;   // base of the random start, fraction of the loop
        const double* recordGain = nullptr;  // gain of the new input when writing the loop
        const double* overdubGain = nullptr; // gain of the old loop content kept
        std::array<const double*, numNoiseSources> uniformDraws{};
    };

    /** Settings constant over the block. */
    struct Settings
    {
        double baseDelayMs = 0;
        double damping = 0;
        double loopBlend = 0;
        double voiceLengthMs = 0;
        double jitterDepthMs = 0;
        double octaveJumps = 0;
        double startSpread = 0;
        double windowShape = 0;
        double rateSpreadOctaves = 0;
        double spread = 0;
        double recirculation = 0;
        double allpassGain = 0;
        double modRateHz = 0;
        double modDepthMs = 0;
    };

    /** Output signals, n samples each. */
    struct Outputs
    {
        double* wetLeft = nullptr;
        double* wetRight = nullptr;
        double* activeVoices = nullptr;
        std::array<double*, numVoices> readPosition{};
        std::array<double*, numVoices> windowLevel{};
    };

    /** Takes a new rate and resets what depends on it, as each stage's
        prepare() describes. Does not allocate.
    */
    void prepare (double sampleRate, std::size_t maxBlockSize) noexcept;

    /** Every stage to the state of a new instance (memories untouched). */
    void reset() noexcept;

    /** Lends the loop buffer; takes effect from the next sample. */
    void setLoopBuffer (const LoopBuffer& newLoop) noexcept { loop = newLoop; }
    const LoopBuffer& getLoopBuffer() const noexcept { return loop; }

    FeedbackDelayNetwork& getNetwork() noexcept { return network; }
    const FeedbackDelayNetwork& getNetwork() const noexcept { return network; }

    /** Runs n samples. Every input and output pointer must hold n samples. */
    void process (const Inputs& in, const Settings& settings, const Outputs& out, std::size_t n) noexcept;

    const LoopRecorder& getRecorder() const noexcept { return recorder; }
    LoopRecorder& getRecorder() noexcept { return recorder; }
    const TriggerPhasor& getTrigger() const noexcept { return trigger; }
    const MicroLoopPlayer& getVoices() const noexcept { return voices; }

private:
    InputConditioner conditioner;
    LoopRecorder recorder;
    TriggerPhasor trigger;
    MicroLoopPlayer voices;
    FeedbackDelayNetwork network;
    LoopBuffer loop;
};

} // namespace corva
