#pragma once

#include "runtime/EngineCore.h"

#include "tests/support/AudioBlock.h"

#include <vector>

namespace testsupport
{

/** The rate engine tests run at: one frame is one millisecond, so event times read as frame counts. */
constexpr double oneFramePerMillisecond = 1000.0;

/** The largest block the engine tests prepare for. */
constexpr PRT::Index testMaxBlockSize = 64;

/**
    Hands a new patch to an engine (an EngineCore or an Engine), which owns it
    from then on, and prepares the engine at 1000 Hz for blocks of up to 64
    frames. Answers the patch, so that the test can keep watching it.
*/
template <typename Patch>
Patch* installPatch (PRT::EngineCore& engine, Patch* patch)
{
    engine.setPatcher (PRT::UniquePtr<PRT::PatcherInterface> (patch));
    engine.prepareToProcess (oneFramePerMillisecond, testMaxBlockSize, false);
    return patch;
}

/**
    Runs one block of two input channels that hold inputLevel into numOutputs
    channels that start at outputFill (so a test can see what the engine left
    untouched); answers the outputs.
*/
inline std::vector<std::vector<double>> runBlock (PRT::EngineCore& engine,
                                                  PRT::Index frames,
                                                  double inputLevel = 0.0,
                                                  double outputFill = 0.0,
                                                  PRT::Index numOutputs = 2,
                                                  PRT::EventList<PRT::MidiEvent>* midiOutput = nullptr)
{
    AudioBlock in (2, frames, inputLevel), out (numOutputs, frames, outputFill);
    engine.process (in.inputs(), 2, out.outputs(), numOutputs, frames, nullptr, midiOutput);
    return out.data;
}

} // namespace testsupport
