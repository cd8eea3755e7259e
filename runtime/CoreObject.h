#pragma once

#include "runtime/AudioBufferConverter.h"
#include "runtime/DataType.h"
#include "runtime/Engine.h"
#include "runtime/ExternalDataRef.h"

#include <memory>

namespace PRT
{

/**
    The one object through which a host drives the runtime: it owns an engine
    and a queued parameter interface of its own (several producer threads
    allowed, no handler; of the changes whose time has come it keeps only the
    latest of each parameter for the next block), installs a patch, creates
    further parameter interfaces, lends host memory to the patch's named data
    references, and processes single-precision channel arrays in place.

    Threads: process() on the audio thread; setParameterValue() and
    setParameterValueNormalized() from any threads; setPatcher(),
    createParameterInterface() and prepareToProcess() follow the engine's rules
    (off the audio thread, while audio is stopped); setExternalData() from one
    thread at a time.
*/
class CoreObject : public BaseInterface, public ProbingInterface
{
public:
    /** An engine holding the null patch. */
    CoreObject();

    /** An engine with the given patch installed (and so initialised). */
    explicit CoreObject (UniquePtr<PatcherInterface> patcher);

    virtual ~CoreObject();

    CoreObject (const CoreObject&) = delete;
    CoreObject& operator= (const CoreObject&) = delete;

    //==============================================================================
    Index getNumParameters() const override;
    const char* getParameterName (ParameterIndex index) const override;
    const char* getParameterId (ParameterIndex index) const override;
    void getParameterInfo (ParameterIndex index, ParameterInfo* info) const override;

    /** The value this object's interface last set or was told (lock-free). */
    ParameterValue getParameterValue (ParameterIndex index) override;

    /**
        Sets a parameter at engine time `time` (ms); the value reads back at once,
        constrained.

        A change whose time has come (not later than the engine's current time, the
        end of the last block) reaches the patch at the start of the next block. Of
        such changes of one parameter, from any threads, only the latest is kept, so
        that they hold no memory however long no block runs; none is lost: each is
        followed by a hand-over of its value or a newer one, even when the parameter
        holds that value already.

        A change for a later time is queued and reaches the patch at its time, in
        the block that holds it (at the start of the next block if that time has
        passed by then). The changes of one parameter that a thread makes reach the
        patch in time order, and those that fall on the same time (as changes whose
        time has come all fall on the start of a block) in the order made.

        Any thread, lock-free. A change whose time has come allocates nothing (for a
        parameter that exists); a queued one may.
    */
    void setParameterValue (ParameterIndex index, ParameterValue value, MillisecondTime time) override;
    void setParameterValueNormalized (ParameterIndex index, ParameterValue normalizedValue, MillisecondTime time) override;

    ParameterValue convertToNormalizedParameterValue (ParameterIndex index, ParameterValue value) const override;
    ParameterValue convertFromNormalizedParameterValue (ParameterIndex index, ParameterValue normalizedValue) const override;
    ParameterValue constrainParameterValue (ParameterIndex index, ParameterValue value) const override;

    Index getNumMidiInputPorts() const override;
    Index getNumMidiOutputPorts() const override;
    Index getNumInputChannels() const override;
    Index getNumOutputChannels() const override;

    std::int64_t getProbingChannels (MessageTag outletId) const override;

    //==============================================================================
    /** The installed patch; valid until the next installation. */
    PatcherInterface& getPatcher() const;

    bool setPatcher (UniquePtr<PatcherInterface> patcher);

    ParameterEventInterfaceUniquePtr createParameterInterface (ParameterEventInterface::Type type, EventHandler* handler);

    bool prepareToProcess (number sampleRate, Index maxBlockSize, bool force = false);

    /**
        Runs one block: widens the inputs to double precision, runs the engine,
        narrows the results into the outputs. All inputs are read before any
        output is written, so inputs and outputs may be the same arrays.
        Allocates only when the channel count differs from the last block's or
        the block is longer than any before (or than prepared). Audio thread.
    */
    void process (const float* const* inputs, Index numInputs, float* const* outputs, Index numOutputs, Index frames,
                  const EventList<MidiEvent>* midiInput = nullptr, EventList<MidiEvent>* midiOutput = nullptr);

    /**
        Lends memory to the patch's data reference with this name, for the start
        of the next block. Nothing happens (and the callback is never called)
        when the patch has no such reference or its type code differs.
    */
    void setExternalData (const char* id, std::uint8_t* data, Index sizeInBytes, const DataType& type,
                          ExternalDataReleaseCallback releaseCallback = {});

private:
    std::unique_ptr<Engine> engine;
    ParameterEventInterfaceUniquePtr parameterInterface;
    AudioBufferConverterData inConverterData;
    AudioBufferConverterData outConverterData;
};

} // namespace PRT
