#include "runtime/CoreObject.h"
#include "runtime/EventHandler.h"

#include "tests/support/PassThroughPatcher.h"
#include "tests/support/RecordingPatcher.h"
#include "tests/support/ScopedAllocationCounter.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace PRT;
using testsupport::PassThroughPatcher;
using testsupport::RecordingPatcher;

namespace
{

/** Single-precision channels with the pointer arrays a host hands over. */
struct FloatBlock
{
    FloatBlock (std::size_t numChannels, std::size_t numFrames)
        : data (numChannels, std::vector<float> (numFrames))
    {
        for (auto& channel : data)
            pointers.push_back (channel.data());
    }

    /** A sine in every channel, each channel further on in it than the one before. */
    void fillWithTestSignal()
    {
        for (std::size_t c = 0; c < data.size(); ++c)
            for (std::size_t i = 0; i < data[c].size(); ++i)
                data[c][i] = static_cast<float> (testsupport::sineSample (100 * c + i, 70.0, 44100.0, 0.7));
    }

    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

CoreObject makePassThroughCore()
{
    return CoreObject (UniquePtr<PatcherInterface> (new PassThroughPatcher()));
}

} // namespace

TEST (CoreObjectTest, InPlaceAndSeparateBufferProcessingAreBitIdentical)
{
    CoreObject separate (UniquePtr<PatcherInterface> (new PassThroughPatcher()));
    CoreObject inPlace (UniquePtr<PatcherInterface> (new PassThroughPatcher()));
    separate.prepareToProcess (44100, 512, true);
    inPlace.prepareToProcess (44100, 512, true);

    FloatBlock input (2, 512), output (2, 512), shared (2, 512);
    input.fillWithTestSignal();
    shared.fillWithTestSignal();

    separate.process (input.pointers.data(), 2, output.pointers.data(), 2, 512);
    inPlace.process (shared.pointers.data(), 2, shared.pointers.data(), 2, 512);

    EXPECT_EQ (output.data, shared.data);
    EXPECT_FLOAT_EQ (output.data[0][10], input.data[0][10] * 0.5f + 0.125f) << "the patch really ran";
}

TEST (CoreObjectTest, ConversionBuffersAreReusedForEveryBlockThatFits)
{
    if (!ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is off under sanitizers";

    CoreObject core (UniquePtr<PatcherInterface> (new PassThroughPatcher()));
    core.prepareToProcess (44100, 512, true);
    FloatBlock block (2, 1024);

    core.process (block.pointers.data(), 2, block.pointers.data(), 2, 512); // the first block settles the engine

    // Hosts vary their block sizes: up to the prepared size, nothing is allocated.
    for (Index frames : {512u, 256u, 1u, 511u, 0u, 512u})
    {
        ScopedAllocationCounter counter;
        core.process (block.pointers.data(), 2, block.pointers.data(), 2, frames);
        EXPECT_EQ (counter.getNumAllocations(), 0u) << frames << " frames";
    }

    {
        ScopedAllocationCounter counter;
        core.process (block.pointers.data(), 2, block.pointers.data(), 2, 1024);
        EXPECT_GT (counter.getNumAllocations(), 0u) << "a longer block than prepared makes room";
    }

    ScopedAllocationCounter counter;
    core.process (block.pointers.data(), 2, block.pointers.data(), 2, 700);
    EXPECT_EQ (counter.getNumAllocations(), 0u) << "and keeps it";
}

TEST (CoreObjectTest, ZeroFrameBlockStillRunsTheEngine)
{
    auto* patch = new PassThroughPatcher();
    CoreObject core{UniquePtr<PatcherInterface> (patch)};
    core.prepareToProcess (44100, 512, true);

    core.setParameterValue (1, 150.0, 0.0);
    EXPECT_EQ (core.getParameterValue (1), 100.0) << "constrained at once in the shadow";
    EXPECT_EQ (patch->values[1], 0.0);

    FloatBlock empty (2, 0);
    core.process (empty.pointers.data(), 2, empty.pointers.data(), 2, 0);
    EXPECT_EQ (patch->values[1], 100.0) << "delivered by the zero-frame block";
    EXPECT_DOUBLE_EQ (core.getParameterNormalized (1), core.convertToNormalizedParameterValue (1, core.getParameterValue (1)));
}

TEST (CoreObjectTest, CountsComeFromTheInstalledPatch)
{
    CoreObject bare;
    EXPECT_EQ (bare.getNumParameters(), 0u);
    EXPECT_EQ (bare.getNumOutputChannels(), 2u);

    auto core = makePassThroughCore();
    EXPECT_EQ (core.getNumParameters(), 2u);
    EXPECT_EQ (core.getNumInputChannels(), 2u);
    EXPECT_STREQ (core.getParameterId (0), "p");
}

TEST (CoreObjectTest, ExternalDataIsQueuedOnlyForAKnownReferenceOfTheSameType)
{
    // Declared before the core: its destructor hands the lent memory back
    // through the callback, which counts into `released`.
    std::vector<float> memory (1000, 0.0f);
    auto* bytes = reinterpret_cast<std::uint8_t*> (memory.data());
    int released = 0;
    auto callback = [&released] (const char*, std::uint8_t*)
    { ++released; };

    auto* patch = new RecordingPatcher();
    patch->addDataRef ("src1", DataType{DataType::float32AudioBuffer, 1, 44100.0});
    CoreObject core{UniquePtr<PatcherInterface> (patch)};
    core.prepareToProcess (44100, 64, true);

    FloatBlock block (2, 64);
    core.process (block.pointers.data(), 2, block.pointers.data(), 2, 64);
    patch->log.clear();

    core.setExternalData ("nope", bytes, 4000, DataType{DataType::float32AudioBuffer, 1, 44100.0}, callback);
    core.setExternalData ("src1", bytes, 4000, DataType{DataType::float64AudioBuffer, 1, 44100.0}, callback);
    core.process (block.pointers.data(), 2, block.pointers.data(), 2, 64);
    EXPECT_TRUE (patch->deliveries ("dataref").empty()) << "unknown id and wrong type queue nothing";

    core.setExternalData ("src1", bytes, 4000, DataType{DataType::float32AudioBuffer, 1, 48000.0}, callback);
    core.process (block.pointers.data(), 2, block.pointers.data(), 2, 64);
    ASSERT_EQ (patch->deliveries ("dataref").size(), 1u);
    EXPECT_EQ (patch->getDataRef (0)->getData(), bytes);
    EXPECT_EQ (patch->getDataRef (0)->getSizeInBytes(), 4000u);
    EXPECT_EQ (released, 0);
}

TEST (CoreObjectTest, InterfacesCreatedThroughItStopWithIt)
{
    class Handler : public EventHandler
    {
    public:
        void eventsAvailable() override {}
        void handleMessageEvent (const MessageEvent&) override {}
    } handler;

    ParameterEventInterfaceUniquePtr survivor;
    {
        auto core = makePassThroughCore();
        survivor = core.createParameterInterface (ParameterEventInterface::MultiProducerQueued, &handler);
        EXPECT_EQ (handler.eventInterface, survivor.get());
    }

    // The engine is gone: draining and destroying the handle must not reach it.
    survivor->drainEvents();
    survivor.reset();
    SUCCEED();
}
