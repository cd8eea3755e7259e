/*
 * Checks how parameter interfaces pass events between a caller, the engine and a patch. A
 * synchronous interface leaves a parameter change to the next processed block, while a trigger
 * interface runs the engine's event pass inside the call, unless a delivery is already under way.
 * The fixture supplies a started engine, a recording patch at one end and a recording handler at
 * the other, so each test sets something, runs a block where one is needed, and reads what either
 * end recorded.
 */
#include "runtime/ParameterInterfaceSync.h"
#include "runtime/EngineCore.h"
#include "runtime/PatcherState.h"

#include "tests/support/RecordingHandler.h"
#include "tests/support/RecordingPatcher.h"
#include "tests/support/StartedEngineTest.h"

#include <gtest/gtest.h>

using namespace PRT;
using testsupport::RecordingHandler;
using testsupport::RecordingPatcher;

namespace
{

using ParameterInterfaceSyncTest = testsupport::StartedEngineTest;

} // namespace

TEST_F (ParameterInterfaceSyncTest, EarlyParameterChangeIsScheduledAtTheEngineTimeUnconstrained)
{
    auto& sync = parameterInterface;
    // The requested time 10 lies before the engine's time, so the delivery is stamped 64. The
    // value travels as 150 and becomes 100 when the patch stores it.
    sync->setParameterValue (1, 150.0, 10.0);
    runBlock (64);

    const auto params = patch->deliveries ("param");
    ASSERT_EQ (params.size(), 1u);
    EXPECT_EQ (params[0].time, 64.0);
    EXPECT_EQ (params[0].value, 150.0) << "the interface hands the value on as given";
    EXPECT_EQ (patch->values[1], 100.0) << "the patch constrains it";
    EXPECT_EQ (sync->getParameterValue (1), 100.0) << "read back from the patch";
}

TEST_F (ParameterInterfaceSyncTest, PresetGetCallsItsCallbackBeforeScheduleReturns)
{
    auto sync = core.createParameterInterface (ParameterEventInterface::Synchronous, nullptr);
    bool called = false;
    // No block is run in this test, so the flag can turn true solely within this call.
    sync->scheduleEvent (PresetEvent (0.0, PresetEvent::get, {}, [&called] (std::shared_ptr<const PatcherState> s)
                                      { called = s != nullptr; }));
    EXPECT_TRUE (called);
}

TEST_F (ParameterInterfaceSyncTest, TriggerAppliesAnEventBeforeScheduleReturns)
{
    auto trigger = core.createParameterInterface (ParameterEventInterface::Trigger, nullptr);
    // Without a runBlock, the value checked next must have been applied by this call itself.
    trigger->setParameterValue (0, 42.0, core.getCurrentTime());
    EXPECT_EQ (patch->values[0], 42.0);
    ASSERT_EQ (patch->log.size(), 1u);
    EXPECT_EQ (patch->log[0].kind, "param");
}

TEST_F (ParameterInterfaceSyncTest, TriggerInsideADeliveryOnlySchedules)
{
    auto trigger = core.createParameterInterface (ParameterEventInterface::Trigger, nullptr);
    patch->onDelivery = [&trigger] (RecordingPatcher& p, const testsupport::Delivery& d)
    {
        // A parameter change is recorded as kind "param", so this check keeps the change made here
        // from setting off another one.
        if (d.kind == "parambang")
        {
            trigger->setParameterValue (0, 7.0, 0.0);
            EXPECT_NE (p.values[0], 7.0) << "not yet applied";
        }
    };
    // One block is run for this bang, so the change made during its delivery has to be picked up
    // before that same pass ends.
    core.scheduleEvent (ParameterBangEvent{0, 64.0});
    runBlock (64);
    EXPECT_EQ (patch->values[0], 7.0) << "applied later in the same pass";
}

TEST_F (ParameterInterfaceSyncTest, TriggerHandsTheScheduleCallbackToTheEngine)
{
    auto trigger = core.createParameterInterface (ParameterEventInterface::Trigger, nullptr);
    std::vector<double> told;
    trigger->setScheduleCallback ([&told] (MillisecondTime t)
                                  { told.push_back (t); });
    core.scheduleClockEvent (patch, 1, 99.0);
    EXPECT_EQ (told, (std::vector<double>{99.0}));

    auto sync = core.createParameterInterface (ParameterEventInterface::Synchronous, nullptr);
    // Had this callback replaced the trigger's, the second clock event would append -1 and not
    // 100.
    sync->setScheduleCallback ([&told] (MillisecondTime)
                               { told.push_back (-1.0); }); // ignored
    core.scheduleClockEvent (patch, 1, 100.0);
    EXPECT_EQ (told, (std::vector<double>{99.0, 100.0}));
}

TEST_F (ParameterInterfaceSyncTest, WithoutAHandlerChangesStillReachThePatchAndWhatGoesOutReachesOnlyHandlers)
{
    // Null stands for no handler: this interface can send changes in and read values back, but has
    // nowhere to deliver outgoing events.
    auto withoutHandler = core.createParameterInterface (ParameterEventInterface::Synchronous, nullptr);
    patch->onProcess = [this] (RecordingPatcher&)
    { core.sendNumMessage (1, 2, 3.0, 0.0); };

    withoutHandler->setParameterValue (0, 5.0, 0.0);
    runBlock (64);

    EXPECT_EQ (patch->values[0], 5.0);
    EXPECT_EQ (withoutHandler->getParameterValue (0), 5.0) << "read back from the patch";

    // The change and the message went out, to the fixture's interface, which has a handler.
    const auto changes = handler.receivedOf<ParameterEvent>();
    ASSERT_EQ (changes.size(), 1u);
    EXPECT_EQ (changes[0].index, 0u);
    EXPECT_EQ (changes[0].value, 5.0);

    const auto messages = handler.receivedOf<MessageEvent>();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].tag, 1u);
    EXPECT_EQ (messages[0].numValue, 3.0);
}

TEST_F (ParameterInterfaceSyncTest, DestroyedInterfaceLeavesTheBlockLoopAtOnce)
{
    // The handlers are declared before the interfaces that point to them, so they are destroyed
    // after them.
    RecordingHandler kept, dropped;
    auto keptInterface = core.createParameterInterface (ParameterEventInterface::Synchronous, &kept);
    auto droppedInterface = core.createParameterInterface (ParameterEventInterface::Trigger, &dropped);

    // The interface goes away before the block, so the message sent during processing must reach
    // the kept handler alone.
    droppedInterface.reset();
    patch->onProcess = [] (RecordingPatcher& self)
    { self.engine->sendBangMessage (1, 0, 0.0); };
    runBlock (64);

    EXPECT_EQ (kept.receivedOf<MessageEvent>().size(), 1u);
    EXPECT_TRUE (dropped.received.empty());
}
