/*
 * Checks the functions the host offers to external modules, reached the way a module reaches them:
 * by name through hostFunctionGetter, then cast and called with the loader as an opaque pointer.
 * The fixture links a loader of a test module to a started engine, so a call travels from the host
 * function through the loader to the engine and comes back as a clock in the module's object, or
 * ends in the recording handler or patch. Times rest on the engine's clock, which stands at 64.0
 * when a test body starts and moves on by 64.0 with each runBlock.
 */
#include "runtime/HostFunctions.h"

#include "runtime/EngineCore.h"
#include "runtime/ExternalLoader.h"

#include "tests/runtime/modules/TestModuleBundles.h"
#include "tests/runtime/modules/TestModuleInstance.h"
#include "tests/support/RecordingHandler.h"
#include "tests/support/RecordingPatcher.h"
#include "tests/support/StartedEngineTest.h"

#include <gtest/gtest.h>

using namespace PRT;
using testsupport::RecordingHandler;
using testsupport::RecordingPatcher;

namespace
{

/** A host function found by name, cast to its type as a module would do. */
template <auto Function>
auto lookup (const char* name)
{
    return reinterpret_cast<decltype (Function)> (hostFunctionGetter (name));
}

// Returns only what the action prints, since capturing starts just before it and ends just after.
// Captures cannot be nested, so the action must not start one of its own.
std::string captureStdout (const std::function<void()>& action)
{
    ::testing::internal::CaptureStdout();
    action();
    return ::testing::internal::GetCapturedStdout();
}

/** A loader of the test module, linked to a real engine that runs a recording patch. */
class HostFunctionsTest : public testsupport::StartedEngineTest
{
protected:
    void SetUp() override
    {
        // Has to come first: the engine, handler and patch used below are set up by the base
        // fixture.
        StartedEngineTest::SetUp();

        loader.reset (ExternalLoaderFactory (nullptr, "extmod_v1", testmodule::builtModuleDirectory().c_str()));
        // A fatal failure here keeps the test body from running, so tests may use the loader and
        // its instance without checking them.
        ASSERT_TRUE (loader->getModule().loaded);
        loader->engine = &core;
        // Borrowed from loader and valid only as long as it lives. It stands for the opaque
        // pointer that a module hands back with each host call.
        external = loader.get();
        // Drops whatever was recorded during set-up, so that counts in the tests start from zero.
        handler.received.clear();
        patch->log.clear();
    }

    const testmodule::Instance& object() const { return *static_cast<const testmodule::Instance*> (loader->getInstance()); }

    HolderPtr<ExternalLoader> loader;
    void* external = nullptr;
};

} // namespace

// Names are matched exactly and by their public spelling: consolelog is found as "log" but not as
// "consolelog" or "Log". "createExternal" is a module entry, not a host function, so it gives null
// like any unknown name, and so does a null name.
TEST (HostFunctionGetterTest, AnswersEachHostFunctionByNameAndNullOtherwise)
{
    EXPECT_EQ (lookup<&getInterfaceVersion> ("getInterfaceVersion"), &getInterfaceVersion);
    EXPECT_EQ (lookup<&scheduleClockEvent> ("scheduleClockEvent"), &scheduleClockEvent);
    EXPECT_EQ (lookup<&scheduleClockEventWithValue> ("scheduleClockEventWithValue"), &scheduleClockEventWithValue);
    EXPECT_EQ (lookup<&flushClockEvents> ("flushClockEvents"), &flushClockEvents);
    EXPECT_EQ (lookup<&flushClockEventsWithValue> ("flushClockEventsWithValue"), &flushClockEventsWithValue);
    EXPECT_EQ (lookup<&sendMidiEvent> ("sendMidiEvent"), &sendMidiEvent);
    EXPECT_EQ (lookup<&sendMidiEventList> ("sendMidiEventList"), &sendMidiEventList);
    EXPECT_EQ (lookup<&getCurrentTime> ("getCurrentTime"), &getCurrentTime);
    EXPECT_EQ (lookup<&sendOutlet> ("sendOutlet"), &sendOutlet);
    EXPECT_EQ (lookup<&consolelog> ("log"), &consolelog);

    for (const char* name : {"nothing", "", "consolelog", "Log", "createExternal"})
        EXPECT_EQ (hostFunctionGetter (name), nullptr) << name;

    EXPECT_EQ (hostFunctionGetter (nullptr), nullptr);
}

TEST (HostFunctionGetterTest, VersionIsOneZero)
{
    // Both start values differ from the expected 1 and 0, so the checks fail if either number is
    // not written.
    int major = 0, minor = 9;
    EXPECT_EQ (lookup<&getInterfaceVersion> ("getInterfaceVersion") (&major, &minor), 0);
    EXPECT_EQ (major, 1);
    EXPECT_EQ (minor, 0);
}

TEST (HostFunctionGetterTest, LogWritesThroughTheConsoleAndANullTextWritesNothing)
{
    const auto log = lookup<&consolelog> ("log");

    // The output is the level in brackets, a tab, the text and two line ends. For a null text even
    // the level is left out.
    EXPECT_EQ (captureStdout ([&]
                              { log (LogLevel::warning, "x"); }),
               "[WARNING]\tx\n\n");
    EXPECT_EQ (captureStdout ([&]
                              { log (LogLevel::error, nullptr); }),
               "");
}

