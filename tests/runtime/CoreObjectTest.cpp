#include "runtime/CoreObject.h"
#include "runtime/EventHandler.h"

#include "tests/support/PassThroughPatcher.h"
#include "tests/support/RecordingPatcher.h"
#include "tests/support/ScopedAllocationCounter.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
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

/** A core object over a recording patch (two parameters, 0 to 100) at 48 kHz, run
    in blocks of 10 ms (prepared for up to 512 frames). */
class TimedCore
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr Index blockFrames = 480;
    static constexpr double blockMs = 10.0;

    TimedCore()
        : patch (new RecordingPatcher())
        , core (UniquePtr<PatcherInterface> (patch))
        , block (2, 512)
    {
        core.prepareToProcess (sampleRate, 512, true);
    }

    /** Runs one 10 ms block; answers the parameter changes the patch received in it. */
    std::vector<testsupport::Delivery> runBlock()
    {
        patch->log.clear();
        core.process (block.pointers.data(), 2, block.pointers.data(), 2, blockFrames);
        nowMs += blockMs;
        return patch->deliveries ("param");
    }

    /** A 10 ms block that the patch skips (it takes only blocks of 512 frames): time
        passes, but nothing reaches the patch. */
    void skipBlock()
    {
        patch->fixedVectorSize = true;
        runBlock();
        patch->fixedVectorSize = false;
    }

    /** Runs blocks until the engine's time is timeMs. */
    void runUntil (double timeMs)
    {
        while (nowMs < timeMs)
            runBlock();
    }

    RecordingPatcher* patch;
    CoreObject core;
    FloatBlock block;
    double nowMs = 0.0;
};

/** One change: parameter, value, time in ms. */
struct Change
{
    ParameterIndex index;
    double value;
    MillisecondTime time;
};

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

//==============================================================================
// A change for a later time is kept: it reaches the patch in the block that holds
// its time, at that time, and changes for the same time in the order they were made.
TEST (CoreObjectTest, ChangesForALaterTimeReachThePatchInTheBlockThatHoldsTheirTimeInTheOrderMade)
{
    TimedCore timed;
    timed.runUntil (50.0);

    const std::vector<Change> made{{0, 10.0, 500.0}, {1, 40.0, 500.0}, {0, 30.0, 520.0}, {0, 20.0, 505.0}, {0, 25.0, 520.0}};

    for (const auto& change : made)
        timed.core.setParameterValue (change.index, change.value, change.time);

    EXPECT_EQ (timed.core.getParameterValue (0), 25.0) << "the last value set reads back at once";
    EXPECT_EQ (timed.core.getParameterValue (1), 40.0);

    // Block start: the changes it must hand over (parameter, value, time), in order.
    const std::vector<std::pair<double, std::vector<Change>>> expected{
        {490.0, {{0, 10.0, 500.0}, {1, 40.0, 500.0}}},
        {500.0, {{0, 20.0, 505.0}}},
        {510.0, {{0, 30.0, 520.0}, {0, 25.0, 520.0}}},
    };

    while (timed.nowMs < 530.0)
    {
        const auto blockStart = timed.nowMs;
        const auto received = timed.runBlock();
        const auto found = std::find_if (expected.begin(), expected.end(), [blockStart] (const auto& entry)
                                         { return entry.first == blockStart; });
        const auto& due = found != expected.end() ? found->second : std::vector<Change>{};

        ASSERT_EQ (received.size(), due.size()) << "block at " << blockStart << " ms";

        for (std::size_t i = 0; i < due.size(); ++i)
        {
            EXPECT_EQ (received[i].id, static_cast<std::int64_t> (due[i].index)) << "block at " << blockStart << " ms, change " << i;
            EXPECT_EQ (received[i].value, due[i].value) << "block at " << blockStart << " ms, change " << i;
            EXPECT_EQ (received[i].time, due[i].time) << "block at " << blockStart << " ms, change " << i;
        }
    }

    EXPECT_EQ (timed.patch->values[0], 25.0);
    EXPECT_EQ (timed.core.getParameterValue (0), 25.0);
}

