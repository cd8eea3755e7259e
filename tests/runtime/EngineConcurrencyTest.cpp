// The engine with blocks running on one thread while others exchange its
// patch, set its parameters, read and apply presets and make interfaces.
// Also built with ThreadSanitizer (runtime_tsan_tests), which must stay quiet.

#include "runtime/DataRef.h"
#include "runtime/Engine.h"
#include "runtime/PatcherState.h"

#include "tests/support/AudioBlock.h"
#include "tests/support/RecordingHandler.h"
#include "tests/support/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace PRT;
using testsupport::AudioBlock;
using testsupport::RecordingHandler;
using testsupport::RecordingPatcher;

namespace
{

constexpr Index blockFrames = 16;
constexpr double inputLevel = 0.25;

/** An engine whose exchange time-out a test can shorten. */
class TestEngine : public Engine
{
public:
    using Engine::exchangeTimeout;
};

/** Runs blocks on its own thread until stopped; notes whether each one ran or was skipped silent. */
class AudioThread
{
public:
    explicit AudioThread (Engine& engineToUse)
        : engine (engineToUse)
        , thread ([this]
                  { run(); })
    {
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running.store (false);

        if (thread.joinable())
            thread.join();
    }

    /** Waits until at least n more blocks have run (or been skipped). */
    void waitForBlocks (int n) const
    {
        const int target = blocks.load() + n;
        while (blocks.load() < target)
            std::this_thread::yield();
    }

    std::atomic<int> blocks{0}, skipped{0}, processed{0}, malformed{0};

private:
    void run()
    {
        AudioBlock in (2, blockFrames, inputLevel);

        while (running.load())
        {
            AudioBlock out (2, blockFrames, 0.75);
            engine.process (in.inputs(), 2, out.outputs(), 2, blockFrames);

            // The test patches pass their input through; a skipped block is silent.
            const double first = out.data[0][0];
            bool uniform = true;
            for (const auto& channel : out.data)
                for (double x : channel)
                    uniform = uniform && x == first;

            if (!uniform || (first != 0.0 && first != inputLevel))
                ++malformed;
            else if (first == 0.0)
                ++skipped;
            else
                ++processed;

            ++blocks;
        }
    }

    Engine& engine;
    std::atomic<bool> running{true};
    std::thread thread;
};

/** Keeps parameter 0 in its presets, so that preset calls touch what blocks touch. */
class PresetPatch : public RecordingPatcher
{
public:
    void getPreset (PatcherStateInterface& state) override { state.add ("v", values[0]); }
    void setPreset (MillisecondTime, PatcherStateInterface& state) override { setParameterValue (0, state.getDouble ("v"), 0.0); }
};

void prepare (Engine& engine, RecordingPatcher* patch)
{
    engine.setPatcher (UniquePtr<PatcherInterface> (patch));
    engine.prepareToProcess (1000.0, blockFrames, false);
}

/** Sets parameter t to valueOf (i) for i = 0 .. perThread - 1 from thread t of
    numThreads, all threads at once; returns when every thread is done.
*/
template <typename ValueOf>
void setFromThreads (ParameterEventInterface& interface, int numThreads, int perThread, ValueOf valueOf)
{
    std::vector<std::thread> producers;
    for (int t = 0; t < numThreads; ++t)
        producers.emplace_back ([&interface, t, perThread, valueOf]
                                {
            for (int i = 0; i < perThread; ++i)
                interface.setParameterValue (static_cast<ParameterIndex> (t), valueOf (i), 0.0); });

    for (auto& producer : producers)
        producer.join();
}

/** The values of every change of the parameter that the patch has received, in order. */
std::vector<double> deliveredValues (const RecordingPatcher& patch, ParameterIndex index)
{
    std::vector<double> values;
    for (const auto& d : patch.deliveries ("param"))
        if (d.id == static_cast<std::int64_t> (index))
            values.push_back (d.value);

    return values;
}

/**
    Runs one block on a thread of its own and holds it inside the patch's
    process() until release(): the constructor returns once the block is
    inside. The patch's onProcess is replaced for that block.
*/
class HeldBlock
{
public:
    HeldBlock (Engine& engine, RecordingPatcher& patch)
    {
        patch.onProcess = [this] (RecordingPatcher&)
        {
            inside.store (true);
            while (!released.load())
                std::this_thread::yield();
        };

        audio = std::thread ([&engine]
                             {
            AudioBlock in (2, blockFrames), out (2, blockFrames);
            engine.process (in.inputs(), 2, out.outputs(), 2, blockFrames); });

        while (!inside.load())
            std::this_thread::yield();
    }

