/*
 * Runs an engine block by block to check queued parameter interfaces: values set outside reach the
 * patch at the start of the next block, and the patch's own changes come back to the interface's
 * shadow values and its handler. Blocks of 10 frames last 10 ms, and changes are published at
 * least 15 ms apart, so the expected results depend on how many blocks ran before. Tests shared by
 * both queued types are parameterised, with EchoTest covering changes that return to their sender.
 * The ShadowValueArray tests at the end check the bookkeeping of due, queued and reported values
 * without an engine.
 */
#include "runtime/ParameterInterfaceAsync.h"
#include "runtime/Engine.h"

#include "tests/support/EngineBlocks.h"
#include "tests/support/RecordingHandler.h"
#include "tests/support/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace PRT;
using testsupport::RecordingHandler;
using testsupport::RecordingPatcher;

namespace
{

/** A handler that also notes the engine time at which each parameter change reaches it. */
class TimedHandler : public RecordingHandler
{
public:
    // Drains as soon as it is notified, so the noted time is that of the publishing block and not
    // of some later drain.
    explicit TimedHandler (Engine& engineToUse)
        : engine (engineToUse)
    {
        drainOnNotify = true;
    }

    void handleParameterEvent (const ParameterEvent& e) override
    {
        // The base keeps its own record of the event, which receivedOf() reads; without this call
        // only the two vectors here would fill.
        RecordingHandler::handleParameterEvent (e);
        times.push_back (engine.getCurrentTime());
        values.push_back (e.value);
    }

    Engine& engine;
    std::vector<double> times, values;
};

/** An engine at 1000 Hz (one frame is one millisecond) with a two-parameter patch (range 0 to 100). */
class ParameterInterfaceAsyncTest : public ::testing::Test
{
protected:
    void SetUp() override { patch = testsupport::installPatch (engine, new RecordingPatcher()); }

    void runBlock (Index frames = 10) { testsupport::runBlock (engine, frames); }

    /** The patch reports its parameter 0 as the block's start time, in every block. */
    static void changeParameterEveryBlock (RecordingPatcher& p)
    {
        // The value names the block that made it: blocks at 0, 10 and 20 ms report 0, 10 and 20. A
        // test can thus tell the latest change from an older one.
        p.onProcess = [] (RecordingPatcher& self)
        { self.setParameterValue (0, self.engine->getCurrentTime(), 0.0); };
    }

    Engine engine;
    // Does not own the patch. Giving the engine another one releases this object, after which the
    // pointer must not be used.
    RecordingPatcher* patch = nullptr;
};

// Runs each of its tests once per queued type, so what they expect must hold for the
// single-producer and the multi-producer queue alike.
class QueuedTypeTest : public ParameterInterfaceAsyncTest, public ::testing::WithParamInterface<ParameterEventInterface::Type>
{
};

} // namespace

//==============================================================================
TEST_P (QueuedTypeTest, SetValueReadsBackConstrainedAtOnceAndReachesThePatchAtTheNextBlock)
{
    auto queued = engine.createParameterInterface (GetParam(), nullptr);

    // 150 lies outside the range of 0 to 100, so the shadow takes 100, and 100 is also what the
    // patch is handed later.
    queued->setParameterValue (1, 150.0, 0.0);
    EXPECT_EQ (queued->getParameterValue (1), 100.0);
    EXPECT_EQ (patch->values[1], 0.0) << "nothing reaches the patch before the next block";

    runBlock();

    const auto params = patch->deliveries ("param");
    ASSERT_EQ (params.size(), 1u);
    EXPECT_EQ (params[0].value, 100.0);
    EXPECT_EQ (patch->values[1], 100.0);
    EXPECT_EQ (queued->getParameterValue (1), 100.0);
}

