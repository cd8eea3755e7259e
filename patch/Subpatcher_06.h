#pragma once

#include "patch/LineRamp.h"
#include "patch/NumberBox.h"
#include "runtime/PatcherInterface.h"

#include <vector>

namespace PRT
{

/**
    "preq_Level~", the effect's input stage: output 0 = gain(t) x (left + right),
    output 1 = silence. The gain starts at 1 and moves over 10 ms to each value
    that a "valin" message gives one of its two number boxes (decibels or a
    linear factor).

    Owned by value by the main patch, which sets its engine link and parameter
    offset, initialises and prepares it with itself and runs it first in every
    block. Runs on the main patch's threads; process() allocates nothing.
*/
class Subpatcher_06 : public PatcherInterfaceImpl
{
public:
    /** Tags of the texts this subpatcher knows. */
    static constexpr MessageTag setupTag = 401812605;
    static constexpr MessageTag valinTag = 631277446;
    static constexpr MessageTag formatTag = 927111127;
    static constexpr MessageTag decibelBoxId = 2864039533;
    static constexpr MessageTag linearBoxId = 2864039535;
    static constexpr MessageTag valoutTag = 3439507757;

    Subpatcher_06() = default;
    ~Subpatcher_06() override = default;

    Subpatcher_06 (const Subpatcher_06&) = delete;
    Subpatcher_06& operator= (const Subpatcher_06&) = delete;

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
    Index getNumInputChannels() const override { return 2; }
    Index getNumOutputChannels() const override { return 2; }

    /** Grows the signal buffers (never shrinks them) and stores the rate. Not on the audio thread. */
    void prepareToProcess (number newSampleRate, Index newMaxBlockSize, bool force) override;

    /** Sums both inputs under the gain ramp into output 0; output 1 is silence. frames <= the prepared size. */
    void process (ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs, Index frames) override;

    //==============================================================================
    void extractState (PatcherStateInterface&) override {}
    void getPreset (PatcherStateInterface&) override {}
    void setPreset (MillisecondTime, PatcherStateInterface&) override {}
    Index getNumDataRefs() const override { return 0; }
    DataRef* getDataRef (DataRefIndex) override { return nullptr; }
    Index getNumSignalInParameters() const override { return 0; }
    Index getNumSignalOutParameters() const override { return 0; }

    /** The text of one of the six known tags; null for any other, so that the main patch can look further. */
    const char* resolveTag (MessageTag tag) const override;

    Index getMaxBlockSize() const override { return maxBlockSize; }
    number getSampleRate() const override { return sampleRate; }
    bool hasFixedVectorSize() const override { return false; }
    MillisecondTime getPatcherTime() const override { return currentTime; }

    /** Hands the report up to the main patch, shifted by the parameter offset. */
    void sendParameter (ParameterIndex index, bool ignoreValue) override;

    //==============================================================================
    void processMidiEvent (MillisecondTime, std::int32_t, const std::uint8_t*, Index) override {}
    void processParameterEvent (ParameterIndex index, ParameterValue value, MillisecondTime time) override;
    void processParameterBangEvent (ParameterIndex index, MillisecondTime time) override;
    void processNormalizedParameterEvent (ParameterIndex index, ParameterValue value, MillisecondTime time) override;
    void processNumMessage (MessageTag tag, ObjectId objectId, MillisecondTime time, number payload) override;
    void processListMessage (MessageTag, ObjectId, MillisecondTime, const list&) override {}
    void processBangMessage (MessageTag, ObjectId, MillisecondTime) override {}
    void processDataViewUpdate (DataRefIndex, MillisecondTime) override {}

    /** The main patch, or null while no parent is set. */
    PatcherInterface* getPatcher() const;

    void processClockEvent (MillisecondTime time, ClockId, bool, ParameterValue) override;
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

    NumberBox decibelBox; // "preq_Level~/number_obj-5"
    double decibelBoxOutput = 0;
    double decibelBoxGain = 0; // the linear gain it last computed
    NumberBox linearBox;       // "preq_Level~/number_obj-7"
    LineRamp inputGainRamp;

private:
    void stampTime (MillisecondTime time) noexcept;
    void linetilde_01_segments_set (double target) noexcept;

    std::vector<double> gainSignal, rightProduct, leftProduct, zeroInput, dummyOutput;
};

} // namespace PRT
