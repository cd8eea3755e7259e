/*
 * Drives an EngineCore block by block with a patch that records what it is given, and checks which
 * events arrive, in what order and at what time. A test schedules events, runs a block, then reads
 * the patch's log, which grows across blocks until the test clears it. The onDelivery, onProcess
 * and onInitialize hooks let a test call back into the engine in the middle of a pass, where the
 * harder ordering rules apply. At 1000 Hz a block of 64 frames that starts at 0 covers the times 0
 * to 64 ms, end included, so stamps can be compared with frame counts directly.
 */
#include "runtime/EngineCore.h"
#include "runtime/PatcherState.h"

#include "tests/support/EngineBlocks.h"
#include "tests/support/RecordingHandler.h"
#include "tests/support/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace PRT;
using testsupport::RecordingHandler;
using testsupport::RecordingPatcher;

namespace
{

/** An engine core at 1000 Hz, so that one frame is one millisecond. */
class EngineCoreTest : public ::testing::Test
{
protected:
    void SetUp() override { install (new RecordingPatcher()); }

    // Replaces both the engine's patch and the `patch` pointer, so a test that installs a second
    // patch reads the new one's log from then on.
    void install (RecordingPatcher* newPatch) { patch = testsupport::installPatch (core, newPatch); }

    // The inputs are constant, 0.25 in the first channel, so a test can recognise passed-through
    // audio in lastOutput. Each call replaces the output of the block before.
    void runBlock (Index frames, Index numOutputs = 2) { lastOutput = testsupport::runBlock (core, frames, 0.25, 0.75, numOutputs); }

    // Gives the times in delivery order as the patch saw them. For a late event that is the time
    // it was moved to, not the stamp it was scheduled with.
    std::vector<double> times (const std::string& kind) const
    {
        std::vector<double> result;
        for (const auto& d : patch->deliveries (kind))
            result.push_back (d.time);
        return result;
    }

    EngineCore core;
    RecordingPatcher* patch = nullptr;
    std::vector<std::vector<double>> lastOutput;
};

} // namespace

TEST_F (EngineCoreTest, TimeAdvancesByTheBlockLengthInMilliseconds)
{
    EXPECT_EQ (core.getCurrentTime(), 0.0);
    runBlock (64);
    EXPECT_EQ (core.getCurrentTime(), 64.0);

    // At 48000 Hz, 480 frames last 10 ms, so the clock goes from 64 to 74. A change of rate must
    // not rescale the time already passed.
    core.prepareToProcess (48000.0, 480, false);
    runBlock (480);
    EXPECT_DOUBLE_EQ (core.getCurrentTime(), 74.0);
}

TEST_F (EngineCoreTest, DeliversDueEventsInTimeOrderBeforeProcessingAndKeepsLaterOnes)
{
    // Scheduled out of order on purpose: the bang at 2 ms has to overtake the parameter at 5 ms
    // that was queued before it.
    core.scheduleEvent (ParameterEvent{0, 5.0, 50.0});
    core.scheduleEvent (ParameterBangEvent{1, 2.0});
    core.scheduleEvent (ParameterEvent{1, 5.0, 60.0});  // same time: after the first
    core.scheduleEvent (ParameterEvent{0, 70.0, 10.0}); // after this block

    runBlock (64);
    EXPECT_EQ (patch->kinds(), (std::vector<std::string>{"parambang", "param", "param", "process"}));
    // The two parameters share the stamp 5.0, so only their values show that the order of
    // scheduling was kept.
    EXPECT_EQ (patch->deliveries ("param")[0].value, 50.0);
    EXPECT_EQ (patch->deliveries ("param")[1].value, 60.0);

    // The second block covers 64 to 128 ms, which makes the event held back at 70 ms due, at its
    // own time.
    patch->log.clear();
    runBlock (64);
    EXPECT_EQ (patch->kinds(), (std::vector<std::string>{"param", "process"}));
    EXPECT_EQ (times ("param"), (std::vector<double>{70.0}));
}