TEST_P (QueuedTypeTest, KeepingTheLatestValuesTheNextBlockHandsThePatchTheLastValueOfEachParameterOnce)
{
    // With latestValue a new value replaces the one still waiting for the same parameter, so 20000
    // calls shrink to two deliveries.
    auto latest = engine.createParameterInterface (GetParam(), nullptr, ParameterEventInterface::QueuedValues::latestValue);
    constexpr int numChanges = 10000;

    for (int i = 0; i < numChanges; ++i)
    {
        // From i = 50 on the value exceeds the range, so the last one reads back as 100.
        latest->setParameterValue (0, 50.0 + i, 0.0);
        latest->setParameterValue (1, i % 70, -25.0); // a time that has come, though not the engine's
    }

    EXPECT_EQ (latest->getParameterValue (0), 100.0) << "constrained at once";
    // The last i is 9999, and 9999 % 70 is 59.
    EXPECT_EQ (latest->getParameterValue (1), (numChanges - 1) % 70);

    runBlock();
    const auto params = patch->deliveries ("param");
    ASSERT_EQ (params.size(), 2u);
    EXPECT_EQ (params[0].id, 0);
    EXPECT_EQ (params[0].value, 100.0);
    EXPECT_EQ (params[1].id, 1);
    EXPECT_EQ (params[1].value, (numChanges - 1) % 70);
    EXPECT_EQ (params[1].time, 0.0) << "at the start of the block";

    // Clears the earlier deliveries, so that anything found afterwards comes from the second block
    // alone.
    patch->log.clear();
    runBlock();
    EXPECT_TRUE (patch->deliveries ("param").empty()) << "each value is handed over once";
}

TEST_P (QueuedTypeTest, KeepingTheLatestValuesTheShadowFollowsThePatchButKeepsAValueSetWhileABlockRuns)
{
    auto latest = engine.createParameterInterface (GetParam(), nullptr, ParameterEventInterface::QueuedValues::latestValue);

    // The patch's own change reaches the shadow.
    patch->onProcess = [] (RecordingPatcher& self)
    { self.setParameterValue (1, 33.0, 0.0); };
    // The first block, at 0 ms, publishes at once, so the shadow shows 33 without a wait.
    runBlock();
    EXPECT_EQ (latest->getParameterValue (1), 33.0);

    patch->onProcess = nullptr;
    // This block starts at 10 ms, too soon to publish, and moves the clock so that the next one,
    // at 20 ms, does.
    runBlock();

    // A value set while the block runs, after its values were handed over: the
    // block (at 20 ms, when it publishes again) then reports the older one, which
    // must neither show nor reach the patch.
    latest->setParameterValue (0, 10.0, 0.0);
    patch->onProcess = [&latest] (RecordingPatcher&)
    { latest->setParameterValue (0, 20.0, 0.0); };
    runBlock();
    // The patch was handed 10 before its processing set 20. If the report of 10 replaced the
    // shadow, the reader would see the value jump back.
    EXPECT_EQ (patch->values[0], 10.0);
    EXPECT_EQ (latest->getParameterValue (0), 20.0);

    patch->onProcess = nullptr;
    runBlock();
    EXPECT_EQ (patch->values[0], 20.0);
    EXPECT_EQ (latest->getParameterValue (0), 20.0);
}

TEST_P (QueuedTypeTest, AnInterfaceKeepingTheLatestValuesTakesNoHandler)
{
    RecordingHandler handler;
    // The type and the mode are both accepted with a null handler in the tests above, so it is the
    // handler that makes the call throw.
    EXPECT_THROW (engine.createParameterInterface (GetParam(), &handler, ParameterEventInterface::QueuedValues::latestValue), std::invalid_argument);
}

