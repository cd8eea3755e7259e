#pragma once

#include "runtime/PatcherInterface.h"

#include <vector>

namespace PRT
{

/**
    What the effect patch's subpatchers have in common: no parameters, messages,
    data references or state of their own ("bogus"/0 answers), the block
    bookkeeping (time, sample offset and counter, block size, rate), the time
    stamping of timed entries, and parameter reports handed up to the main
    patch shifted by their parameter offset.

    A subpatcher is owned by value by the main patch, which sets its engine link
    and parameter offset, initialises and prepares it with itself. It runs on
    the main patch's threads.
*/
class SubpatcherBase : public PatcherInterfaceImpl
{
public:
    SubpatcherBase() = default;
    ~SubpatcherBase() override = default;

    SubpatcherBase (const SubpatcherBase&) = delete;
    SubpatcherBase& operator= (const SubpatcherBase&) = delete;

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

    /** Back to the bookkeeping of a new subpatcher (44100 Hz, nothing prepared). */
    void initialize() override;
    using PatcherInterface::initialize;

    Index getNumMidiInputPorts() const override { return 0; }
    Index getNumMidiOutputPorts() const override { return 0; }

    /** Stores a changed rate or block size (the reciprocal is 0 at a rate of 0). */
    void prepareToProcess (number newSampleRate, Index newMaxBlockSize, bool force) override;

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

    /** Hands the report up to the main patch (the one getPatcher() answers), shifted by the parameter offset. */
    void sendParameter (ParameterIndex index, bool ignoreValue) override;

    //==============================================================================
    // The event operations and getPatcher() are declared in this order on
    // purpose: it is the order of their slots in the subpatchers' virtual table.
    void processMidiEvent (MillisecondTime, std::int32_t, const std::uint8_t*, Index) override {}
    void processParameterEvent (ParameterIndex index, ParameterValue value, MillisecondTime time) override;
    void processParameterBangEvent (ParameterIndex index, MillisecondTime time) override;
    void processNormalizedParameterEvent (ParameterIndex index, ParameterValue value, MillisecondTime time) override;
    void processNumMessage (MessageTag, ObjectId, MillisecondTime, number) override {}
    void processListMessage (MessageTag, ObjectId, MillisecondTime, const list&) override {}
    void processBangMessage (MessageTag, ObjectId, MillisecondTime) override {}
    void processDataViewUpdate (DataRefIndex, MillisecondTime) override {}

    /** The main patch, or null while no parent is set. */
    virtual PatcherInterface* getPatcher() const;

    void processClockEvent (MillisecondTime, ClockId, bool, ParameterValue) override {}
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

protected:
    /** Records the time of a timed entry and its sample offset inside the block. */
    void stampTime (MillisecondTime time) noexcept;

    /** Stamps the block start and records the block's length; call first in process(). */
    void beginBlock (Index frames) noexcept;

    /** Grows a buffer to at least numFrames zeros; never shrinks it. Allocates. */
    static void growZeroed (std::vector<double>& buffer, Index numFrames);
};

} // namespace PRT