TEST_F (EngineCoreTest, EventStampedBeforeTheBlockStartIsDeliveredAtItsStartAheadOfLaterOnes)
{
    runBlock (64); // now at 64 ms
    patch->log.clear();

    core.scheduleEvent (ParameterEvent{0, 80.0, 1.0});
    // This stamp lies 54 ms before the block starts. It is raised to 64, which puts it ahead of
    // the event at 80 although it was scheduled second.
    core.scheduleEvent (ParameterEvent{1, 10.0, 2.0});
    runBlock (64);

    EXPECT_EQ (times ("param"), (std::vector<double>{64.0, 80.0}));
    EXPECT_EQ (patch->deliveries ("param")[0].value, 2.0);
}

// The end of a pass is inclusive, also for events that are added while the pass is running.
TEST_F (EngineCoreTest, EventScheduledDuringAPassForItsEndTimeJoinsThatPass)
{
    patch->onDelivery = [this] (RecordingPatcher&, const testsupport::Delivery& d)
    {
        if (d.kind == "parambang")
        {
            core.scheduleEvent (ParameterEvent{0, 64.0, 1.0}); // exactly the end: this pass
            core.scheduleEvent (ParameterEvent{0, 64.5, 2.0}); // later: next block
        }
    };

    core.scheduleEvent (ParameterBangEvent{0, 3.0});
    runBlock (64);
    EXPECT_EQ (times ("param"), (std::vector<double>{64.0}));

    // The log is not cleared here, so the 64.0 from the first block is still in it. A second 64.0
    // would mean that the event had been delivered in both blocks.
    runBlock (64);
    EXPECT_EQ (times ("param"), (std::vector<double>{64.0, 64.5}));
}

// Late events go directly behind the current one, ahead of others with the same time, and keep the
// order in which they were scheduled.
TEST_F (EngineCoreTest, EventScheduledForBeforeTheCurrentOneIsDeliveredOnceRightAfterIt)
{
    int bangs = 0;
    patch->onDelivery = [this, &bangs] (RecordingPatcher&, const testsupport::Delivery& d)
    {
        // Only the first bang schedules anything. The counter still goes up for the second one, so
        // a repeated delivery would show as a count of 3.
        if (d.kind == "parambang" && bangs++ == 0)
        {
            core.scheduleEvent (ParameterEvent{0, 1.0, 11.0});
            core.scheduleEvent (ParameterEvent{1, 2.0, 22.0});
        }
    };

    core.scheduleEvent (ParameterBangEvent{0, 3.0});
    core.scheduleEvent (ParameterBangEvent{1, 3.0});
    core.scheduleEvent (ParameterEvent{0, 4.0, 44.0});
    runBlock (64);

    EXPECT_EQ (bangs, 2) << "the event being delivered is not met twice";
    // The bang at 3 ms schedules for 1 and 2 ms. Both are delivered at 3, before the second bang
    // that was already waiting at 3, and the parameter at 4 comes last.
    EXPECT_EQ (patch->kinds(), (std::vector<std::string>{"parambang", "param", "param", "parambang", "param", "process"}));

    const auto params = patch->deliveries ("param");
    ASSERT_EQ (params.size(), 3u);
    EXPECT_EQ (params[0].value, 11.0);
    EXPECT_EQ (params[1].value, 22.0);
    EXPECT_EQ (params[0].time, 3.0) << "delivered at the current event's time";
    EXPECT_EQ (params[2].value, 44.0);
}

