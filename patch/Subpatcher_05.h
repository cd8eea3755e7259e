#pragma once

#include "runtime/PatcherInterface.h"

#include <array>
#include <vector>

namespace PRT
{

/**
    "Full_Mix~": the equal-power dry/wet crossfade of the effect patch.

    Five inputs (dry left, dry right, wet left, wet right, mix 0..1) and two
    outputs (left, right): output = dry x cos (mix x pi/2) + wet x sin (mix x pi/2),
    with the mix clipped to [0, 1]; at 0 exactly the dry signal, at 1 exactly
    the wet signal, and a mix that is not a number gives silence.

    It has no parameters, messages or data references of its own; it keeps its
    own time and sample bookkeeping as a subpatcher of the effect patch, which
    owns it by value, links it to the engine and forwards events to it.

    prepareToProcess() allocates (on the preparing thread); process() runs on
    the audio thread and allocates nothing.
*/
class Subpatcher_05 : public PatcherInterfaceImpl
{
public:
    Subpatcher_05() = default;
    ~Subpatcher_05() override = default;

    static constexpr Index numInputs = 5;
    static constexpr Index numOutputs = 2;

    /** Input channel order. */
    enum InputChannel : Index
    {
        dryLeft = 0,
        dryRight,
        wetLeft,
        wetRight,
        mix
    };

    /** Gains for a mix value: g (t) = cos (t x pi/2) on (-1, 1), else exactly 0. */
    static double crossfadeGain (double t) noexcept;

    /** The enclosing patch, through which parameter notifications go. */
    void setParentPatcher (PatcherInterface* newParent) noexcept { parentPatcher = newParent; }
    PatcherInterface* getPatcher() const noexcept { return parentPatcher; }

    /** Offset of this subpatcher's (absent) parameters in the parent's numbering. */
    void setParameterOffset (ParameterIndex newOffset) noexcept { parameterOffset = newOffset; }
    ParameterIndex getParameterOffset() const noexcept { return parameterOffset; }

    Index getSampleCounter() const noexcept { return sampleCounter; }
    SampleOffset getSampleOffset() const noexcept { return sampleOffset; }
    Index getBlockSize() const noexcept { return blockSize; }

    //==============================================================================
    Index getNumParameters() const override { return 0; }
    const char* getParameterName (ParameterIndex) const override { return "bogus"; }
    const char* getParameterId (ParameterIndex) const override { return "bogus"; }
    void getParameterInfo (ParameterIndex, ParameterInfo*) const override {}
    ParameterValue getParameterValue (ParameterIndex) override { return 0; }
    void setParameterValue (ParameterIndex, ParameterValue, MillisecondTime) override {}
    ParameterValue convertToNormalizedParameterValue (ParameterIndex, ParameterValue value) const override { return value; }
    ParameterValue convertFromNormalizedParameterValue (ParameterIndex, ParameterValue normalizedValue) const override;
    ParameterValue constrainParameterValue (ParameterIndex, ParameterValue value) const override { return value; }

    void initialize() override;
    using PatcherInterface::initialize;
    Index getNumMidiInputPorts() const override { return 0; }
    Index getNumMidiOutputPorts() const override { return 0; }
    Index getNumInputChannels() const override { return numInputs; }
    Index getNumOutputChannels() const override { return numOutputs; }

    /** Grows the stand-in channels to maxBlockSize (never shrinks them) and
        takes a new rate or block size. Allocates; not for the audio thread.
    */
    void prepareToProcess (number newSampleRate, Index newMaxBlockSize, bool force) override;

    /** Crossfades a block. A missing or null channel reads zeros (input) or
        is discarded (output). Does nothing before prepareToProcess().
    */
    void process (ConstSampleArray inputs, Index numIns, SampleArray outputs, Index numOuts, Index frames) override;

    void processMidiEvent (MillisecondTime, std::int32_t, const std::uint8_t*, Index) override {}
    void processClockEvent (MillisecondTime, ClockId, bool, ParameterValue) override {}
    void processNormalizedParameterEvent (ParameterIndex index, ParameterValue normalizedValue, MillisecondTime time) override;
    void processParameterEvent (ParameterIndex index, ParameterValue value, MillisecondTime time) override;
    void processOutletEvent (EngineLink* sender, Index index, ParameterValue value, MillisecondTime time) override;
    void processOutletAtCurrentTime (EngineLink*, Index, ParameterValue) override {}
    void processDataViewUpdate (DataRefIndex, MillisecondTime) override {}
    void processNumMessage (MessageTag, ObjectId, MillisecondTime, number) override {}
    void processListMessage (MessageTag, ObjectId, MillisecondTime, const list&) override {}
    void processBangMessage (MessageTag, ObjectId, MillisecondTime) override {}
    void processParameterBangEvent (ParameterIndex index, MillisecondTime time) override;

    void extractState (PatcherStateInterface&) override {}
    void getPreset (PatcherStateInterface&) override {}
    void setPreset (MillisecondTime, PatcherStateInterface&) override {}
    Index getNumDataRefs() const override { return 0; }
    DataRef* getDataRef (DataRefIndex) override { return nullptr; }
    Index getNumSignalInParameters() const override { return 0; }
    Index getNumSignalOutParameters() const override { return 0; }
    const char* resolveTag (MessageTag) const override { return nullptr; }
    Index getMaxBlockSize() const override { return maxBlockSize; }
    number getSampleRate() const override { return sampleRate; }
    bool hasFixedVectorSize() const override { return false; }
    MillisecondTime getPatcherTime() const override { return currentTime; }

    /** Forwarded to the parent patch with this subpatcher's parameter offset. */
    void sendParameter (ParameterIndex index, bool ignoreValue) override;

private:
    void updateTime (MillisecondTime time) noexcept;
    void crossfadeChannel (const double* dry, const double* wet, const double* mixSignal, double* out, Index frames) noexcept;

    PatcherInterface* parentPatcher = nullptr;
    ParameterIndex parameterOffset = 0;

    MillisecondTime currentTime = 0;
    Index sampleCounter = 0;
    SampleOffset sampleOffset = 0;
    Index blockSize = 0;
    Index maxBlockSize = 0;
    number sampleRate = 0;
    number invSampleRate = 0;

    std::vector<double> zeroInput;
    std::vector<double> dummyOutput;
    bool buffersAllocated = false;

    // Gains of the latest mix value, kept until the mix changes.
    double cachedMix = 0;
    double cachedDryGain = 1;
    double cachedWetGain = 0;
    bool hasCachedGains = false;
};

} // namespace PRT