TEST_P (QueuedTypeTest, InterfaceWithoutHandlerFollowsThePatchsOwnChanges)
{
    auto queued = engine.createParameterInterface (GetParam(), nullptr);
    changeParameterEveryBlock (*patch);

    runBlock();
    runBlock();
    // The block at 10 ms changed the value to 10, but that falls within 15 ms of the publication
    // at 0 and stays unseen.
    EXPECT_EQ (queued->getParameterValue (0), 0.0) << "published at 0 only";

    runBlock();
    // The block at 20 ms publishes its own value; the 10 from the block before is skipped for
    // good.
    EXPECT_EQ (queued->getParameterValue (0), 20.0);
}

TEST_P (QueuedTypeTest, IndexWithoutParameterReadsZeroAndItsChangesStillGoToThePatch)
{
    auto queued = engine.createParameterInterface (GetParam(), nullptr);

    queued->setParameterValue (7, 50.0, 0.0);
    // Even invalidIndex is passed on: the interface has no shadow for it, but it leaves it to the
    // patch to deal with the event.
    queued->scheduleEvent (ParameterEvent{invalidIndex, 0.0, 60.0});

    // The patch has parameters 0 and 1, so 2 is the first index without one.
    for (const ParameterIndex index : {ParameterIndex{2}, ParameterIndex{7}, ParameterIndex{1000000}, invalidIndex})
        EXPECT_EQ (queued->getParameterValue (index), 0.0) << index;

    runBlock();
    ASSERT_EQ (patch->deliveries ("param").size(), 2u);
    EXPECT_EQ (patch->deliveries ("param")[0].id, 7);
}

TEST_P (QueuedTypeTest, MoreThanTwoHundredFiftySixEventsAllArriveInOrder)
{
    auto queued = engine.createParameterInterface (GetParam(), nullptr);
    constexpr int numEvents = 1000;

    // The values run from 0 to 99.9, inside the range, so constraining cannot alter them and each
    // one shows its place in the order.
    for (int i = 0; i < numEvents; ++i)
        queued->scheduleEvent (ParameterEvent{0, 0.0, i * 0.1});

    runBlock();

    const auto params = patch->deliveries ("param");
    ASSERT_EQ (params.size(), static_cast<std::size_t> (numEvents));
    for (int i = 0; i < numEvents; ++i)
        EXPECT_EQ (params[static_cast<std::size_t> (i)].value, i * 0.1);
}

TEST_P (QueuedTypeTest, InterfaceMadeDuringABlockLearnsOfWhatThePatchChangesLaterInThatBlock)
{
    // Written straight into the patch, so the first block publishes 10 and 20 as the starting
    // state.
    patch->values = {10.0, 20.0};
    runBlock();

    RecordingHandler handler;
    handler.drainOnNotify = true;
    // Declared after the handler, so the handles are destroyed before the handler they call.
    ParameterEventInterfaceUniquePtr withHandler, withoutHandler;
    bool madeOnce = false;

    // Made on the audio thread inside a block, before the patch changes a
    // value in that same block: the interfaces take part only from the next.
    patch->onProcess = [&] (RecordingPatcher& self)
    {
        // exchange returns the old flag: false in the first call, which goes on to make the
        // interfaces, and true in later ones, which return here.
        if (std::exchange (madeOnce, true))
            return;

        withHandler = engine.createParameterInterface (GetParam(), &handler);
        withoutHandler = engine.createParameterInterface (GetParam(), nullptr);
        self.setParameterValue (0, 60.0, 0.0);
    };

    // This block starts at 10 ms, when nothing is published yet, so the shadow made inside it
    // starts from the older 10.
    runBlock();
    EXPECT_EQ (withoutHandler->getParameterValue (0), 10.0) << "what was published before the change";

    runBlock();
    EXPECT_EQ (withoutHandler->getParameterValue (0), 60.0);
    EXPECT_EQ (withHandler->getParameterValue (0), 60.0);
    EXPECT_EQ (withoutHandler->getParameterValue (1), 20.0);

    runBlock();
    const auto changes = handler.receivedOf<ParameterEvent>();
    // Parameter 1 is published as well, but its 20 is what the interface already held, so no event
    // is made for it.
    ASSERT_EQ (changes.size(), 1u) << "only the parameter that changed, once";
    EXPECT_EQ (changes[0].index, 0u);
    EXPECT_EQ (changes[0].value, 60.0);
}

