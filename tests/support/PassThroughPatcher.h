/*
 * Provides a patch with two input channels, a set of clipped parameters and a fixed audio formula
 * that keeps no state between blocks. Parameter events go through the same setter as direct
 * changes. The values live in a vector sized at construction, which the methods read or overwrite
 * but do not resize, and they have no effect on the audio.
 */
#pragma once

#include "runtime/NullPatcher.h"

#include <algorithm>
#include <vector>

namespace testsupport
{

/**
    A patch that copies input channel i to output channel i (silence where it
    has no input) and keeps numParams parameters in 0 to 100. It allocates
    nothing while processing, so allocation checks can run through it.
*/
class PassThroughPatcher : public PRT::NullPatcher
{
public:
    explicit PassThroughPatcher (PRT::Index numParams = 2)
        : values (numParams, 0.0)
    {
    }

    PRT::Index getNumParameters() const override { return values.size(); }
    const char* getParameterId (PRT::ParameterIndex index) const override { return index < values.size() ? "p" : ""; }
    PRT::ParameterValue getParameterValue (PRT::ParameterIndex index) override { return index < values.size() ? values[index] : 0.0; }

    // An index past the end is ignored. The value is clipped before it is stored: 150 is kept as
    // 100 and -5 as 0.
    void setParameterValue (PRT::ParameterIndex index, PRT::ParameterValue value, PRT::MillisecondTime) override
    {
        if (index < values.size())
            values[index] = constrainParameterValue (index, value);
    }

    void processParameterEvent (PRT::ParameterIndex index, PRT::ParameterValue value, PRT::MillisecondTime time) override
    {
        setParameterValue (index, value, time);
    }

    // Neither conversion clips: 25 gives 0.25, and 150 gives 1.5.
    PRT::ParameterValue convertToNormalizedParameterValue (PRT::ParameterIndex, PRT::ParameterValue value) const override { return value / 100.0; }
    PRT::ParameterValue convertFromNormalizedParameterValue (PRT::ParameterIndex, PRT::ParameterValue normalized) const override { return normalized * 100.0; }
    PRT::ParameterValue constrainParameterValue (PRT::ParameterIndex, PRT::ParameterValue value) const override { return std::clamp (value, 0.0, 100.0); }

    PRT::Index getNumInputChannels() const override { return 2; }

    void process (PRT::ConstSampleArray inputs, PRT::Index numInputs, PRT::SampleArray outputs, PRT::Index numOutputs, PRT::Index frames) override
    {
        // The channel counts of the call decide, not getNumInputChannels(). An input sample of 0.5
        // gives 0.5 * 0.5 + 0.125 = 0.375 and a silent input gives 0.125, while an output channel
        // with no input gets 0.
        for (PRT::Index channel = 0; channel < numOutputs; ++channel)
            for (PRT::Index i = 0; i < frames; ++i)
                outputs[channel][i] = channel < numInputs ? inputs[channel][i] * 0.5 + 0.125 : 0.0;
    }

    std::vector<double> values;
};

} // namespace testsupport
