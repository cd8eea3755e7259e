/*
 * Stands in for a patch by answering queries with fixed neutral values and dropping events, so a
 * caller needs no special case for having no patch. The only state is the sample rate and block
 * size, which prepareToProcess() stores and two getters hand back. Audio is the one real output:
 * process() overwrites the caller's buffers, which would otherwise keep old samples.
 */
#pragma once

#include "runtime/PatcherInterface.h"

namespace PRT
{

/**
    The placeholder patch an engine holds before a real one is installed: no
    parameters, two silent outputs, every event ignored. Allocates nothing.
*/
class NullPatcher : public PatcherInterfaceImpl
{
public:
    NullPatcher() = default;

    Index getNumParameters() const override { return 0; }
    const char* getParameterName (ParameterIndex) const override { return ""; }
    const char* getParameterId (ParameterIndex) const override { return ""; }
    // Leaves the caller's struct untouched, so its own defaults stand, as for any unknown index.
    void getParameterInfo (ParameterIndex, ParameterInfo*) const override {}
    ParameterValue getParameterValue (ParameterIndex) override { return 0; }
    void setParameterValue (ParameterIndex, ParameterValue, MillisecondTime) override {}
    // Both conversions give 0 for any input, so the inherited normalised getter also returns 0.
    ParameterValue convertToNormalizedParameterValue (ParameterIndex, ParameterValue) const override { return 0; }
    ParameterValue convertFromNormalizedParameterValue (ParameterIndex, ParameterValue) const override { return 0; }
    ParameterValue constrainParameterValue (ParameterIndex, ParameterValue value) const override { return value; }

    // This override would hide the base class's other initialize() overloads; the
    // using-declaration keeps them callable here.
    void initialize() override {}
    using PatcherInterface::initialize;
    Index getNumMidiInputPorts() const override { return 0; }
    Index getNumMidiOutputPorts() const override { return 0; }
    Index getNumInputChannels() const override { return 0; }
    Index getNumOutputChannels() const override { return 2; }

    // Ignores the force flag: storing two numbers is cheap enough to do on each call.
    void prepareToProcess (number newSampleRate, Index newMaxBlockSize, bool) override
    {
        sampleRate = newSampleRate;
        maxBlockSize = newMaxBlockSize;
    }

    /** Writes frames zeros to each of the numOutputs channels the caller passes. */
    void process (ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs, Index frames) override;

    void processMidiEvent (MillisecondTime, std::int32_t, const std::uint8_t*, Index) override {}
    void processClockEvent (MillisecondTime, ClockId, bool, ParameterValue) override {}
    void processNormalizedParameterEvent (ParameterIndex, ParameterValue, MillisecondTime) override {}
    void processParameterEvent (ParameterIndex, ParameterValue, MillisecondTime) override {}
    void processOutletEvent (EngineLink*, Index, ParameterValue, MillisecondTime) override {}
    void processOutletAtCurrentTime (EngineLink*, Index, ParameterValue) override {}
    void processDataViewUpdate (DataRefIndex, MillisecondTime) override {}
    void processNumMessage (MessageTag, ObjectId, MillisecondTime, number) override {}
    void processListMessage (MessageTag, ObjectId, MillisecondTime, const list&) override {}
    void processBangMessage (MessageTag, ObjectId, MillisecondTime) override {}
    void processParameterBangEvent (ParameterIndex, MillisecondTime) override {}

    // Adds nothing to the state passed in.
    void extractState (PatcherStateInterface&) override {}
    Index getNumDataRefs() const override { return 0; }
    // Null for every index, matching the count of 0; check before dereferencing.
    DataRef* getDataRef (DataRefIndex) override { return nullptr; }
    Index getNumSignalInParameters() const override { return 0; }
    Index getNumSignalOutParameters() const override { return 0; }
    const char* resolveTag (MessageTag) const override { return ""; }
    Index getMaxBlockSize() const override { return maxBlockSize; }
    number getSampleRate() const override { return sampleRate; }
    bool hasFixedVectorSize() const override { return false; }
    // Stays at 0 and does not advance with processed blocks.
    MillisecondTime getPatcherTime() const override { return 0; }

    // Both remain 0 until the first prepareToProcess().
    number sampleRate = 0;
    Index maxBlockSize = 0;
};

} // namespace PRT
