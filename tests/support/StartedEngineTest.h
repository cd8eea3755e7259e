#pragma once

#include "runtime/EngineCore.h"

#include "tests/support/EngineBlocks.h"
#include "tests/support/RecordingHandler.h"
#include "tests/support/RecordingPatcher.h"

#include <gtest/gtest.h>

namespace testsupport
{

/**
    A test fixture on an engine core at 1000 Hz running a RecordingPatcher, with
    a synchronous parameter interface whose handler records what goes out.
    SetUp() runs the first block, which delivers the start-up, and then forgets
    what the handler and the patch received in it.
*/
class StartedEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        patch = installPatch (core, new RecordingPatcher());
        parameterInterface = core.createParameterInterface (PRT::ParameterEventInterface::Synchronous, &handler);
        runBlock();
        handler.received.clear();
        patch->log.clear();
    }

    /** Runs one block of silence. */
    void runBlock (PRT::Index frames = testMaxBlockSize, PRT::EventList<PRT::MidiEvent>* midiOutput = nullptr)
    {
        testsupport::runBlock (core, frames, 0.0, 0.0, 2, midiOutput);
    }

    PRT::EngineCore core;
    RecordingPatcher* patch = nullptr;
    RecordingHandler handler;
    PRT::ParameterEventInterfaceUniquePtr parameterInterface;
};

} // namespace testsupport