// A change whose time has come and a change for a later time, of one parameter, reach
// the patch in the order they were made, also when the later time has passed by the
// time the next block takes them (a block the patch skips stands in for a thread
// that is held up between its look at the engine's time and its change).
TEST (CoreObjectTest, ChangesWhoseTimeHasComeAndLaterOnesOfOneParameterKeepTheOrderMade)
{
    struct Case
    {
        const char* name;
        std::vector<Change> made;
        int numMadeBeforeTimePasses;                     // the others are made after a skipped block, at 60 ms; -1: no block is skipped
        std::vector<std::pair<double, double>> expected; // value, time
    };

    const std::vector<Case> cases{
        {"later, then now", {{0, 7.0, 55.0}, {0, 9.0, 0.0}}, -1, {{9.0, 50.0}, {7.0, 55.0}}},
        {"now, then later", {{0, 9.0, 0.0}, {0, 7.0, 55.0}}, -1, {{9.0, 50.0}, {7.0, 55.0}}},
        {"later, then now; the later time passes first", {{0, 7.0, 55.0}, {0, 9.0, 0.0}}, 1, {{7.0, 60.0}, {9.0, 60.0}}},
        {"later, then now; the later time passes after", {{0, 7.0, 55.0}, {0, 9.0, 0.0}}, 2, {{7.0, 60.0}, {9.0, 60.0}}},
        {"now, then later; the later time passes", {{0, 9.0, 0.0}, {0, 7.0, 55.0}}, 2, {{9.0, 60.0}, {7.0, 60.0}}},
        {"now, later, now; the later time passes", {{0, 9.0, 0.0}, {0, 7.0, 55.0}, {0, 11.0, 0.0}}, 2, {{9.0, 60.0}, {7.0, 60.0}, {11.0, 60.0}}},
        {"later, now, later; the first later time passes",
         {{0, 7.0, 55.0}, {0, 9.0, 0.0}, {0, 3.0, 65.0}},
         1,
         {{7.0, 60.0}, {9.0, 60.0}, {3.0, 65.0}}},
        {"several later and now, of two parameters",
         {{0, 7.0, 55.0}, {1, 8.0, 0.0}, {0, 9.0, 0.0}, {1, 6.0, 52.0}, {0, 5.0, 0.0}, {1, 4.0, 0.0}},
         6,
         {{7.0, 60.0}, {8.0, 60.0}, {6.0, 60.0}, {5.0, 60.0}, {4.0, 60.0}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TimedCore timed;
        timed.runUntil (50.0);

        for (std::size_t i = 0; i < c.made.size(); ++i)
        {
            if (static_cast<int> (i) == c.numMadeBeforeTimePasses)
                timed.skipBlock();

            timed.core.setParameterValue (c.made[i].index, c.made[i].value, c.made[i].time);
        }

        if (static_cast<int> (c.made.size()) == c.numMadeBeforeTimePasses)
            timed.skipBlock();

        std::vector<std::pair<double, double>> received;

        while (timed.nowMs < 80.0)
            for (const auto& change : timed.runBlock())
                received.emplace_back (change.value, change.time);

        EXPECT_EQ (received, c.expected);
    }
}

// However many changes whose time has come are made while no block runs, they hold
// no memory of their own: the next block hands the patch the last value of each
// parameter, once. And every set reaches the patch, also one of the value the
// parameter holds already (a button that acts on every press sends the same value).
TEST (CoreObjectTest, ChangesWhoseTimeHasComeHoldNoMemoryAndEverySetReachesThePatch)
{
    TimedCore timed;
    timed.runUntil (50.0);
    constexpr int numChanges = 100000;

    {
        const ScopedAllocationCounter counter;

        for (int i = 0; i < numChanges; ++i)
        {
            timed.core.setParameterValue (0, i % 100, 0.0);
            timed.core.setParameterValue (1, 100 - i % 100, 50.0);
        }

        if (ScopedAllocationCounter::isAvailable())
        {
            EXPECT_EQ (counter.getNumAllocations(), 0u);
        }
    }

    auto received = timed.runBlock();
    ASSERT_EQ (received.size(), 2u);
    EXPECT_EQ (received[0].value, (numChanges - 1) % 100);
    EXPECT_EQ (received[1].value, 100 - (numChanges - 1) % 100);
    EXPECT_EQ (received[1].time, 50.0) << "at the start of the block";
    EXPECT_TRUE (timed.runBlock().empty()) << "each value is handed over once";

    // The same value again, between blocks and while a block runs: each set reaches
    // the patch in the next block.
    const auto held = timed.patch->values[0];
    timed.core.setParameterValue (0, held, 0.0);
    EXPECT_EQ (timed.runBlock().size(), 1u) << "between blocks";

    timed.patch->onProcess = [&timed, held] (RecordingPatcher&)
    { timed.core.setParameterValue (0, held, 0.0); };
    timed.runBlock();
    timed.patch->onProcess = nullptr;
    received = timed.runBlock();
    ASSERT_EQ (received.size(), 1u) << "while a block runs";
    EXPECT_EQ (received[0].value, held);
}
