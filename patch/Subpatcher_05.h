#pragma once

#include "patch/SubpatcherBase.h"

#include <vector>

namespace PRT
{

/**
    "Full_Mix~", the equal-power dry/wet crossfade of the effect patch.

    Five inputs (dry left, dry right, wet left, wet right, mix) and two outputs
    (left, right): output = dry x g (x) + wet x g (x - 1) with x the mix clipped
    to [0, 1] and g (t) = cos (t x pi/2) on (-1, 1), else exactly 0. So a mix of
    0 gives exactly the dry signal, 1 exactly the wet signal, values between
    cos and sin gains, and a mix that is not a number gives silence.

    It has no parameters, messages or data references. The main patch runs it
    after the signal core in every block; process() allocates nothing.
*/
class Subpatcher_05 : public SubpatcherBase
{
public:
    /** Input channels, in order. */
    enum Input : Index
    {
        dryLeftInput = 0,
        dryRightInput,
        wetLeftInput,
        wetRightInput,
        mixInput,
        numInputs
    };

    static constexpr Index numOutputs = 2;

    Subpatcher_05() = default;
    ~Subpatcher_05() override = default;

    Subpatcher_05 (const Subpatcher_05&) = delete;
    Subpatcher_05& operator= (const Subpatcher_05&) = delete;

    /** The gain at t: cos (t x pi/2) for -1 < t < 1, otherwise exactly 0 (a non-number included). */
    static double crossfadeGain (double t) noexcept;

    //==============================================================================
    void initialize() override;
    using SubpatcherBase::initialize;
    Index getNumInputChannels() const override { return numInputs; }
    Index getNumOutputChannels() const override { return numOutputs; }

    /** Grows the stand-in channels (never shrinks them) and stores the rate. Not on the audio thread. */
    void prepareToProcess (number newSampleRate, Index newMaxBlockSize, bool force) override;

    /** Crossfades one block. A missing or null input reads zeros, a missing
        output is discarded. frames <= the prepared size (a longer block gives silence).
    */
    void process (ConstSampleArray inputs, Index numIns, SampleArray outputs, Index numOuts, Index frames) override;

private:
    void crossfade (const double* dry, const double* wet, const double* mix, double* out, Index frames) noexcept;

    std::vector<double> zeroInput, dummyOutput;

    // The gains of the latest mix value, kept until the mix moves.
    double cachedMix = 0;
    double cachedDryGain = 1;
    double cachedWetGain = 0;
    bool hasCachedGains = false;
};

} // namespace PRT