TEST_P (QueuedTypeTest, NoCallbackReachesTheHandlerOnceTheHandleIsDestroyed)
{
    /** Drains through its bound handle, as a host's handler does, and may then destroy the handle. */
    struct DrainingHandler : public RecordingHandler
    {
        // The base call drains through the handle, so it must come first; destroying the handle
        // before it would leave nothing to drain.
        void eventsAvailable() override
        {
            RecordingHandler::eventsAvailable();

            if (handleToDestroy != nullptr)
                handleToDestroy->reset();
        }

        ParameterEventInterfaceUniquePtr* handleToDestroy = nullptr;
    };

    struct Case
    {
        const char* where;
        bool fromTheHandlersCall; // else from the patch's processing
    };

    const Case cases[] = {
        {"destroyed while the patch processes a block", false},
        {"destroyed from inside its handler's call, which does not wait for itself", true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);

        // Every block queues something for the interface, which the engine
        // drops only at the block after the handle went.
        patch->onProcess = [] (RecordingPatcher& self)
        { self.engine->sendNumMessage (1, 0, 1.0, 0.0); };

        DrainingHandler handler;
        handler.drainOnNotify = true;
        auto queued = engine.createParameterInterface (GetParam(), &handler);
        runBlock();
        ASSERT_EQ (handler.eventsAvailableCount, 1);

        if (c.fromTheHandlersCall)
        {
            handler.handleToDestroy = &queued;
        }
        else
        {
            // The handle goes before the message is sent, so a call for that message would come
            // after the destruction. In the following block the reset finds a null handle and does
            // nothing.
            patch->onProcess = [&queued] (RecordingPatcher& self)
            {
                queued.reset();
                self.engine->sendNumMessage (1, 0, 1.0, 0.0);
            };
        }

        runBlock();
        runBlock();
        // The function may hold a reference to queued, which ends with this round of the loop.
        patch->onProcess = nullptr;

        EXPECT_EQ (queued, nullptr);
        // Both cases count the first block. Destroying from the handler adds the second block,
        // whose call was under way when the handle went; destroying during processing adds none.
        EXPECT_EQ (handler.eventsAvailableCount, c.fromTheHandlersCall ? 2 : 1);
        EXPECT_EQ (handler.receivedOf<MessageEvent>().size(), c.fromTheHandlersCall ? 2u : 1u);
    }
}

INSTANTIATE_TEST_SUITE_P (BothQueuedTypes, QueuedTypeTest,
                          ::testing::Values (ParameterEventInterface::SingleProducerQueued, ParameterEventInterface::MultiProducerQueued));

//==============================================================================
TEST_F (ParameterInterfaceAsyncTest, ChangesArePublishedAtMostEveryFifteenMillisecondsWithTheirLatestValue)
{
    struct Case
    {
        Index blockFrames;
        std::vector<double> publicationTimes;
    };

    for (const auto& c : {Case{10, {0.0, 20.0, 40.0}}, Case{5, {0.0, 15.0, 30.0}}})
    {
        // A fresh engine per case starts again at 0 ms, so neither case inherits the other's last
        // publication.
        Engine local;
        changeParameterEveryBlock (*testsupport::installPatch (local, new RecordingPatcher()));

        TimedHandler handler (local);
        auto queued = local.createParameterInterface (ParameterEventInterface::MultiProducerQueued, &handler);

        // The last blocks start at 40 ms in both cases. With 5 ms blocks one more, at 45 ms, would
        // publish a fourth time.
        while (local.getCurrentTime() < 45.0)
            testsupport::runBlock (local, c.blockFrames);

        // With 10 ms blocks the first start at least 15 ms after 0 is 20; with 5 ms blocks it is
        // exactly 15, which already counts.
        EXPECT_EQ (handler.times, c.publicationTimes) << c.blockFrames << " ms blocks";
        EXPECT_EQ (handler.values, c.publicationTimes) << "each publication carries the latest change";
    }
}