// NaN compares false with every number, so an ordering built on plain comparisons could misplace
// such an event or what follows it. The engine has to treat it as due at the start of the pass.
TEST_F (EngineCoreTest, EventStampedWithATimeThatIsNotANumberIsDeliveredOnceAtTheStartOfThePass)
{
    // What its delivery schedules, earlier than an event still to come, keeps time order.
    int undatedBangs = 0;
    patch->onDelivery = [this, &undatedBangs] (RecordingPatcher&, const testsupport::Delivery& d)
    {
        if (d.kind == "parambang" && d.id == 1 && undatedBangs++ == 0)
            core.scheduleEvent (ParameterEvent{0, 1.0, 11.0});
    };

    core.scheduleEvent (ParameterBangEvent{0, 5.0});
    // Scheduled second but delivered first, at the start of the pass. The parameter it schedules
    // for 1 ms then has to come before the bang at 5 ms.
    core.scheduleEvent (ParameterBangEvent{1, std::nan ("")});
    runBlock (64);

    EXPECT_EQ (undatedBangs, 1) << "the event being delivered is not met twice";
    EXPECT_EQ (patch->kinds(), (std::vector<std::string>{"parambang", "param", "parambang", "process"}));
    // The parameter keeps its own stamp of 1.0, because the pass is still at its start and 1.0 is
    // not late.
    EXPECT_EQ (times ("param"), (std::vector<double>{1.0}));
    EXPECT_EQ (times ("parambang")[1], 5.0);
}

namespace
{

/** What a patch does while the clock at 10 ms is being delivered, in the late-event mix below. */
struct MixStep
{
    enum Kind
    {
        late,        // schedules clock `id` for 2 ms, before the current event
        flush,       // flushes clock `id` without running it
        flushAndRun, // flushes clock `id`, running it at once
        lateBangs,   // schedules 300 parameter bangs for 1 ms, growing the pass's list past its reserve
        laterBangs   // schedules 300 parameter bangs for 30 ms, later in the same pass
    };

    Kind kind;
    // Stays 0 and is not read for the two steps that schedule bangs.
    ClockId id = 0;
};

/** The deliveries as "id@time" for clocks and "b@time" for parameter bangs, runs written once as "token*count". */
std::string describeDeliveries (const RecordingPatcher& patch)
{
    std::vector<std::pair<std::string, int>> runs;

    for (const auto& d : patch.log)
    {
        // Default stream formatting drops trailing zeros, so a clock 1 delivered at 10.0 becomes
        // "1@10", the form used in the expected strings.
        std::ostringstream token;

        if (d.kind == "clock")
            token << d.id << '@' << d.time;
        else if (d.kind == "parambang")
            token << "b@" << d.time;
        else if (d.kind == "process")
            continue;
        else
            token << d.kind;

        // Only neighbours are merged. If another delivery lands inside a run of 300 bangs, the run
        // splits in two and the comparison fails.
        if (!runs.empty() && runs.back().first == token.str())
            ++runs.back().second;
        else
            runs.emplace_back (token.str(), 1);
    }

    std::string result;

    for (const auto& [token, count] : runs)
        result += (result.empty() ? "" : " ") + token + (count > 1 ? "*" + std::to_string (count) : "");

    return result;
}

} // namespace

