/*
 * Mixes two inputs to one under a smoothed gain. A message value passes through a number box and
 * becomes the target of inputGainRamp; process() then renders the ramp into gainSignal and
 * multiplies both inputs by it. Messages and blocks share sampleCounter as their time base, so
 * process() must advance it by the block's length on every path. A decibel value also updates the
 * linear box, but not the reverse.
 */
#include "patch/Subpatcher_06.h"

#include <algorithm>
#include <cmath>

namespace PRT
{

void Subpatcher_06::initialize()
{
    SubpatcherBase::initialize();

    decibelBox = {};
    decibelBoxOutput = 0;
    decibelBoxGain = 0;
    linearBox = {};
    inputGainRamp.prepare (1.0, 10.0);
}

void Subpatcher_06::prepareToProcess (number newSampleRate, Index newMaxBlockSize, bool force)
{
    if (newMaxBlockSize > maxBlockSize || !signalsAllocated)
    {
        // The five buffers grow together, so process() can test the size of gainSignal for them
        // all.
        for (auto* buffer : {&gainSignal, &rightProduct, &leftProduct, &zeroInput, &dummyOutput})
            growZeroed (*buffer, newMaxBlockSize);

        signalsAllocated = true;
    }

    // Comes last, because it overwrites the maxBlockSize that the test above compares with.
    SubpatcherBase::prepareToProcess (newSampleRate, newMaxBlockSize, force);
}

void Subpatcher_06::process (ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs, Index frames)
{
    beginBlock (frames);

    // Not prepared for a block this long (the main patch never asks for one):
    // silence rather than a write past the buffers.
    if (frames > gainSignal.size())
    {
        for (Index channel = 0; channel < numOutputs && channel < 2; ++channel)
            if (outputs[channel] != nullptr)
                std::fill_n (outputs[channel], frames, 0.0);

        // The time base moves on even in silence, so later ramp targets are still placed
        // correctly.
        sampleCounter += frames;
        return;
    }

    const double* in0 = numInputs >= 1 && inputs[0] != nullptr ? inputs[0] : zeroInput.data();
    const double* in1 = numInputs >= 2 && inputs[1] != nullptr ? inputs[1] : zeroInput.data();
    double* out0 = numOutputs >= 1 && outputs[0] != nullptr ? outputs[0] : dummyOutput.data();
    double* out1 = numOutputs >= 2 && outputs[1] != nullptr ? outputs[1] : dummyOutput.data();

    // Takes the counter of the block's first sample, hence before it is advanced below.
    inputGainRamp.run (gainSignal.data(), frames, sampleCounter);

    for (Index j = 0; j < frames; ++j)
    {
        // Both inputs are read before out0 is written, so out0 may share memory with either. The
        // sum is not halved: 0.5 and 0.25 under a gain of 2 give 1.5.
        rightProduct[j] = in1[j] * gainSignal[j];
        leftProduct[j] = in0[j] * gainSignal[j];
        out0[j] = leftProduct[j] + rightProduct[j];
    }

    // Cleared after the loop: were out1 the same memory as an input, clearing it earlier would
    // erase that input.
    std::fill_n (out1, frames, 0.0);
    sampleCounter += frames;
}

//==============================================================================
const char* Subpatcher_06::resolveTag (MessageTag tag) const
{
    switch (tag)
    {
        case setupTag:
            return "setup";
        case valinTag:
            return "valin";
        case formatTag:
            return "format";
        case decibelBoxId:
            return "preq_Level~/number_obj-5";
        case linearBoxId:
            return "preq_Level~/number_obj-7";
        case valoutTag:
            return "valout";
        default:
            return nullptr;
    }
}

//==============================================================================
void Subpatcher_06::processClockEvent (MillisecondTime time, ClockId, bool, ParameterValue)
{
    // A clock event updates the time and sample offset and leaves the gain alone.
    stampTime (time);
}

void Subpatcher_06::linetilde_01_segments_set (double target) noexcept
{
    // Relies on stampTime() having set sampleOffset for the current message, since the ramp is
    // given its start through it.
    inputGainRamp.setTarget (target, sampleCounter, sampleOffset, sampleRate);
}

void Subpatcher_06::processNumMessage (MessageTag tag, ObjectId objectId, MillisecondTime time, number payload)
{
    stampTime (time);

    // A gain that is not a finite number would poison the whole signal chain for
    // good: such a value is ignored and the gain stays as it was.
    if (tag == valinTag && !std::isfinite (payload))
        return;

    if (tag == valinTag && objectId == decibelBoxId)
    {
        // A finite decibel value can still overflow as a gain: 7000 dB would be 10 to the power
        // 350, beyond a double. Tested before anything is stored, so a refused value leaves both
        // boxes and the ramp as they were.
        if (!std::isfinite (std::pow (10.0, decibelBox.applyFormat (payload) * 0.05)))
            return;

        const double v = decibelBox.applyFormat (payload);
        decibelBox.value = v;
        decibelBoxOutput = decibelBox.applyFormat (v);
        // Decibels to an amplitude factor: 20 dB gives 10 to the power 1, a gain of 10, and 0 dB
        // gives 1.
        decibelBoxGain = std::pow (10.0, decibelBoxOutput * 0.05);

        linearBox.value = linearBox.applyFormat (decibelBoxGain);
        linetilde_01_segments_set (linearBox.applyFormat (linearBox.value));
    }
    else if (tag == valinTag && objectId == linearBoxId)
    {
        // The decibel box keeps its earlier value, so the two boxes need not agree after this.
        linearBox.value = linearBox.applyFormat (payload);
        linetilde_01_segments_set (linearBox.applyFormat (linearBox.value));
    }
    else if (tag == formatTag && objectId == decibelBoxId)
    {
        // No new target is set here: the ramp goes on towards the one it has until the next value
        // arrives.
        decibelBox.setFormat (payload);
    }
    else if (tag == formatTag && objectId == linearBoxId)
    {
        linearBox.setFormat (payload);
    }
}

} // namespace PRT