TEST_F (ParameterInterfaceAsyncTest, FirstBlockAfterAPatchExchangePublishesAtOnce)
{
    changeParameterEveryBlock (*patch);
    TimedHandler handler (engine);
    auto queued = engine.createParameterInterface (ParameterEventInterface::MultiProducerQueued, &handler);

    runBlock();

    auto* next = new RecordingPatcher();
    // Set up before the hand-over, while the pointer still belongs to the test; the engine owns
    // the patch afterwards.
    changeParameterEveryBlock (*next);
    ASSERT_TRUE (engine.setPatcher (UniquePtr<PatcherInterface> (next)));

    runBlock();
    runBlock();
    runBlock();

    // Without the exchange the block at 10 ms would be too early. It publishes and restarts the
    // interval, so 20 ms is skipped and 30 ms is next.
    EXPECT_EQ (handler.times, (std::vector<double>{0.0, 10.0, 30.0}));
}

TEST_F (ParameterInterfaceAsyncTest, EventsAvailableIsCalledOncePerBlockThatQueuedSomething)
{
    // This handler does not drain when notified, so the events stay queued until drainEvents() and
    // only the notifications are counted.
    RecordingHandler handler;
    auto queued = engine.createParameterInterface (ParameterEventInterface::SingleProducerQueued, &handler);

    runBlock(); // the start-up events
    EXPECT_EQ (handler.eventsAvailableCount, 1);

    patch->onProcess = [] (RecordingPatcher& self)
    {
        // Three messages in one block lead to a single further notification, since the call is
        // made per block and not per event.
        for (MessageTag tag = 1; tag <= 3; ++tag)
            self.engine->sendNumMessage (tag, 0, 1.0, 0.0);
    };
    runBlock();
    EXPECT_EQ (handler.eventsAvailableCount, 2);

    patch->onProcess = nullptr;
    runBlock();
    EXPECT_EQ (handler.eventsAvailableCount, 2);

    // One drain hands over what both blocks left behind: the two start-up events and the three
    // messages.
    queued->drainEvents();
    EXPECT_EQ (handler.receivedOf<MessageEvent>().size(), 3u);
    EXPECT_EQ (handler.receivedOf<StartupEvent>().size(), 2u);
}

//==============================================================================
class EchoTest : public ParameterInterfaceAsyncTest, public ::testing::WithParamInterface<ParameterEventInterface::Type>
{
protected:
    void SetUp() override
    {
        ParameterInterfaceAsyncTest::SetUp();
        queued = engine.createParameterInterface (GetParam(), &handler);
        // Runs at 0 ms and publishes, which fixes the start of the interval that
        // runUntilPublished() counts on.
        runBlock(); // the start-up events
        queued->drainEvents();
        // Forgets the start-up events, so the tests see only what their own changes cause.
        handler.received.clear();
    }

    /** With 10 ms blocks after a publication at 0: the first block is inside the 15 ms, the second publishes. */
    void runUntilPublished()
    {
        runBlock();
        runBlock();
    }

    std::vector<ParameterEvent> drainedChanges()
    {
        // The handler does not drain by itself, so changes from several publications can pile up
        // before this call.
        queued->drainEvents();
        return handler.receivedOf<ParameterEvent>();
    }

    RecordingHandler handler;
    // Declared after the handler so that it is destroyed first: the handle refers to the handler
    // until it goes.
    ParameterEventInterfaceUniquePtr queued;
};

