#pragma once

#include "patch/PatchList.h"

namespace PRT
{

/**
    Maps numbers linearly from an input range onto an output range:
    out = outLow + (x - inLow) / (inHigh - inLow) x (outHigh - outLow), with the
    factor 0 when the input range is empty.

    The input and output lists keep their storage: after prepare() a value
    passes through without allocating, so the object can run inside a
    parameter's set path on the audio thread.
*/
class ScaleObject
{
public:
    /** Sets the ranges and reserves the lists' storage. May allocate: call at initialisation. */
    void prepare (double newInLow, double newInHigh, double newOutLow, double newOutHigh);

    /** Scales one value: the input list becomes [x], the output list holds one
        result per input element. Returns the output list.
    */
    const patchlist& process (double x) noexcept;

    double scale (double x) const noexcept;

    const patchlist& getOutput() const noexcept { return output; }

    double inLow = 0, inHigh = 1, outLow = 0, outHigh = 1;

private:
    patchlist input, output;
};

} // namespace PRT