    ~HeldBlock() { release(); }

    /** Lets the block end and waits for its thread. */
    void release()
    {
        released.store (true);

        if (audio.joinable())
            audio.join();
    }

private:
    std::atomic<bool> inside{false}, released{false};
    std::thread audio;
};

} // namespace

//==============================================================================
TEST (EngineConcurrencyTest, PatchExchangesWhileBlocksRunAreCleanAndSkippedBlocksAreSilent)
{
    Engine engine;
    prepare (engine, new RecordingPatcher());

    RecordingHandler handler;
    handler.drainOnNotify = true; // drained on the audio thread, as the processor does
    auto queued = engine.createParameterInterface (ParameterEventInterface::MultiProducerQueued, &handler);

    AudioThread audio (engine);
    audio.waitForBlocks (2);

    RecordingPatcher* last = nullptr;
    for (int i = 0; i < 20; ++i)
    {
        last = new RecordingPatcher();
        last->onInitialize = [] (RecordingPatcher& self)
        { self.engine->scheduleParameterChange (1, 50.0, 0.0); };

        ASSERT_TRUE (engine.setPatcher (UniquePtr<PatcherInterface> (last)));
        audio.waitForBlocks (2);
    }

    audio.stop();

    EXPECT_EQ (audio.malformed.load(), 0);
    EXPECT_GT (audio.processed.load(), 0);
    EXPECT_EQ (last->sampleRate, 1000.0) << "prepared with its predecessor's rate";
    EXPECT_EQ (last->values[1], 50.0) << "its start-up reached it";
    EXPECT_EQ (handler.receivedOf<StartupEvent>().size(), 2u * 21u) << "the first patch's start-up and each exchange's";
    EXPECT_EQ (queued->getParameterValue (1), 50.0);
}