TEST_P (EchoTest, PatchsAnswerToAnOwnSetValueIsNotHandedBack)
{
    // The shadow holds 100 at once, and the patch answers with the same 100, so there is nothing
    // new to tell the handler.
    queued->setParameterValue (0, 150.0, 0.0);
    runUntilPublished();

    EXPECT_TRUE (drainedChanges().empty());
    EXPECT_EQ (queued->getParameterValue (0), 100.0);
}

TEST_P (EchoTest, OwnScheduledValueThatThePatchConstrainsComesBackOnce)
{
    // The event names this interface as its source. Since the shadow keeps 150 and the patch makes
    // it 100, the answer does differ and has to come back.
    queued->scheduleEvent (ParameterEvent{0, 0.0, 150.0, queued.get()});
    EXPECT_EQ (queued->getParameterValue (0), 150.0) << "scheduled values are kept as given";

    runUntilPublished();

    const auto changes = drainedChanges();
    ASSERT_EQ (changes.size(), 1u);
    EXPECT_EQ (changes[0].value, 100.0);
    EXPECT_EQ (queued->getParameterValue (0), 100.0);
}

TEST_P (EchoTest, OfTwoOwnAnswersForOneParameterInARowOnlyTheFirstIsHandedOut)
{
    queued->scheduleEvent (ParameterEvent{0, 0.0, 150.0, queued.get()});
    runUntilPublished();
    // The patch turned 150 into 100 and now turns -50 into 0. Nothing is drained in between, so
    // both answers are waiting when the one drain below hands out only the 100.
    queued->scheduleEvent (ParameterEvent{0, 0.0, -50.0, queued.get()});
    runUntilPublished();
    ASSERT_EQ (patch->values[0], 0.0);

    const auto changes = drainedChanges();
    ASSERT_EQ (changes.size(), 1u);
    EXPECT_EQ (changes[0].value, 100.0);
}

TEST_P (EchoTest, ChangeCausedByAnotherInterfaceAlwaysReachesTheHandler)
{
    auto other = engine.createParameterInterface (ParameterEventInterface::MultiProducerQueued, nullptr);

    other->setParameterValue (0, 0.0, 0.0); // equal to the shadow
    runUntilPublished();

    // The value equals the shadow, as in an echo, yet it is handed over: comparing values alone is
    // not enough, the source of the change matters too.
    const auto changes = drainedChanges();
    ASSERT_EQ (changes.size(), 1u);
    EXPECT_EQ (changes[0].value, 0.0);
    EXPECT_NE (changes[0].source, nullptr);
}

INSTANTIATE_TEST_SUITE_P (BothQueuedTypes, EchoTest,
                          ::testing::Values (ParameterEventInterface::SingleProducerQueued, ParameterEventInterface::MultiProducerQueued));

//==============================================================================
TEST_F (ParameterInterfaceAsyncTest, InterfacesServeBlocksInCreationOrderUntilTheirHandleGoes)
{
    struct OrderHandler : public RecordingHandler
    {
        OrderHandler (std::vector<char>& orderToUse, char nameToUse)
            : order (orderToUse)
            , name (nameToUse)
        {
        }

        // Does not call the base, so it neither counts nor drains; the shared vector records only
        // whose turn it was.
        void eventsAvailable() override { order.push_back (name); }

        std::vector<char>& order;
        char name;
    };

    std::vector<char> order;
    OrderHandler first (order, 'a'), second (order, 'b');
    auto a = engine.createParameterInterface (ParameterEventInterface::MultiProducerQueued, &first);
    auto b = engine.createParameterInterface (ParameterEventInterface::SingleProducerQueued, &second);
    // Creation gives the handler a pointer to its interface, which is how a handler can drain
    // without holding the handle.
    EXPECT_EQ (first.eventInterface, a.get());

    runBlock();
    EXPECT_EQ (order, (std::vector<char>{'a', 'b'}));

    a.reset();
    // The bang gives the remaining interface something to report, as a block that queues nothing
    // makes no call.
    patch->onProcess = [] (RecordingPatcher& self)
    { self.engine->sendBangMessage (1, 0, 0.0); };
    runBlock();
    EXPECT_EQ (order, (std::vector<char>{'a', 'b', 'b'}));
}