TEST_F (HostFunctionsTest, ClocksTheModuleSchedulesAreDeliveredToItsLoader)
{
    // Time 70.0 lies in the block from 64.0 to 128.0, so one runBlock delivers it; 150.0 below
    // lies in the next one, from 128.0 to 192.0. The module sees the scheduled time, not the start
    // of the block.
    lookup<&scheduleClockEvent> ("scheduleClockEvent") (external, 7, 70.0);
    runBlock();
    EXPECT_EQ (object().clockId, 7);
    EXPECT_EQ (object().clockTime, 70.0);
    EXPECT_FALSE (object().clockHasValue);

    lookup<&scheduleClockEventWithValue> ("scheduleClockEventWithValue") (external, 8, 150.0, 0.25);
    runBlock();
    EXPECT_EQ (object().clockId, 8);
    EXPECT_EQ (object().clockTime, 150.0);
    EXPECT_TRUE (object().clockHasValue);
    EXPECT_EQ (object().clockValue, 0.25);

    EXPECT_TRUE (patch->deliveries ("clock").empty()) << "the clocks went to the loader, not to the patch";
}

TEST_F (HostFunctionsTest, FlushingReachesTheLoadersPendingClocks)
{
    const auto schedule = lookup<&scheduleClockEventWithValue> ("scheduleClockEventWithValue");

    schedule (external, 9, 100.0, 0.5);
    // No block has run yet, so the clock can only have arrived through the flush itself.
    lookup<&flushClockEvents> ("flushClockEvents") (external, 9, true);
    EXPECT_EQ (object().clockId, 9) << "a flush with execute delivers at once";

    schedule (external, 10, 100.0, 0.5);
    lookup<&flushClockEvents> ("flushClockEvents") (external, 10, false);

    schedule (external, 11, 100.0, 0.5);
    schedule (external, 11, 110.0, 0.75);
    // Flushes by id and value: of the two pending clocks with id 11 only the one with 0.5 is
    // delivered now. The one with 0.75 stays queued for 110.0 and arrives when the blocks run
    // below.
    lookup<&flushClockEventsWithValue> ("flushClockEventsWithValue") (external, 11, 0.5, true);
    EXPECT_EQ (object().clockId, 11);
    EXPECT_EQ (object().clockValue, 0.5);

    runBlock();
    runBlock();
    EXPECT_EQ (object().clockId, 11) << "clock 10 was dropped by its flush";
    EXPECT_EQ (object().clockValue, 0.75);
    EXPECT_EQ (object().clockTime, 110.0);
}

TEST_F (HostFunctionsTest, MidiOutTimeAndOutletsReachTheEngine)
{
    // MIDI goes out during the call, without waiting for a block. The requested time 0.0 has
    // already passed, and the event is stamped 64.0, the engine's current time.
    lookup<&sendMidiEvent> ("sendMidiEvent") (external, 0, 0x90, 60, 100, 0.0);
    // The length follows the list, so a two-byte message stays at 2 and is not padded to three
    // bytes.
    lookup<&sendMidiEventList> ("sendMidiEventList") (external, 1, list{0xC0, 5}, 0.0);

    const auto midi = handler.receivedOf<MidiEvent>();
    ASSERT_EQ (midi.size(), 2u);
    EXPECT_EQ (midi[0].length, 3u);
    EXPECT_EQ (midi[0].data[1], 60);
    EXPECT_EQ (midi[0].time, 64.0);
    EXPECT_EQ (midi[1].port, 1);
    EXPECT_EQ (midi[1].length, 2u);
    EXPECT_EQ (midi[1].data[1], 5);

    EXPECT_EQ (lookup<&getCurrentTime> ("getCurrentTime") (external), 64.0);
    runBlock();
    EXPECT_EQ (lookup<&getCurrentTime> ("getCurrentTime") (external), 128.0);

    // Any address will do as the second argument: the outlet is recorded by its id 2 and value
    // 0.5, whatever this pointer refers to.
    int unrelated = 0;
    lookup<&sendOutlet> ("sendOutlet") (external, &unrelated, 2, 0.5, 0);
    const auto outlets = patch->deliveries ("outletnow");
    ASSERT_EQ (outlets.size(), 1u);
    EXPECT_EQ (outlets[0].id, 2);
    EXPECT_EQ (outlets[0].value, 0.5);
}

TEST_F (HostFunctionsTest, WithoutAnExternalOrAnEngineNothingHappensAndTheAnswerIsZero)
{
    // The same loader unlinked from its engine, and no loader at all.
    auto unlinked = HolderPtr<ExternalLoader> (ExternalLoaderFactory (nullptr, "extmod_v1", ""));
    ASSERT_EQ (unlinked->getEngine(), nullptr);

    // Host functions must accept both a null external and a loader whose engine is null, as a
    // module may call before it is linked.
    for (void* target : {static_cast<void*> (nullptr), static_cast<void*> (unlinked.get())})
    {
        scheduleClockEvent (target, 1, 70.0);
        scheduleClockEventWithValue (target, 2, 70.0, 1.0);
        flushClockEvents (target, 1, true);
        flushClockEventsWithValue (target, 2, 1.0, true);
        sendMidiEvent (target, 0, 0x90, 60, 100, 0.0);
        sendMidiEventList (target, 0, list{0x90, 60, 100}, 0.0);
        sendOutlet (target, nullptr, 0, 1.0, 0);
        EXPECT_EQ (getCurrentTime (target), 0.0);
    }

    runBlock();
    EXPECT_TRUE (handler.received.empty());
    EXPECT_TRUE (patch->deliveries ("outletnow").empty());
    EXPECT_TRUE (patch->deliveries ("clock").empty());
    // -1 is what the object holds before any clock reaches it, so the fixture's own loader
    // received nothing either.
    EXPECT_EQ (object().clockId, -1);
}