// Each case runs its steps while clock 1 is being delivered at 10 ms. Events scheduled for 2 ms
// are then late and have to follow clock 1 at once, in order, even when flushes take entries out
// or the list grows between two of them.
TEST_F (EngineCoreTest, LateEventsMixedWithFlushesAndGrowthAreDeliveredOnceRightAfterTheCurrentOneInOrder)
{
    using S = MixStep;

    struct Case
    {
        const char* name;
        std::vector<MixStep> steps;
        bool withSameTimeNeighbour;    // clock 8 at 10 ms, queued right after the current clock
        std::string expected;          // without a later event in the pass
        std::string expectedWithLater; // with clock 9 at 20 ms in the pass
    };

    // Take "late, late, flush the second, late": clocks 2 and 3 queue behind clock 1, clock 3 is
    // taken out, and clock 4 has to land behind clock 2, which gives "1@10 2@10 4@10". A
    // remembered insert position that ignored the flush would be one too far. In the bang cases,
    // 300 late ones move to 10 ms as "b@10*300", while 300 for 30 ms keep their time and follow
    // clock 9 at 20.
    const Case cases[] = {
        {"late, flush it, late", {{S::late, 2}, {S::flush, 2}, {S::late, 3}}, false, "1@10 3@10", "1@10 3@10 9@20"},
        {"late, flush it, late, before a neighbour of the same time", {{S::late, 2}, {S::flush, 2}, {S::late, 3}}, true, "1@10 3@10 8@10", "1@10 3@10 8@10 9@20"},
        {"late, late, flush the first", {{S::late, 2}, {S::late, 3}, {S::flush, 2}}, false, "1@10 3@10", "1@10 3@10 9@20"},
        {"late, late, flush the second, late", {{S::late, 2}, {S::late, 3}, {S::flush, 3}, {S::late, 4}}, false, "1@10 2@10 4@10", "1@10 2@10 4@10 9@20"},
        {"late, late, flush both, late, late", {{S::late, 2}, {S::late, 3}, {S::flush, 2}, {S::flush, 3}, {S::late, 4}, {S::late, 5}}, false, "1@10 4@10 5@10", "1@10 4@10 5@10 9@20"},
        {"late, flush running it, late", {{S::late, 2}, {S::flushAndRun, 2}, {S::late, 3}}, false, "1@10 2@10 3@10", "1@10 2@10 3@10 9@20"},
        {"late, flush the same-time neighbour, late", {{S::late, 2}, {S::flush, 8}, {S::late, 3}}, true, "1@10 2@10 3@10", "1@10 2@10 3@10 9@20"},
        {"late, flush the later clock, late", {{S::late, 2}, {S::flush, 9}, {S::late, 3}}, false, "1@10 2@10 3@10", "1@10 2@10 3@10"},
        {"late, many late, flush the first, late", {{S::late, 2}, {S::lateBangs}, {S::flush, 2}, {S::late, 3}}, false, "1@10 b@10*300 3@10", "1@10 b@10*300 3@10 9@20"},
        {"late, many later, flush the first, late", {{S::late, 2}, {S::laterBangs}, {S::flush, 2}, {S::late, 3}}, false, "1@10 3@10 b@30*300", "1@10 3@10 9@20 b@30*300"},
    };

    for (const auto& c : cases)
    {
        // With clock 9 waiting at 20 ms the late events must be placed ahead of an entry. Without
        // it there may be nothing behind them, so both positions are tried.
        for (const bool withLater : {false, true})
        {
            SCOPED_TRACE (std::string (c.name) + (withLater ? ", with a later event" : ""));

            // A fresh engine each time, so that every case starts at time 0.
            EngineCore engine;
            auto* p = testsupport::installPatch (engine, new RecordingPatcher());

            bool stepsDone = false;
            p->onDelivery = [&engine, p, &c, &stepsDone] (RecordingPatcher&, const testsupport::Delivery& d)
            {
                if (d.kind != "clock" || d.id != 1 || stepsDone)
                    return;

                // Set before the steps run, because flushAndRun delivers a clock through this same
                // hook while the loop is still busy.
                stepsDone = true;

                for (const auto& step : c.steps)
                {
                    switch (step.kind)
                    {
                        case S::late:
                            // The stamp of 2 ms is before the current 10 ms, so the clock is
                            // expected in the log at 10.
                            engine.scheduleClockEvent (p, step.id, 2.0);
                            break;
                        case S::flush:
                            engine.flushClockEvents (p, step.id, false);
                            break;
                        case S::flushAndRun:
                            // The delivery happens inside this call. Clock 2 is therefore in the
                            // log before the next step schedules clock 3.
                            engine.flushClockEvents (p, step.id, true);
                            break;
                        case S::lateBangs:
                            for (int i = 0; i < 300; ++i)
                                engine.scheduleEvent (ParameterBangEvent{0, 1.0});
                            break;
                        case S::laterBangs:
                            for (int i = 0; i < 300; ++i)
                                engine.scheduleEvent (ParameterBangEvent{0, 30.0});
                            break;
                    }
                }
            };

            engine.scheduleClockEvent (p, 1, 10.0);

            if (c.withSameTimeNeighbour)
                engine.scheduleClockEvent (p, 8, 10.0);

            if (withLater)
                engine.scheduleClockEvent (p, 9, 20.0);

            testsupport::runBlock (engine, 64);
            EXPECT_EQ (describeDeliveries (*p), withLater ? c.expectedWithLater : c.expected);

            // The second block covers 64 to 128 ms. An entry that a flush or an insertion had left
            // behind would be delivered here.
            p->log.clear();
            testsupport::runBlock (engine, 64);
            EXPECT_EQ (describeDeliveries (*p), "") << "nothing is left over for the next block";
        }
    }
}

