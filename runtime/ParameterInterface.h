#pragma once

#include "runtime/Types.h"

namespace PRT
{

/** Kind of a parameter; every parameter of the effect patch is a number. */
enum class ParameterType : std::int32_t
{
    numberParameter = 0,
    bangParameter = 1,
    listParameter = 2,
    signalParameter = 3
};

/** A second kind code carried from the patch to the caller; not interpreted. */
enum class ParameterIOType : std::int32_t
{
    input = 0,
    output = 1,
    inputOutput = 2
};

/**
    Description of one parameter, filled by getParameterInfo(). A caller makes
    one with these defaults; a callee that does not know the index leaves it
    untouched.
*/
struct ParameterInfo
{
    ParameterType type{};
    ParameterIOType secondaryType = ParameterIOType::inputOutput;
    ParameterValue min = 0.0;
    ParameterValue max = 1.0;
    ParameterValue initialValue = 0.0;
    ParameterValue exponent = 1.0;
    std::int32_t steps = 0; // distinct values, both ends included; 0 = continuous
    bool reservedFlag0 = false;
    bool reservedFlag1 = false;
    bool reservedFlag2 = false;
    bool reservedFlag3 = false;
    bool visible = false;              // the host side exposes only visible parameters
    const char** enumValues = nullptr; // texts of a stepped parameter's values
    const char* displayName = "";
    const char* unit = "";
    std::int64_t signalIndex = -1;
};

/**
    Parameter access shared by patches, engines, parameter interfaces and the
    core object. Texts returned are owned by the callee and live as long as it.
    Objects are never destroyed through this interface.
*/
class ParameterInterface
{
public:
    virtual Index getNumParameters() const = 0;
    virtual const char* getParameterName (ParameterIndex index) const = 0;
    virtual const char* getParameterId (ParameterIndex index) const = 0;
    virtual void getParameterInfo (ParameterIndex index, ParameterInfo* info) const = 0;
    virtual ParameterValue getParameterValue (ParameterIndex index) = 0;
    virtual void setParameterValue (ParameterIndex index, ParameterValue value, MillisecondTime time) = 0;

    /** Defaults to the object's own conversion of its own current value. */
    virtual ParameterValue getParameterNormalized (ParameterIndex index)
    {
        return convertToNormalizedParameterValue (index, getParameterValue (index));
    }

    /** Defaults to setting the object's own conversion of the normalised value. */
    virtual void setParameterValueNormalized (ParameterIndex index, ParameterValue normalizedValue, MillisecondTime time)
    {
        setParameterValue (index, convertFromNormalizedParameterValue (index, normalizedValue), time);
    }

    virtual ParameterValue convertToNormalizedParameterValue (ParameterIndex index, ParameterValue value) const = 0;
    virtual ParameterValue convertFromNormalizedParameterValue (ParameterIndex index, ParameterValue normalizedValue) const = 0;

    /** The value clipped and snapped to the parameter's range and steps. */
    virtual ParameterValue constrainParameterValue (ParameterIndex index, ParameterValue value) const = 0;

protected:
    ~ParameterInterface() = default;
};

/** Parameters plus initialisation and port/channel counts. */
class BaseInterface : public ParameterInterface
{
public:
    virtual void initialize() {}
    virtual Index getNumMidiInputPorts() const = 0;
    virtual Index getNumMidiOutputPorts() const = 0;
    virtual Index getNumInputChannels() const = 0;
    virtual Index getNumOutputChannels() const = 0;

protected:
    ~BaseInterface() = default;
};

/** What can process audio blocks. */
class ProcessInterface : public BaseInterface
{
public:
    /** Prepares for a sample rate and a largest block (frames); force prepares
        even when nothing changed. Never called while a block is processed.
    */
    virtual void prepareToProcess (number sampleRate, Index maxBlockSize, bool force) = 0;

    /** Processes one block: numInputs read-only and numOutputs writable channel
        arrays of frames samples each. Runs on the audio thread.
    */
    virtual void process (ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs, Index frames) = 0;

    virtual ~ProcessInterface() = default;
};

} // namespace PRT
