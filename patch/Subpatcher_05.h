#pragma once

#include "runtime/PatcherInterface.h"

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

    It has no parameters, messages or data references. Owned by value by the
    main patch, which sets its engine link and parameter offset, initialises
    and prepares it with itself and runs it after the signal core in every
    block. Runs on the main patch's threads; process() allocates nothing.
*/
class Subpatcher_05 : public PatcherInterfaceImpl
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
    Index getNumParameters() const override { return 0; }
    const char* getParameterName (ParameterIndex) const override { return "bogus"; }
    const char* getParameterId (ParameterIndex) const override { return "bogus"; }
    void getParameterInfo (ParameterIndex, ParameterInfo*) const override {}
    ParameterValue getParameterValue (ParameterIndex) override { return 0; }
    void setParameterValue (ParameterIndex, ParameterValue, MillisecondTime) override {}
    ParameterValue convertToNormalizedParameterValue (ParameterIndex, ParameterValue value) const override { return value; }
    ParameterValue convertFromNormalizedParameterValue (ParameterIndex, ParameterValue value) const override;
    ParameterValue constrainParameterValue (ParameterIndex, ParameterValue value) const override { return value; }

    void initialize() override;
    using PatcherInterface::initialize;
    Index getNumMidiInputPorts() const override { return 0; }
    Index getNumMidiOutputPorts() const override { return 0; }
    Index getNumInputChannels() const override { return numInputs; }
    Index getNumOutputChannels() const override { return numOutputs; }

    /** Grows the stand-in channels (never shrinks them) and stores the rate. Not on the audio thread. */
    void prepareToProcess (number newSampleRate, Index newMaxBlockSize, bool force) override;

    /** Crossfades one block. A missing or null input reads zeros, a missing
        output is discarded. frames <= the prepared size (a longer block gives silence).
    */
    void process (ConstSampleArray inputs, Index numIns, SampleArray outputs, Index numOuts, Index frames) override;

    //==============================================================================
    void extractState (PatcherStateInterface&) override {}
    void getPreset (PatcherStateInterface&) override {}
    void setPreset (MillisecondTime, PatcherStateInterface&) override {}
    Index getNumDataRefs() const override { return 0; }
    DataRef* getDataRef (DataRefIndex) override { return nullptr; }
    Index getNumSignalInParameters() const override { return 0; }
    Index getNumSignalOutParameters() const override { return 0; }

    /** Knows no tag: null, so that the main patch can look further. */
    const char* resolveTag (MessageTag) const override { return nullptr; }

    Index getMaxBlockSize() const override { return maxBlockSize; }
    number getSampleRate() const override { return sampleRate; }
    bool hasFixedVectorSize() const override { return false; }
    MillisecondTime getPatcherTime() const override { return currentTime; }

    /** Hands the report up to the main patch, shifted by the parameter offset. */
    void sendParameter (ParameterIndex index, bool ignoreValue) override;

    /** The main patch, or null while no parent is set. */
    PatcherInterface* getPatcher() const;

    //==============================================================================
    void processMidiEvent (MillisecondTime, std::int32_t, const std::uint8_t*, Index) override {}
    void processClockEvent (MillisecondTime, ClockId, bool, ParameterValue) override {}
    void processParameterEvent (ParameterIndex index, ParameterValue value, MillisecondTime time) override;
    void processParameterBangEvent (ParameterIndex index, MillisecondTime time) override;
    void processNormalizedParameterEvent (ParameterIndex index, ParameterValue value, MillisecondTime time) override;
    void processNumMessage (MessageTag, ObjectId, MillisecondTime, number) override {}
    void processListMessage (MessageTag, ObjectId, MillisecondTime, const list&) override {}
    void processBangMessage (MessageTag, ObjectId, MillisecondTime) override {}
    void processDataViewUpdate (DataRefIndex, MillisecondTime) override {}
    void processOutletAtCurrentTime (EngineLink*, Index, ParameterValue) override {}
    void processOutletEvent (EngineLink* sender, Index index, ParameterValue value, MillisecondTime time) override;

    //==============================================================================
    /** Added to the indices handed up by sendParameter(); set by the main patch. */
    Index parameterOffset = 0;

    MillisecondTime currentTime = 0;
    SampleOffset sampleOffset = 0;
    std::uint64_t sampleCounter = 0;
    Index blockSize = 0;
    Index maxBlockSize = 0;
    number sampleRate = 44100.0;
    number invSampleRate = 1.0 / 44100.0;
    bool signalsAllocated = false;

private:
    void stampTime (MillisecondTime time) noexcept;
    void crossfade (const double* dry, const double* wet, const double* mix, double* out, Index frames) noexcept;

    std::vector<double> zeroInput, dummyOutput;

    // The gains of the latest mix value, kept until the mix moves.
    double cachedMix = 0;
    double cachedDryGain = 1;
    double cachedWetGain = 0;
    bool hasCachedGains = false;
};

} // namespace PRT