// A clock that asks for its own current time is moved one sample period on, 1 ms at this rate.
// Without that the pass would never get beyond this clock.
TEST_F (EngineCoreTest, ClockReschedulingItselfFiresOncePerSamplePeriodUntilThePassEnds)
{
    patch->onDelivery = [this] (RecordingPatcher&, const testsupport::Delivery& d)
    {
        if (d.kind == "clock")
            core.scheduleClockEvent (patch, 7, d.time); // again at its own time
    };

    core.scheduleClockEvent (patch, 7, 0.0);
    runBlock (4);
    // Five firings for four frames, because both ends of the pass count. The firing at 4
    // reschedules for 5, after the end, so the next block starts with 5 and has four.
    EXPECT_EQ (times ("clock"), (std::vector<double>{0, 1, 2, 3, 4}));

    patch->log.clear();
    runBlock (4);
    EXPECT_EQ (times ("clock"), (std::vector<double>{5, 6, 7, 8}));
}

// The minimum spacing is a lower limit and not a grid: 1.5 ms is more than the 1 ms period, so the
// clock fires at 0, 1.5 and 3.0 unrounded. At 3.0 the condition fails and the chain stops.
TEST_F (EngineCoreTest, ClockRescheduledOneSamplePeriodLaterOrMoreIsNotMoved)
{
    patch->onDelivery = [this] (RecordingPatcher&, const testsupport::Delivery& d)
    {
        if (d.kind == "clock" && d.time < 3.0)
            core.scheduleClockEvent (patch, 7, d.time + 1.5);
    };

    core.scheduleClockEvent (patch, 7, 0.0);
    runBlock (8);
    EXPECT_EQ (times ("clock"), (std::vector<double>{0.0, 1.5, 3.0}));
}

TEST_F (EngineCoreTest, ScheduleCallbackIsToldEveryClockTime)
{
    std::vector<double> told;
    // The callback is told at the moment of scheduling. No block is run in this test.
    core.setScheduleCallback ([&told] (MillisecondTime t)
                              { told.push_back (t); });
    core.scheduleClockEvent (patch, 1, 3.0);
    core.scheduleClockEventWithValue (patch, 2, 5.0, 0.5);
    EXPECT_EQ (told, (std::vector<double>{3.0, 5.0}));

    // An empty function removes the callback, so the clock at 4 ms leaves the count at two.
    core.setScheduleCallback ({});
    core.scheduleClockEvent (patch, 1, 4.0);
    EXPECT_EQ (told.size(), 2u);
}

// A flush matches on target and clock id, and on the value too in the WithValue form. With execute
// the matches are delivered inside the call, without it they are dropped.
TEST_F (EngineCoreTest, FlushingRemovesMatchingClocksAndDeliversThemWhenAsked)
{
    // A second target that is not installed as the patch. It is declared before the loop, so it
    // outlives each engine that holds a clock addressed to it.
    RecordingPatcher other;

    struct Case
    {
        bool withValue, execute;
        std::vector<double> expectedNow, expectedLater;
    };

    // Pending: clock 1 (value 0.5) at 10, clock 1 (value 0.25) at 20, clock 2 at 30, clock 1 of another target at 40.
    for (const auto& c : {Case{false, true, {10, 20}, {30}},
                          Case{false, false, {}, {30}},
                          Case{true, true, {10}, {20, 30}},
                          Case{true, false, {}, {20, 30}}})
    {
        EngineCore engine;
        auto* p = testsupport::installPatch (engine, new RecordingPatcher());

        engine.scheduleClockEventWithValue (p, 1, 10.0, 0.5);
        engine.scheduleClockEventWithValue (p, 1, 20.0, 0.25);
        engine.scheduleClockEvent (p, 2, 30.0);
        engine.scheduleClockEvent (&other, 1, 40.0);

        if (c.withValue)
            engine.flushClockEventsWithValue (p, 1, 0.5, c.execute);
        else
            engine.flushClockEvents (p, 1, c.execute);

        // No block has run yet, so everything in the log was delivered by the flush itself, at the
        // clocks' own future times.
        std::vector<double> now;
        for (const auto& d : p->log)
            now.push_back (d.time);
        EXPECT_EQ (now, c.expectedNow) << "withValue " << c.withValue << " execute " << c.execute;

        p->log.clear();
        // 64 frames reach past 40 ms, so all clocks that survived the flush become due, the other
        // target's included.
        testsupport::runBlock (engine, 64);

        std::vector<double> later;
        for (const auto& d : p->log)
            if (d.kind != "process")
                later.push_back (d.time);
        EXPECT_EQ (later, c.expectedLater) << "withValue " << c.withValue << " execute " << c.execute;
        EXPECT_EQ (other.log.size(), 1u) << "another target's clock stays";
        other.log.clear();
    }
}

