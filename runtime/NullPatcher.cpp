/*
 * Zeroes each output channel the caller passes, whatever getNumOutputChannels() reports, and never
 * reads the inputs.
 */
#include "runtime/NullPatcher.h"

#include <algorithm>

namespace PRT
{

void NullPatcher::process (ConstSampleArray, Index, SampleArray outputs, Index numOutputs, Index frames)
{
    if (numOutputs == 0 || frames == 0)
        return;

    for (Index channel = 0; channel < numOutputs; ++channel)
        std::fill_n (outputs[channel], frames, 0.0);
}

} // namespace PRT