TEST_F (ParameterInterfaceAsyncTest, DestroyingAHandleAfterItsEngineIsGoneLeavesTheEngineAlone)
{
    // The test owns the raw memory, so it can still be overwritten legally once the engine in it
    // has been destroyed.
    alignas (Engine) unsigned char storage[sizeof (Engine)];
    auto* doomed = new (storage) Engine();
    auto queued = doomed->createParameterInterface (ParameterEventInterface::MultiProducerQueued, nullptr);

    // Placement new has no matching delete here, so the destructor is called by hand and the
    // storage stays in place.
    doomed->~Engine();

    // Whatever the engine held is garbage now: a handle that reached for its
    // mutex or its queue would fail on it.
    std::memset (storage, 0xdd, sizeof (storage));
    // The handle outlives its engine, so it has to learn of the engine's end by something that is
    // not stored inside it.
    queued.reset();
    SUCCEED();
}

//==============================================================================
namespace
{
/** What takeDue() hands over: index, value. */
std::vector<std::pair<Index, ParameterValue>> takeDue (ShadowValueArray<AtomicShadowValue>& values)
{
    // Collected in the order of the calls, so the comparisons check the order of the indices as
    // well as their values.
    std::vector<std::pair<Index, ParameterValue>> taken;
    values.takeDue ([&taken] (Index index, ParameterValue value)
                    { taken.emplace_back (index, value); });
    return taken;
}

ParameterValue load (const ShadowValueArray<AtomicShadowValue>& values, Index index)
{
    // Starts at -1, which no test stores, so a load that wrote nothing would show.
    ParameterValue value = -1.0;
    values.load (index, value);
    return value;
}

using Taken = std::vector<std::pair<Index, ParameterValue>>;
} // namespace

TEST (ShadowValueArrayTest, ADueValueIsHandedOverOnceTheLatestInPlaceOfEarlierOnes)
{
    ShadowValueArray<AtomicShadowValue> values;
    values.resize (3);

    values.storeDue (1, 4.0);
    values.storeDue (1, 5.0);
    // Index 2 gets the same number as index 1, which shows that values are merged per index and
    // not by being equal.
    values.storeDue (2, 5.0);
    EXPECT_EQ (load (values, 1), 5.0);

    EXPECT_EQ (takeDue (values), (Taken{{1, 5.0}, {2, 5.0}}));
    EXPECT_EQ (takeDue (values), Taken{});

    // Being due is a mark of its own and not a comparison of values: storing the 5 that was
    // already taken makes it due again.
    values.storeDue (2, 5.0);
    EXPECT_EQ (takeDue (values), (Taken{{2, 5.0}})) << "the same value again";
    EXPECT_FALSE (values.storeDue (3, 1.0)) << "no such index";
}

TEST (ShadowValueArrayTest, ADueValueAndAQueuedChangeOfOneIndexKeepTheOrderMade)
{
    ShadowValueArray<AtomicShadowValue> values;
    values.resize (2);
    ParameterValue waiting = 0.0;

    // Due, then queued: the queue takes the due value over, ahead of the change.
    values.storeDue (0, 1.0);
    // The count for index 0 is now two: the due value handed to the queue through waiting, and the
    // queued change itself.
    ASSERT_TRUE (values.countQueued (0, waiting));
    EXPECT_EQ (waiting, 1.0);
    EXPECT_EQ (takeDue (values), Taken{});

    // Queued, then due: the due value waits until the queue has given up both
    // changes counted for it (the due value it took over and the change).
    values.storeDue (0, 2.0);
    values.storeDue (1, 3.0);
    EXPECT_EQ (takeDue (values), (Taken{{1, 3.0}})) << "another index does not wait";
    // Brings the count from two to one, so the 2.0 still waits; taken now, it would overtake a
    // change made before it.
    values.uncountQueued (0);
    EXPECT_EQ (takeDue (values), Taken{});
    values.uncountQueued (0);
    EXPECT_EQ (takeDue (values), (Taken{{0, 2.0}}));

    // More given up than counted (across a patch exchange): no count below zero.
    values.uncountQueued (0);
    // The result is false because no due value was waiting, yet the change is counted. One uncount
    // then frees the 4.0, as it would after a count that started at zero.
    EXPECT_FALSE (values.countQueued (0, waiting));
    values.storeDue (0, 4.0);
    values.uncountQueued (0);
    EXPECT_EQ (takeDue (values), (Taken{{0, 4.0}}));
}