TEST_F (EngineCoreTest, FlushingFromADeliveryTakesMatchesOutBeforeDeliveringThem)
{
    // Clock 1 flushes clock 2 (already in this pass) with execute; each
    // delivered clock 2 schedules more events, moving the lists around.
    patch->onDelivery = [this] (RecordingPatcher&, const testsupport::Delivery& d)
    {
        // With execute, the flush calls this hook again for each clock 2 before it returns. The
        // matches must be out of the lists by then, because the 300 bangs each of them schedules
        // can move the lists' storage.
        if (d.kind == "clock" && d.id == 1)
            core.flushClockEvents (patch, 2, true);

        if (d.kind == "clock" && d.id == 2)
            for (int i = 0; i < 300; ++i)
                core.scheduleEvent (ParameterBangEvent{0, 60.0});
    };

    core.scheduleClockEvent (patch, 1, 5.0);
    core.scheduleClockEvent (patch, 2, 6.0);
    core.scheduleClockEvent (patch, 2, 100.0); // still pending: flushed too
    runBlock (64);

    const auto clocks = patch->deliveries ("clock");
    ASSERT_EQ (clocks.size(), 3u);
    EXPECT_EQ (clocks[0].id, 1);
    EXPECT_EQ (clocks[1].id, 2);
    EXPECT_EQ (clocks[2].id, 2);
    EXPECT_EQ (clocks[2].time, 100.0) << "a flushed future clock is delivered at its own time";
    // Two deliveries of clock 2 with 300 bangs each make 600, all due at 60 ms in this same pass.
    EXPECT_EQ (patch->deliveries ("parambang").size(), 600u) << "nothing lost, nothing twice";

    patch->log.clear();
    // This block runs from 64 to 128 ms, so the clock at 100 would show up here if the flush had
    // only delivered it and not removed it.
    runBlock (64);
    EXPECT_TRUE (patch->deliveries ("clock").empty());
}

TEST_F (EngineCoreTest, ZeroFrameBlockDeliversDueEventsAndKeepsTheTime)
{
    core.scheduleEvent (ParameterEvent{0, 0.0, 5.0});
    core.scheduleEvent (ParameterEvent{0, 1.0, 6.0});
    runBlock (0);
    EXPECT_EQ (times ("param"), (std::vector<double>{0.0}));
    EXPECT_EQ (core.getCurrentTime(), 0.0);
}

// A patch with a fixed vector size cannot run a block of another length. The engine then skips
// delivery as well, so no event is used up by a block the patch never processed.
TEST_F (EngineCoreTest, FixedSizePatchGivenAnotherBlockSizeOutputsSilenceAndOnlyAdvancesTime)
{
    patch->fixedVectorSize = true;
    core.scheduleEvent (ParameterEvent{0, 0.0, 5.0});

    runBlock (32);
    EXPECT_TRUE (patch->log.empty()) << "nothing delivered, the patch did not run";
    for (const auto& channel : lastOutput)
        for (auto s : channel)
            EXPECT_EQ (s, 0.0);
    EXPECT_EQ (core.getCurrentTime(), 32.0);

    // The event stamped 0.0 is still waiting, although the time is now 32, and arrives in the
    // first block whose size fits.
    runBlock (64);
    EXPECT_EQ (patch->kinds(), (std::vector<std::string>{"param", "process"}));
}

