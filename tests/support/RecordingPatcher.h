/*
 * Plays the patch's side of the runtime and writes what reaches it into one log, so a test can
 * check the order of events and audio blocks together. Most event methods build a Delivery and
 * pass it to record(), which logs it and then calls onDelivery; process() writes its own entry and
 * calls onProcess instead. Parameter events also change the stored value and tell the engine, if
 * there is one. The hooks are optional and run synchronously inside the call that triggers them,
 * so they may call back into the patch.
 */
#pragma once

#include "runtime/DataRef.h"
#include "runtime/EngineInterface.h"
#include "runtime/PatcherInterface.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace testsupport
{

/** One delivery the test patch received. */
struct Delivery
{
    // The payload starts empty; the MIDI and list methods fill it afterwards.
    Delivery (std::string kindToUse, PRT::MillisecondTime timeToUse, std::int64_t idToUse = 0, double valueToUse = 0)
        : kind (std::move (kindToUse))
        , time (timeToUse)
        , id (idToUse)
        , value (valueToUse)
    {
    }

    std::string kind; // "clock", "param", "bang", "num", "list", "dataref", "midi", "outlet", "tempo", ...
    PRT::MillisecondTime time = 0;
    std::int64_t id = 0; // clock id, parameter index, tag or data-reference index
    double value = 0;
    std::vector<double> payload; // list contents or MIDI bytes
};

/**
    A small patch for runtime tests: it passes its inputs to its outputs, keeps
    numParams parameters in the range 0 to 100 (constrained by clipping), and
    records every event delivered to it. onDelivery runs after each record, so a
    test can schedule or flush from inside a delivery.
*/
class RecordingPatcher : public PRT::PatcherInterfaceImpl
{
public:
    explicit RecordingPatcher (PRT::Index numInputsToUse = 2, PRT::Index numOutputsToUse = 2, PRT::Index numParamsToUse = 2)
        : numInputs (numInputsToUse)
        , numOutputs (numOutputsToUse)
        , values (numParamsToUse, 0.0)
    {
    }

    // The hook runs in the destructor's body, while the members are still alive, so a test can
    // observe the moment the patch is destroyed.
    ~RecordingPatcher() override
    {
        if (onDestroy)
            onDestroy();
    }

    PRT::Index getNumParameters() const override { return values.size(); }
    const char* getParameterName (PRT::ParameterIndex index) const override { return index < values.size() ? "param" : ""; }
    const char* getParameterId (PRT::ParameterIndex index) const override { return index < values.size() ? "p" : ""; }

    // Three fields are written and the others keep what the caller put there. For an index out of
    // range, info is left untouched.
    void getParameterInfo (PRT::ParameterIndex index, PRT::ParameterInfo* info) const override
    {
        if (index < values.size())
        {
            info->min = 0;
            info->max = 100;
            info->visible = true;
        }
    }

    PRT::ParameterValue getParameterValue (PRT::ParameterIndex index) override { return index < values.size() ? values[index] : 0.0; }

    void setParameterValue (PRT::ParameterIndex index, PRT::ParameterValue value, PRT::MillisecondTime) override
    {
        if (index >= values.size())
            return;

        // The engine is told the clipped value, not the requested one: setting 150 stores 100 and
        // notifies 100. An index out of range has already returned, so it causes no notification.
        values[index] = constrainParameterValue (index, value);

        if (engine != nullptr)
            engine->notifyParameterValueChanged (index, values[index], false);
    }

    // Neither conversion clips: 25 gives 0.25, and 150 gives 1.5. Limiting to the range is left to
    // constrainParameterValue.
    PRT::ParameterValue convertToNormalizedParameterValue (PRT::ParameterIndex, PRT::ParameterValue value) const override { return value / 100.0; }
    PRT::ParameterValue convertFromNormalizedParameterValue (PRT::ParameterIndex, PRT::ParameterValue normalized) const override { return normalized * 100.0; }
    PRT::ParameterValue constrainParameterValue (PRT::ParameterIndex, PRT::ParameterValue value) const override { return std::clamp (value, 0.0, 100.0); }

    void initialize() override
    {
        ++initializeCount;
        if (onInitialize)
            onInitialize (*this);
    }

    // The state hook runs first, then the plain initialize(), so one call with a state also raises
    // initializeCount and runs onInitialize.
    void initialize (PRT::PatcherStateInterface& state) override
    {
        if (onInitializeWithState)
            onInitializeWithState (*this, state);

        initialize();
    }

    PRT::Index getNumMidiInputPorts() const override { return 1; }
    PRT::Index getNumMidiOutputPorts() const override { return 1; }
    PRT::Index getNumInputChannels() const override { return numInputs; }
    PRT::Index getNumOutputChannels() const override { return numOutputs; }

    // The arguments are kept for the test and for getSampleRate() and getMaxBlockSize(); nothing
    // is allocated here from them.
    void prepareToProcess (PRT::number newSampleRate, PRT::Index newMaxBlockSize, bool force) override
    {
        sampleRate = newSampleRate;
        maxBlockSize = newMaxBlockSize;
        lastForce = force;
        ++prepareCount;
    }

    void process (PRT::ConstSampleArray inputs, PRT::Index numIns, PRT::SampleArray outputs, PRT::Index numOuts, PRT::Index frames) override
    {
        ++processCount;
        lastProcessInputs = numIns;
        lastProcessOutputs = numOuts;
        // The block's frame count goes into id and the time is 0. The entry bypasses record(), so
        // onDelivery does not run for audio blocks.
        log.emplace_back ("process", 0, static_cast<std::int64_t> (frames));

        // The counts passed in decide, not numInputs and numOutputs. With 1 input and 2 outputs,
        // channel 0 is copied and channel 1 is silent.
        for (PRT::Index channel = 0; channel < numOuts; ++channel)
            for (PRT::Index i = 0; i < frames; ++i)
                outputs[channel][i] = channel < numIns ? inputs[channel][i] : 0.0;

        // Runs after the outputs are filled, so events scheduled from the hook come after this
        // block's log entry.
        if (onProcess)
            onProcess (*this);
    }

    void processMidiEvent (PRT::MillisecondTime time, std::int32_t port, const std::uint8_t* data, PRT::Index length) override
    {
        // The port is kept as the id, and each byte becomes a double: 0x90 is found in the payload
        // as 144.
        Delivery d{"midi", time, port};
        for (PRT::Index i = 0; i < length; ++i)
            d.payload.push_back (data[i]);
        record (std::move (d));
    }

    void processClockEvent (PRT::MillisecondTime time, PRT::ClockId clockId, bool hasValue, PRT::ParameterValue value) override
    {
        // The kind alone tells whether the clock carried a value; the value argument is stored in
        // both cases.
        record (Delivery{hasValue ? "clockvalue" : "clock", time, clockId, value});
    }

    // The value is logged as it came, still normalised. It is neither converted nor stored in
    // values.
    void processNormalizedParameterEvent (PRT::ParameterIndex index, PRT::ParameterValue value, PRT::MillisecondTime time) override
    {
        record (Delivery{"normparam", time, static_cast<std::int64_t> (index), value});
    }

    void processParameterEvent (PRT::ParameterIndex index, PRT::ParameterValue value, PRT::MillisecondTime time) override
    {
        // The value is set first, so the engine's notification comes before the log entry and an
        // onDelivery hook already sees the new value. The log keeps the requested value: an event
        // of 150 leaves 100 in values and 150 in the delivery. An index out of range changes no
        // value but is still logged.
        setParameterValue (index, value, time);
        record (Delivery{"param", time, static_cast<std::int64_t> (index), value});
    }

    void processOutletEvent (PRT::EngineLink*, PRT::Index index, PRT::ParameterValue value, PRT::MillisecondTime time) override
    {
        record (Delivery{"outlet", time, static_cast<std::int64_t> (index), value});
    }

    void processOutletAtCurrentTime (PRT::EngineLink*, PRT::Index index, PRT::ParameterValue value) override
    {
        // This call brings no time, so 0 is logged; the separate kind keeps it apart from an
        // outlet event at time 0.
        record (Delivery{"outletnow", 0, static_cast<std::int64_t> (index), value});
    }

    void processDataViewUpdate (PRT::DataRefIndex index, PRT::MillisecondTime time) override { record (Delivery{"dataref", time, index}); }
    void processNumMessage (PRT::MessageTag tag, PRT::ObjectId, PRT::MillisecondTime time, PRT::number value) override { record (Delivery{"num", time, tag, value}); }

    void processListMessage (PRT::MessageTag tag, PRT::ObjectId, PRT::MillisecondTime time, const PRT::list& values_) override
    {
        // The tag becomes the id, the object id is dropped, and the list is copied so that the
        // record does not depend on the caller's list.
        Delivery d{"list", time, tag};
        for (std::size_t i = 0; i < values_.size(); ++i)
            d.payload.push_back (values_[i]);
        record (std::move (d));
    }

    void processBangMessage (PRT::MessageTag tag, PRT::ObjectId, PRT::MillisecondTime time) override { record (Delivery{"bang", time, tag}); }
    void processTempoEvent (PRT::MillisecondTime time, PRT::number tempo) override { record (Delivery{"tempo", time, 0, tempo}); }
    void processParameterBangEvent (PRT::ParameterIndex index, PRT::MillisecondTime time) override { record (Delivery{"parambang", time, static_cast<std::int64_t> (index)}); }

    void extractState (PRT::PatcherStateInterface& state) override
    {
        if (onExtractState)
            onExtractState (state);
    }

    PRT::Index getNumDataRefs() const override { return dataRefs.size(); }

    PRT::DataRef* getDataRef (PRT::DataRefIndex index) override
    {
        // A negative index or one past the end gives a null pointer. The patch keeps ownership of
        // what it returns.
        return index >= 0 && static_cast<std::size_t> (index) < dataRefs.size() ? dataRefs[static_cast<std::size_t> (index)].get() : nullptr;
    }

    /** Adds a data reference with memory of its own (sizeInBytes zeroed bytes, none for 0); the name must outlive the patch. */
    PRT::DataRef& addDataRef (const char* name, PRT::DataType type = {PRT::DataType::float32AudioBuffer, 1, 44100.0}, PRT::Index sizeInBytes = 16)
    {
        auto ref = std::make_unique<PRT::DataRef>();
        ref->setName (name);
        ref->setType (type);
        // The index is the size before the push, so the first reference gets 0 and the next 1,
        // matching its place in dataRefs.
        ref->setIndex (static_cast<PRT::DataRefIndex> (dataRefs.size()));
        ref->resizeInBytes (sizeInBytes);
        dataRefs.push_back (std::move (ref));
        // The reference stays valid when more are added, because the vector moves the owning
        // pointers and not the objects.
        return *dataRefs.back();
    }
    PRT::Index getNumSignalInParameters() const override { return 0; }
    PRT::Index getNumSignalOutParameters() const override { return 0; }
    const char* resolveTag (PRT::MessageTag) const override { return ""; }
    PRT::Index getMaxBlockSize() const override { return maxBlockSize; }
    PRT::number getSampleRate() const override { return sampleRate; }
    bool hasFixedVectorSize() const override { return fixedVectorSize; }
    PRT::MillisecondTime getPatcherTime() const override { return 0; }

    /** The kinds delivered so far, in order (process calls included). */
    std::vector<std::string> kinds() const
    {
        std::vector<std::string> result;
        for (const auto& d : log)
            result.push_back (d.kind);
        return result;
    }

    // The kind must match exactly: asking for "clock" leaves out the "clockvalue" entries. The
    // result holds copies, so later deliveries do not change it.
    std::vector<Delivery> deliveries (const std::string& kind) const
    {
        std::vector<Delivery> result;
        std::copy_if (log.begin(), log.end(), std::back_inserter (result), [&] (const Delivery& d)
                      { return d.kind == kind; });
        return result;
    }

    PRT::Index numInputs, numOutputs;
    std::vector<double> values;
    PRT::number sampleRate = 0;
    PRT::Index maxBlockSize = 0;
    // Set by the test to choose what hasFixedVectorSize() reports; process() takes any frame count
    // either way.
    bool fixedVectorSize = false;
    bool lastForce = false;
    int prepareCount = 0, processCount = 0, initializeCount = 0;
    PRT::Index lastProcessInputs = 0, lastProcessOutputs = 0;
    // Grows until the test clears it. Since it can reallocate at any delivery, references into it
    // should not be held across calls to the patch.
    std::vector<Delivery> log;
    std::function<void (RecordingPatcher&, const Delivery&)> onDelivery;
    std::function<void (RecordingPatcher&)> onProcess;
    std::function<void (RecordingPatcher&)> onInitialize;
    std::function<void (RecordingPatcher&, PRT::PatcherStateInterface&)> onInitializeWithState;
    std::function<void (PRT::PatcherStateInterface&)> onExtractState;
    std::function<void()> onDestroy;
    std::vector<std::unique_ptr<PRT::DataRef>> dataRefs;

private:
    // Taken by value on purpose of lifetime: the log gets a copy and the hook sees d itself. If
    // the hook causes another delivery, log may reallocate, but d stays valid. The outer entry is
    // already in the log by then, so nested deliveries follow it.
    void record (Delivery d)
    {
        log.push_back (d);
        if (onDelivery)
            onDelivery (*this, d);
    }
};

} // namespace testsupport
