#pragma once

#include "patch/LineRamp.h"
#include "patch/NumberBox.h"
#include "patch/SubpatcherBase.h"

#include <vector>

namespace PRT
{

/**
    "preq_Level~", the effect's input stage: output 0 = gain(t) x (left + right),
    output 1 = silence. The gain starts at 1 and moves over 10 ms to each value
    that a "valin" message gives one of its two number boxes (decibels or a
    linear factor).

    The main patch runs it first in every block; process() allocates nothing.
*/
class Subpatcher_06 : public SubpatcherBase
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
    void initialize() override;
    using SubpatcherBase::initialize;
    Index getNumInputChannels() const override { return 2; }
    Index getNumOutputChannels() const override { return 2; }

    /** Grows the signal buffers (never shrinks them) and stores the rate. Not on the audio thread. */
    void prepareToProcess (number newSampleRate, Index newMaxBlockSize, bool force) override;

    /** Sums both inputs under the gain ramp into output 0; output 1 is silence. frames <= the prepared size. */
    void process (ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs, Index frames) override;

    /** The text of one of the six known tags; null for any other, so that the main patch can look further. */
    const char* resolveTag (MessageTag tag) const override;

    void processNumMessage (MessageTag tag, ObjectId objectId, MillisecondTime time, number payload) override;
    void processClockEvent (MillisecondTime time, ClockId, bool, ParameterValue) override;

    //==============================================================================
    NumberBox decibelBox; // "preq_Level~/number_obj-5"
    double decibelBoxOutput = 0;
    double decibelBoxGain = 0; // the linear gain it last computed
    NumberBox linearBox;       // "preq_Level~/number_obj-7"
    LineRamp inputGainRamp;

private:
    void linetilde_01_segments_set (double target) noexcept;

    std::vector<double> gainSignal, rightProduct, leftProduct, zeroInput, dummyOutput;
};

} // namespace PRT