TEST_F (EngineCoreTest, ExtraHostOutputsAreZeroedAndThePatchGetsItsOwnCount)
{
    // The host offers four outputs and the patch has two. The engine has to clear channels 2 and 3
    // itself, because the patch is never told about them.
    runBlock (16, 4);
    EXPECT_EQ (patch->lastProcessOutputs, 2u);
    EXPECT_EQ (patch->lastProcessInputs, 2u);
    EXPECT_EQ (lastOutput[0][3], 0.25) << "passed through";
    for (std::size_t channel : {2u, 3u})
        for (auto s : lastOutput[channel])
            EXPECT_EQ (s, 0.0);
}

// Dividing 64 frames by a rate of 0 would give an infinite time. The engine must keep the time at
// 0 and still move a rescheduled clock forward, or the pass would not end.
TEST_F (EngineCoreTest, PatchWithoutASampleRateAdvancesNoTimeAndClocksStillTerminate)
{
    install (new RecordingPatcher());
    core.prepareToProcess (0.0, 64, false);
    patch->onDelivery = [this] (RecordingPatcher&, const testsupport::Delivery& d)
    {
        if (d.kind == "clock")
            core.scheduleClockEvent (patch, 3, d.time);
    };
    core.scheduleClockEvent (patch, 3, 0.0);

    runBlock (64);
    runBlock (64);
    EXPECT_TRUE (std::isfinite (core.getCurrentTime()));
    EXPECT_EQ (core.getCurrentTime(), 0.0);
    // Both blocks begin and end at 0, so the clock that was moved on from 0 never becomes due
    // again.
    EXPECT_EQ (patch->deliveries ("clock").size(), 1u) << "the rescheduled clock waits, one period later";
}

TEST_F (EngineCoreTest, StartupBracketSurroundsWhatThePatchSchedulesWhileInitialising)
{
    // Keeps the first patch's start-up out of the count: the handler created below should see the
    // start-up of the second patch only.
    runBlock (16); // the fixture's own patch starts up first

    RecordingHandler handler;
    EXPECT_EQ (handler.eventInterface, nullptr);
    // Creating the interface also hands its address to the handler, which is how the handler
    // learns where its events come from.
    auto parameterInterface = core.createParameterInterface (ParameterEventInterface::Synchronous, &handler);
    EXPECT_EQ (handler.eventInterface, parameterInterface.get());

    auto* fresh = new RecordingPatcher();
    // Set before the installation, because installing the patch is what runs the initialisation.
    fresh->onInitialize = [this] (RecordingPatcher& p)
    {
        core.scheduleParameterChange (0, 42.0, 0.0);
        core.scheduleClockEvent (&p, 9, core.getCurrentTime());
    };
    install (fresh);
    EXPECT_EQ (fresh->initializeCount, 1);
    EXPECT_EQ (fresh->engine, &core);
    EXPECT_EQ (fresh->parentEventTarget, nullptr);

    runBlock (16);
    // What the patch scheduled for itself stays queued through the start-up and arrives in its
    // first block, ahead of the processing.
    EXPECT_EQ (fresh->kinds(), (std::vector<std::string>{"param", "clock", "process"}));

    const auto startups = handler.receivedOf<StartupEvent>();
    ASSERT_EQ (startups.size(), 2u);
    EXPECT_EQ (startups[0].type, StartupEvent::begin);
    EXPECT_EQ (startups[1].type, StartupEvent::end);

    // During start-up the patch's parameter changes go out at once, one by one.
    ASSERT_EQ (handler.received.size(), 3u);
    EXPECT_TRUE (std::holds_alternative<ParameterEvent> (handler.received[1]));
    EXPECT_EQ (std::get<ParameterEvent> (handler.received[1]).value, 42.0);
}