TEST (EngineConcurrencyTest, ParameterChangesFromSeveralThreadsAllArriveConstrainedInEachThreadsOrder)
{
    struct Case
    {
        const char* name;
        int numThreads, perThread;
        bool whileBlocksRun; // else all arrive at the next block
        double (*valueOf) (int i);
    };

    const Case cases[] = {
        {"between blocks", 4, 500, false, [] (int i)
         { return static_cast<double> (i % 150); }},
        {"while blocks run", 3, 300, true, [] (int i)
         { return i * 0.25; }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        Engine engine;
        auto* patch = new RecordingPatcher (2, 2, static_cast<Index> (c.numThreads));
        prepare (engine, patch);
        auto queued = engine.createParameterInterface (ParameterEventInterface::MultiProducerQueued, nullptr);

        {
            std::optional<AudioThread> audio;

            if (c.whileBlocksRun)
                audio.emplace (engine);

            setFromThreads (*queued, c.numThreads, c.perThread, c.valueOf);
        }

        AudioBlock in (2, blockFrames), out (2, blockFrames);
        engine.process (in.inputs(), 2, out.outputs(), 2, blockFrames);

        for (int t = 0; t < c.numThreads; ++t)
        {
            const auto values = deliveredValues (*patch, static_cast<ParameterIndex> (t));
            ASSERT_EQ (values.size(), static_cast<std::size_t> (c.perThread)) << "thread " << t;

            for (int i = 0; i < c.perThread; ++i)
                EXPECT_EQ (values[static_cast<std::size_t> (i)], std::min (100.0, c.valueOf (i)));

            EXPECT_EQ (queued->getParameterValue (static_cast<ParameterIndex> (t)), std::min (100.0, c.valueOf (c.perThread - 1)));
        }
    }
}

// An interface that keeps only the latest value of each parameter: whatever the
// threads and the blocks running meanwhile, one block after the changes end the
// patch holds the value each parameter was given last, and the interface reads it.
TEST (EngineConcurrencyTest, AnInterfaceKeepingTheLatestValuesEndsOnTheLastValueOfEveryThreadOneBlockLater)
{
    constexpr int numThreads = 3, perThread = 2000, numRounds = 20;

    for (const auto whileBlocksRun : {false, true})
    {
        SCOPED_TRACE (whileBlocksRun ? "while blocks run" : "between blocks");

        Engine engine;
        auto* patch = new RecordingPatcher (2, 2, static_cast<Index> (numThreads));
        prepare (engine, patch);
        auto latest = engine.createParameterInterface (ParameterEventInterface::MultiProducerQueued, nullptr,
                                                       ParameterEventInterface::QueuedValues::latestValue);
        auto numOther = 0;

        for (int round = 0; round < numRounds; ++round)
        {
            // Each thread ends on a value of its own for its parameter; while blocks
            // run, the patch reports older ones meanwhile.
            const auto valueOf = [round] (int i)
            { return static_cast<double> ((round * perThread + i) % 400) * 0.25; };

            {
                std::optional<AudioThread> audio;

                if (whileBlocksRun)
                    audio.emplace (engine);

                setFromThreads (*latest, numThreads, perThread, valueOf);
            }

            AudioBlock in (2, blockFrames), out (2, blockFrames);
            engine.process (in.inputs(), 2, out.outputs(), 2, blockFrames);

            for (int t = 0; t < numThreads; ++t)
            {
                const auto index = static_cast<ParameterIndex> (t);
                const auto last = valueOf (perThread - 1);
                numOther += patch->values[index] != last || latest->getParameterValue (index) != last ? 1 : 0;
            }
        }

        EXPECT_EQ (numOther, 0) << "of " << numThreads * numRounds << " parameters";
    }
}

TEST (EngineConcurrencyTest, ExchangeGivesUpWhenABlockDoesNotEndWithinTheTimeOut)
{
    TestEngine engine;
    engine.exchangeTimeout = std::chrono::milliseconds (50);

    auto* stuck = new RecordingPatcher();
    prepare (engine, stuck);

    HeldBlock held (engine, *stuck);

    std::atomic<bool> offeredDestroyed{false};
    auto* offered = new RecordingPatcher();
    offered->onDestroy = [&offeredDestroyed]
    { offeredDestroyed.store (true); };

    EXPECT_FALSE (engine.setPatcher (UniquePtr<PatcherInterface> (offered)));
    EXPECT_TRUE (offeredDestroyed.load());

    held.release();

    EXPECT_EQ (&engine.getPatcher(), stuck);
    stuck->onProcess = nullptr;

    AudioBlock in (2, blockFrames, inputLevel), out (2, blockFrames);
    engine.process (in.inputs(), 2, out.outputs(), 2, blockFrames);
    EXPECT_EQ (stuck->processCount, 2) << "the old patch goes on";
    EXPECT_EQ (out.data[0][0], inputLevel);
}

TEST (EngineConcurrencyTest, PresetsReadAndAppliedFromAnotherThreadNeverOverlapABlock)
{
    Engine engine;
    auto* patch = new PresetPatch();
    patch->onProcess = [] (RecordingPatcher& self)
    { self.values[1] = self.values[0]; };
    prepare (engine, patch);

    AudioThread audio (engine);

    for (int i = 0; i < 50; ++i)
    {
        auto preset = std::make_unique<PatcherState>();
        preset->add ("v", static_cast<double> (i));
        engine.setPresetSync (std::move (preset));

        const auto read = engine.getPresetSync();
        ASSERT_FALSE (read->isDummy());
        EXPECT_EQ (read->getDouble ("v"), static_cast<double> (i));
    }

    audio.stop();
    EXPECT_EQ (audio.malformed.load(), 0);
}

TEST (EngineConcurrencyTest, InterfacesMadeAndDroppedWhileBlocksRunJoinAndLeaveCleanly)
{
    Engine engine;
    auto* patch = new RecordingPatcher();
    patch->onProcess = [] (RecordingPatcher& self)
    { self.engine->sendNumMessage (1, 0, 1.0, 0.0); };
    prepare (engine, patch);

    AudioThread audio (engine);

    RecordingHandler lasting;
    lasting.drainOnNotify = true;
    auto kept = engine.createParameterInterface (ParameterEventInterface::SingleProducerQueued, &lasting);

    for (int i = 0; i < 30; ++i)
    {
        auto type = i % 2 == 0 ? ParameterEventInterface::MultiProducerQueued : ParameterEventInterface::SingleProducerQueued;
        auto passing = engine.createParameterInterface (type, nullptr);
        passing->setParameterValue (0, i, 0.0);
        audio.waitForBlocks (1);
    }

    audio.waitForBlocks (2);
    audio.stop();

    EXPECT_EQ (audio.malformed.load(), 0);
    EXPECT_FALSE (lasting.receivedOf<MessageEvent>().empty());
}

TEST (EngineConcurrencyTest, ValuesReadWhileBlocksPublishThemAreWholeValues)
{
    Engine engine;
    auto* patch = new RecordingPatcher();
    patch->onProcess = [] (RecordingPatcher& self)
    { self.setParameterValue (0, self.values[0] >= 100.0 ? 0.0 : self.values[0] + 1.0, 0.0); };
    prepare (engine, patch);

    auto typeOne = engine.createParameterInterface (ParameterEventInterface::MultiProducerQueued, nullptr);
    auto typeZero = engine.createParameterInterface (ParameterEventInterface::SingleProducerQueued, nullptr);

    AudioThread audio (engine);
    int reads = 0, wholeValues = 0;

    // Reads go on while the audio thread publishes a new value in every block.
    while (audio.processed.load() < 50)
    {
        for (auto* reader : {typeOne.get(), typeZero.get()})
        {
            const double value = reader->getParameterValue (0);
            wholeValues += (value >= 0.0 && value <= 100.0 && value == static_cast<int> (value)) ? 1 : 0;
            ++reads;
        }
    }

    audio.stop();
    EXPECT_EQ (wholeValues, reads);
}

TEST (EngineConcurrencyTest, InterfacesMadeFromAnotherThreadWhileBlocksRunCostNoBlock)
{
    Engine engine;
    auto* patch = new RecordingPatcher();
    patch->onProcess = [] (RecordingPatcher& self)
    { self.setParameterValue (0, self.values[0] >= 100.0 ? 1.0 : self.values[0] + 1.0, 0.0); };
    prepare (engine, patch);

    AudioThread audio (engine);
    audio.waitForBlocks (2);

    // Handlers outlive the audio thread: a dropped interface leaves the blocks only at the next one.
    std::vector<std::unique_ptr<RecordingHandler>> handlers;
    int madeWithPatchValue = 0;
    constexpr int numMade = 200;

    for (int i = 0; i < numMade; ++i)
    {
        const auto type = i % 2 == 0 ? ParameterEventInterface::MultiProducerQueued : ParameterEventInterface::SingleProducerQueued;
        handlers.push_back (std::make_unique<RecordingHandler>());
        auto* handler = i % 4 < 2 ? handlers.back().get() : nullptr;

        ParameterEventInterfaceUniquePtr made;
        ASSERT_NO_THROW (made = engine.createParameterInterface (type, handler));

        // It starts from a value the patch held at the end of a block.
        const double value = made->getParameterValue (0);
        madeWithPatchValue += (value >= 1.0 && value <= 100.0 && value == static_cast<int> (value)) ? 1 : 0;

        if (i % 10 == 0)
            audio.waitForBlocks (1);
    }

    audio.waitForBlocks (2);
    audio.stop();

    EXPECT_EQ (audio.skipped.load(), 0) << "no block was held off while an interface was made";
    EXPECT_EQ (audio.malformed.load(), 0);
    EXPECT_EQ (madeWithPatchValue, numMade);
}

TEST (EngineConcurrencyTest, MakingAnInterfaceDoesNotWaitForABlockThatDoesNotEnd)
{
    TestEngine engine;
    engine.exchangeTimeout = std::chrono::milliseconds (20);

    auto* stuck = new RecordingPatcher();
    prepare (engine, stuck);
    stuck->onProcess = [] (RecordingPatcher& self)
    { self.setParameterValue (0, 40.0, 0.0); };

    {
        AudioBlock in (2, blockFrames), out (2, blockFrames);
        engine.process (in.inputs(), 2, out.outputs(), 2, blockFrames);
    }

    HeldBlock held (engine, *stuck);

    // Made well past the time-out of the engine's exclusive operations.
    ParameterEventInterfaceUniquePtr made;
    EXPECT_NO_THROW (made = engine.createParameterInterface (ParameterEventInterface::MultiProducerQueued, nullptr));
    std::this_thread::sleep_for (engine.exchangeTimeout * 2);
    ParameterEventInterfaceUniquePtr second;
    EXPECT_NO_THROW (second = engine.createParameterInterface (ParameterEventInterface::SingleProducerQueued, nullptr));

    held.release();
    stuck->onProcess = nullptr;

    ASSERT_NE (made, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (made->getParameterValue (0), 40.0);
    EXPECT_EQ (second->getParameterValue (0), 40.0);

    made->setParameterValue (1, 25.0, 0.0);
    AudioBlock in (2, blockFrames, inputLevel), out (2, blockFrames);
    engine.process (in.inputs(), 2, out.outputs(), 2, blockFrames);
    EXPECT_EQ (stuck->values[1], 25.0) << "the interface takes part from the next block";
    EXPECT_EQ (out.data[0][0], inputLevel);
}

TEST (EngineConcurrencyTest, ValuesReadAndScheduledWhileExchangesChangeTheParameterCountAreSafe)
{
    Engine engine;
    prepare (engine, new RecordingPatcher (2, 2, 2));
    auto queued = engine.createParameterInterface (ParameterEventInterface::MultiProducerQueued, nullptr);

    AudioThread audio (engine);
    std::atomic<bool> reading{true};
    std::atomic<int> outOfRange{0};

    // Reads and writes of the interface's values go on from another thread
    // while each exchange gives it a parameter count of its own.
    std::thread reader ([&]
                        {
        double next = 0.0;
        for (int round = 0; reading.load(); ++round)
        {
            for (ParameterIndex i = 0; i < 8; ++i)
            {
                const double value = queued->getParameterValue (i);
                outOfRange += (value < 0.0 || value > 100.0) ? 1 : 0;
            }

            // Sparingly: a block takes in every queued event, so a flood would keep it from ending.
            if (round % 16 == 0)
            {
                queued->scheduleEvent (ParameterEvent{1, 0.0, next, nullptr, nullptr});
                next = next >= 100.0 ? 0.0 : next + 1.0;
            }
        } });

    for (int i = 0; i < 40; ++i)
    {
        ASSERT_TRUE (engine.setPatcher (UniquePtr<PatcherInterface> (new RecordingPatcher (2, 2, i % 2 == 0 ? 7 : 1))));
        audio.waitForBlocks (1);
    }

    reading.store (false);
    reader.join();
    audio.stop();

    EXPECT_EQ (outOfRange.load(), 0);
    EXPECT_EQ (audio.malformed.load(), 0);
    EXPECT_EQ (engine.getNumParameters(), 1u);
    EXPECT_EQ (queued->getParameterValue (1), 0.0) << "no value beyond the count";
}

TEST (EngineConcurrencyTest, ExternalDataHandlerIsNeverCalledOnceItsRemovalHasReturned)
{
    /** Counts its calls, and the calls that reach it, or are still under way, after it was marked removed. */
    class CountingHandler : public ExternalDataHandler
    {
    public:
        CountingHandler (std::atomic<int>& lateCallsToUse, std::uint8_t* memoryToLend)
            : lateCalls (lateCallsToUse)
            , memory (memoryToLend)
        {
        }

        void processBegin (Index numRecords, ExternalDataRef* const* records, ExternalDataOperations& operations) override
        {
            enter();
            if (numRecords > 0 && records[0]->getDataRef() != nullptr)
                operations.updateDataRef (0, memory, 64, records[0]->getDataRef()->getType());
            leave();
        }

        void processEnd (Index, ExternalDataRef* const*) override
        {
            enter();
            leave();
        }

        std::atomic<bool> removed{false};
        std::atomic<int> calls{0};

    private:
        void enter()
        {
            ++calls;
            leave();
        }

        void leave() { lateCalls += removed.load() ? 1 : 0; }

        std::atomic<int>& lateCalls;
        std::uint8_t* memory;
    };

    std::uint8_t lentMemory[64]{}; // outlives the engine
    Engine engine;
    auto* patch = new RecordingPatcher();
    patch->addDataRef ("src1");
    prepare (engine, patch);

    AudioThread audio (engine);
    std::atomic<int> lateCalls{0};
    int totalCalls = 0;

    for (int i = 0; i < 300; ++i)
    {
        auto handler = std::make_unique<CountingHandler> (lateCalls, lentMemory);
        engine.setExternalDataHandler (handler.get());

        if (i % 3 == 0)
            audio.waitForBlocks (1);

        // Removed at any point of a block, then destroyed at once.
        engine.setExternalDataHandler (nullptr);
        handler->removed.store (true);
        totalCalls += handler->calls.load();
    }

    audio.stop();

    EXPECT_EQ (lateCalls.load(), 0);
    EXPECT_GT (totalCalls, 0);
    EXPECT_EQ (audio.malformed.load(), 0);
    EXPECT_EQ (audio.skipped.load(), 0);
}

TEST (EngineConcurrencyTest, RemovingTheExternalDataHandlerWaitsForItsCallInProgress)
{
    /**
        Lingers inside one of its steps once its removal has begun, until the
        removal returns or for a long while; then notes, on its way out,
        whether the removal returned (after which a host would destroy it)
        while it was still inside.
    */
    class LingeringHandler : public ExternalDataHandler
    {
    public:
        explicit LingeringHandler (bool lingerInEndStepToUse)
            : lingerInEndStep (lingerInEndStepToUse)
        {
        }

        void processBegin (Index, ExternalDataRef* const*, ExternalDataOperations&) override
        {
            if (!lingerInEndStep)
                linger();
        }

        void processEnd (Index, ExternalDataRef* const*) override
        {
            if (lingerInEndStep)
                linger();
        }

        std::atomic<bool> inside{false}, removing{false}, removalReturned{false}, outlivedRemoval{false};

    private:
        void linger()
        {
            inside.store (true);

            while (!removing.load())
                std::this_thread::yield();

            // A removal that does not wait returns within a few of these.
            for (int i = 0; i < 20000 && !removalReturned.load(); ++i)
                std::this_thread::yield();

            outlivedRemoval.store (removalReturned.load());
        }

        const bool lingerInEndStep;
    };

    struct Case
    {
        const char* step;
        bool lingerInEndStep;
    };

    const Case cases[] = {
        {"begin step", false},
        {"end step", true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.step);

        Engine engine;
        auto* patch = new RecordingPatcher();
        patch->addDataRef ("src1");
        prepare (engine, patch);

        LingeringHandler handler (c.lingerInEndStep);
        engine.setExternalDataHandler (&handler);

        std::thread audio ([&engine]
                           {
            AudioBlock in (2, blockFrames), out (2, blockFrames);
            engine.process (in.inputs(), 2, out.outputs(), 2, blockFrames); });

        while (!handler.inside.load())
            std::this_thread::yield();

        handler.removing.store (true);
        engine.setExternalDataHandler (nullptr);
        handler.removalReturned.store (true);

        audio.join();
        EXPECT_FALSE (handler.outlivedRemoval.load()) << "the removal returned while the handler was still being called";
    }
}

TEST (EngineConcurrencyTest, DestroyingAQueuedHandleOnAnotherThreadStopsItsCallbacksAndWaitsForOneUnderWay)
{
    /**
        Drains through its bound handle when told of events, as a host's
        handler does. It may first linger there once the handle's destruction
        has begun, until the destruction returns or for a long while, and note
        whether it returned (the handle then being gone) while it was inside.
    */
    class DrainingHandler : public RecordingHandler
    {
    public:
        void eventsAvailable() override
        {
            if (lingerInside)
            {
                inside.store (true);

                while (!destroying.load())
                    std::this_thread::yield();

                // A destruction that does not wait returns within a few of these.
                for (int i = 0; i < 20000 && !destroyReturned.load(); ++i)
                    std::this_thread::yield();

                if (destroyReturned.load())
                {
                    outlivedHandle.store (true);
                    return;
                }
            }

            RecordingHandler::eventsAvailable();
        }

        bool lingerInside = false;
        std::atomic<bool> inside{false}, destroying{false}, destroyReturned{false}, outlivedHandle{false};
    };

    struct Case
    {
        const char* when;
        bool whileTheHandlerIsCalled; // else while the patch processes the block
    };

    const Case cases[] = {
        {"destroyed while the patch processes the block", false},
        {"destroyed while its handler is told of events", true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.when);

        Engine engine;
        auto* patch = new RecordingPatcher();
        prepare (engine, patch);

        DrainingHandler handler;
        handler.drainOnNotify = true;
        handler.lingerInside = c.whileTheHandlerIsCalled;
        auto queued = engine.createParameterInterface (ParameterEventInterface::MultiProducerQueued, &handler);
        auto other = engine.createParameterInterface (ParameterEventInterface::MultiProducerQueued, nullptr);

        // The change reaches the handler's interface at the end of the next block.
        other->setParameterValue (0, 42.0, 0.0);

        if (c.whileTheHandlerIsCalled)
        {
            std::thread audio ([&engine]
                               {
                AudioBlock in (2, blockFrames), out (2, blockFrames);
                engine.process (in.inputs(), 2, out.outputs(), 2, blockFrames); });

            while (!handler.inside.load())
                std::this_thread::yield();

            handler.destroying.store (true);
            queued.reset();
            handler.destroyReturned.store (true);
            audio.join();

            EXPECT_FALSE (handler.outlivedHandle.load()) << "the handle went while its handler was still being called";
            EXPECT_EQ (handler.receivedOf<ParameterEvent>().size(), 1u) << "drained through the handle before it went";
        }
        else
        {
            HeldBlock held (engine, *patch);
            queued.reset();
            held.release();

            EXPECT_EQ (handler.eventsAvailableCount, 0);
            EXPECT_TRUE (handler.received.empty());
        }

        // The next block drops the interface; its handler hears no more.
        patch->onProcess = nullptr;
        other->setParameterValue (0, 43.0, 0.0);
        AudioBlock in (2, blockFrames), out (2, blockFrames);
        engine.process (in.inputs(), 2, out.outputs(), 2, blockFrames);
        engine.process (in.inputs(), 2, out.outputs(), 2, blockFrames);
        EXPECT_EQ (handler.eventsAvailableCount, c.whileTheHandlerIsCalled ? 1 : 0);
    }
}