TEST (ShadowValueArrayTest, AReportReplacesNoValueSetSinceTheBlockBeganNorADueValueThatWaits)
{
    ShadowValueArray<AtomicShadowValue> values;
    values.resize (1);

    // beginBlock marks the point from which stores count as newer than the block's reports.
    values.beginBlock();
    EXPECT_TRUE (values.storeReported (0, 7.0));
    EXPECT_EQ (load (values, 0), 7.0);
    EXPECT_TRUE (values.storeReported (0, 6.0)) << "reports follow each other";
    EXPECT_EQ (load (values, 0), 6.0);

    // A value set from outside may not have reached the patch yet, so the report of 9 could be
    // older and must not hide the 8.
    values.store (0, 8.0);
    EXPECT_FALSE (values.storeReported (0, 9.0)) << "set since the block began";
    EXPECT_EQ (load (values, 0), 8.0);

    values.beginBlock();
    EXPECT_TRUE (values.storeReported (0, 9.0));
    EXPECT_EQ (load (values, 0), 9.0);

    values.storeDue (0, 4.0);
    // A new block does not lift the protection of a due value; only handing it over does.
    values.beginBlock();
    EXPECT_FALSE (values.storeReported (0, 9.0)) << "a due value waits";
    EXPECT_EQ (load (values, 0), 4.0);

    takeDue (values);
    // Needs no further beginBlock: taking the due value is enough to let reports through within
    // the same block.
    EXPECT_TRUE (values.storeReported (0, 3.0)) << "handed over";
    EXPECT_EQ (load (values, 0), 3.0);
}

TEST (ShadowValueArrayTest, AnArrayOfAnotherLengthKeepsWhatItsIndicesHeld)
{
    ShadowValueArray<AtomicShadowValue> values;
    values.resize (3);
    ParameterValue waiting = 0.0;

    values.store (0, 1.0);
    // Counted before the due value is stored, so index 1 enters the resize with both a count of
    // one and a value that waits behind it.
    values.countQueued (1, waiting);
    values.storeDue (1, 2.0);
    values.storeDue (2, 3.0);

    // Drops index 2 together with its due value. Losing the count of index 1 here would let its
    // 2.0 out too early.
    values.resize (2);
    EXPECT_EQ (load (values, 0), 1.0);
    EXPECT_EQ (load (values, 1), 2.0);
    EXPECT_EQ (takeDue (values), Taken{}) << "still behind its queued change";
    values.uncountQueued (1);
    EXPECT_EQ (takeDue (values), (Taken{{1, 2.0}}));

    values.resize (4);
    EXPECT_EQ (load (values, 3), 0.0);
    // Growing again does not bring back the 3.0 that was due at index 2, and the new indices start
    // with nothing due.
    EXPECT_EQ (takeDue (values), Taken{});
}

TEST_F (ParameterInterfaceAsyncTest, UnknownInterfaceTypeIsRefused)
{
    // The cast makes a value that matches no interface type; creation throws instead of falling
    // back to one of them.
    EXPECT_THROW (engine.createParameterInterface (static_cast<ParameterEventInterface::Type> (4), nullptr), std::invalid_argument);
}