// A clock carries its target and must go when that target is replaced, or it would call into a
// patch that is gone. A parameter event names no target and passes to the new patch.
TEST_F (EngineCoreTest, SetPatcherDropsPendingEventsAddressedToTheOldPatchOnly)
{
    core.scheduleClockEvent (patch, 1, 10.0);           // names the old patch
    core.scheduleEvent (ParameterEvent{0, 10.0, 33.0}); // addressed to whichever patch is installed

    auto* fresh = new RecordingPatcher();
    install (fresh);
    runBlock (64);
    EXPECT_EQ (fresh->kinds(), (std::vector<std::string>{"param", "process"}));
}

TEST_F (EngineCoreTest, NullPatchInstallsTheSilentPlaceholder)
{
    // Null is a valid argument and reports success. The engine always has a patch to ask, here one
    // with no parameters and two outputs.
    EXPECT_TRUE (core.setPatcher (nullptr));
    EXPECT_EQ (core.getPatcher().getNumParameters(), 0u);
    EXPECT_EQ (core.getPatcher().getNumOutputChannels(), 2u);
}

TEST_F (EngineCoreTest, MidiInputIsDeliveredWithTheBlocksEvents)
{
    EventList<MidiEvent> midiIn (4);
    // The list is filled out of time order on purpose. The engine has to sort the input and merge
    // it with its own bang at 2 ms, which gives the times 1, 2 and 3.
    midiIn.addEvent (MidiEvent{3.0, 0, 3, {0x90, 60, 100}});
    midiIn.addEvent (MidiEvent{1.0, 0, 3, {0x80, 60, 0}});
    core.scheduleEvent (ParameterBangEvent{0, 2.0});

    testsupport::AudioBlock in (2, 8), out (2, 8);
    core.process (in.inputs(), 2, out.outputs(), 2, 8, &midiIn, nullptr);
    EXPECT_EQ (patch->kinds(), (std::vector<std::string>{"midi", "parambang", "midi", "process"}));
    // The second MIDI delivery is the one stamped 3.0, although it was added first.
    EXPECT_EQ (patch->deliveries ("midi")[1].payload, (std::vector<double>{0x90, 60, 100}));
}

TEST_F (EngineCoreTest, TouchedPresetIsReportedOnceAtTheEndOfTheBlock)
{
    RecordingHandler first, second;
    auto a = core.createParameterInterface (ParameterEventInterface::Synchronous, &first);
    auto b = core.createParameterInterface (ParameterEventInterface::Synchronous, &second);

    // Touching only marks the preset, and the report follows after the processing. The second
    // block touches nothing, so each handler must still have one event after it.
    patch->onProcess = [this] (RecordingPatcher&)
    { core.presetTouched(); };
    runBlock (8);
    patch->onProcess = nullptr;
    runBlock (8);

    for (auto* handler : {&first, &second})
    {
        const auto presets = handler->receivedOf<PresetEvent>();
        ASSERT_EQ (presets.size(), 1u);
        EXPECT_EQ (presets[0].type, PresetEvent::touched);
        // The stamp is the time at which the block began, not the 8 ms it ended at.
        EXPECT_EQ (presets[0].time, 0.0);
    }
}

TEST_F (EngineCoreTest, PrepareSetsTheClockSpacingAndForwardsToThePatch)
{
    core.prepareToProcess (2000.0, 128, true);
    EXPECT_EQ (patch->sampleRate, 2000.0);
    EXPECT_EQ (patch->maxBlockSize, 128u);
    EXPECT_TRUE (patch->lastForce);

    // At 2000 Hz one sample lasts 0.5 ms, so the clock that reschedules itself moves by 0.5: it
    // fires at 0.0, 0.5 and 1.0, where the condition stops it. The block of 4 frames lasts 2 ms
    // and leaves room for more.
    patch->onDelivery = [this] (RecordingPatcher&, const testsupport::Delivery& d)
    {
        if (d.kind == "clock" && d.time < 1.0)
            core.scheduleClockEvent (patch, 7, d.time);
    };
    core.scheduleClockEvent (patch, 7, 0.0);
    runBlock (4);
    EXPECT_EQ (times ("clock"), (std::vector<double>{0.0, 0.5, 1.0}));
}
