/*
 * Checks how the patch takes number, bang and list messages, and how clock events turn into
 * messages it sends. Tags and objects are addressed by the hash of their text, and inbound
 * messages act on boxes, toggles and the input stage, whose effects appear as parameter values,
 * ramp targets, record gains or engine notifications. Most tests call the patch directly with a
 * recording engine, whose records are cleared before each test. The engine tests instead run audio
 * blocks through the real core and read what a handler receives, which also covers scheduling and
 * queueing.
 */
#include "patch/DisplaySamplers.h"
#include "patch/genpatch.h"

#include "runtime/CoreObject.h"
#include "runtime/EngineCore.h"
#include "runtime/String.h"

#include "tests/support/FixedPatchRandom.h"
#include "tests/support/GenpatchRunner.h"
#include "tests/support/LinkedGenpatchTest.h"
#include "tests/support/RecordingHandler.h"
#include "tests/support/ScopedAllocationCounter.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace PRT;
using testsupport::FixedPatchRandom;
using testsupport::GenpatchRunner;
using testsupport::RecordingHandler;

namespace
{

// Message tags and object ids come from the same hash, so number and bang below run both of their
// texts through this function.
MessageTag tagOf (const char* text)
{
    return StringHasher::hash (text);
}

/** An initialised patch prepared at 44100 Hz for blocks of 64 frames, with a clean record of what it sent. */
class GenpatchMessagesTest : public testsupport::LinkedGenpatchTest
{
protected:
    GenpatchMessagesTest()
        : LinkedGenpatchTest (40.0)
    {
    }

    void SetUp() override
    {
        linked.prepare (44100.0, 64);
        // Cleared after preparing, so the counts in the tests start at zero whatever linking and
        // preparing sent.
        linked.clearRecords();
    }

    // Calls the patch directly, without the engine's event queue, so the effect is there as soon
    // as this returns.
    void number (const char* tag, const char* object, double payload) { patch.processNumMessage (tagOf (tag), tagOf (object), engine.now, payload); }

    void bang (const char* tag, const char* object) { patch.processBangMessage (tagOf (tag), tagOf (object), engine.now); }

    /** The target of the dry/wet ramp's last segment. */
    double mixRampTarget() const
    {
        const auto& segments = patch.mixRamp.segments;
        // Segments lie in groups of three with the target first, so the last target is third from
        // the end. Without a segment the answer is NaN, which equals nothing and so fails a
        // comparison instead of passing by chance.
        return segments.size() >= 3 ? segments[segments.size() - 3] : std::numeric_limits<double>::quiet_NaN();
    }

    void fillLoopBuffer (float value) { testsupport::fillLoopBuffer (patch, value); }
    bool loopBufferIsClear() { return testsupport::loopBufferIsClear (patch); }
};

struct TagCase
{
    const char* text;
    MessageTag tag;
};

/** Every tag the patch knows with the hash its text must have, the input stage's included. */
constexpr TagCase knownTags[] = {
    {"setup", 401812605u},
    {"valin", 631277446u},
    {"format", 927111127u},
    {"listout", 1102289776u},
    {"message_obj-39", 1431772340u},
    {"listin", 1455678595u},
    {"toggle_obj-106", 2071450710u},
    {"toggle_obj-111", 2071516304u},
    {"index_1", 2108256196u},
    {"index_2", 2108256197u},
    {"index_3", 2108256198u},
    {"index_4", 2108256199u},
    {"index_5", 2108256200u},
    {"index_6", 2108256201u},
    {"index_7", 2108256202u},
    {"index_8", 2108256203u},
    {"loadbang_obj-43", 2475232406u},
    {"counter", 2991694716u},
    {"number_obj-108", 3292557869u},
    {"number_obj-110", 3292623460u},
    {"number_obj-136", 3292754664u},
    {"number_obj-139", 3292754667u},
    {"number_obj-17", 3409625298u},
    {"number_obj-49", 3409822097u},
    {"number_obj-52", 3409887689u},
    {"number_obj-62", 3409953288u},
    {"valout", 3439507757u},
    {"toggle_obj-36", 3568510052u},
    {"win_1", 3736438990u},
    {"win_2", 3736438991u},
    {"win_3", 3736438992u},
    {"win_4", 3736438993u},
    {"win_5", 3736438994u},
    {"win_6", 3736438995u},
    {"win_7", 3736438996u},
    {"win_8", 3736438997u},
    {"startupbang", 4052382741u},
    {"preq_Level~/number_obj-5", 2864039533u},
    {"preq_Level~/number_obj-7", 2864039535u},
};

struct SamplerCase
{
    // Signed, since ids with the top bit set are negative. The rows follow the order of the
    // patch's displaySamplerValues, which one test indexes by row.
    ClockId clockId;
    const char* message;
};

/** The display samplers' clocks and the messages their values go out as. */
constexpr SamplerCase samplerClocks[] = {
    {-873183085, "index_1"},
    {2018930062, "index_2"},
    {879365773, "index_3"},
    {-2121464745, "index_4"},
    {-2012747374, "index_5"},
    {1142655633, "index_6"},
    {3091344, "index_7"},
    {-1136472945, "index_8"},
    {1033938262, "win_1"},
    {-368915887, "win_2"},
    {-1508480176, "win_3"},
    {1646922831, "win_4"},
    {-105626027, "win_5"},
    {-1245190316, "win_6"},
    {1910212691, "win_7"},
    {770648402, "win_8"},
};

/** Schedules every sampler's clock at the given time with a negative value (-1
    for the first, -2 for the second, ...), which no sampler sends by itself.
*/
void scheduleNegativeSamplerValues (EngineInterface& engine, genpatch& patch, MillisecondTime time)
{
    // All events share one time, so the value, -1 down to -16, tells which row each message came
    // from and whether the order was kept.
    for (std::size_t s = 0; s < std::size (samplerClocks); ++s)
        engine.scheduleClockEventWithValue (&patch, samplerClocks[s].clockId, time, -1.0 - static_cast<double> (s));
}

/** The number messages among what the handler received whose value is negative. */
std::vector<MessageEvent> negativeNumberMessages (const RecordingHandler& handler)
{
    std::vector<MessageEvent> messages;

    // The samplers also send their own values during a block. Those are not negative, so the sign
    // alone separates the scheduled ones from them.
    for (const auto& message : handler.receivedOf<MessageEvent>())
        if (message.type == MessageEvent::numberMessage && message.numValue < 0.0)
            messages.push_back (message);

    return messages;
}

} // namespace

//==============================================================================
TEST_F (GenpatchMessagesTest, ResolveTagAnswersTheTextOfEveryKnownHash)
{
    // Checks both directions: the text must hash to the listed number, and the patch must turn
    // that number back into the text.
    for (const auto& known : knownTags)
    {
        EXPECT_EQ (tagOf (known.text), known.tag) << known.text;
        EXPECT_STREQ (patch.resolveTag (known.tag), known.text);
    }
}

TEST_F (GenpatchMessagesTest, ResolveTagAnswersEmptyTextForZeroAndForUnknownHashes)
{
    EXPECT_STREQ (patch.resolveTag (0), "");
    // One past the last sampler name: a name that merely looks like a known one must not resolve.
    EXPECT_STREQ (patch.resolveTag (tagOf ("index_9")), "");
    EXPECT_STREQ (patch.resolveTag (tagOf ("Full_Mix~")), "");
    EXPECT_STREQ (patch.resolveTag (1), "");
    // The answer for an unknown hash is empty text rather than null, so a std::string can be built
    // from it, as the sampling rate test at the end does.
    EXPECT_STREQ (patch.resolveTag (0xffffffffu), "");
}

TEST_F (GenpatchMessagesTest, DeclaresSeventeenOutgoingMessagesInOrder)
{
    // One counter plus an index and a win message for each of eight samplers makes 17. The order
    // is not numeric, and a message's index is its place in this list.
    const std::vector<std::string> expected{"counter", "index_1", "win_1", "index_5", "win_5", "index_6", "index_2", "win_6", "win_2",
                                            "index_7", "index_3", "win_7", "win_3", "index_4", "win_4", "index_8", "win_8"};

    ASSERT_EQ (patch.getNumMessages(), 17u);

    for (MessageIndex i = 0; i < 17; ++i)
    {
        const auto* info = patch.getMessageInfo (i);
        EXPECT_EQ (std::string (info->tag), expected[i]);
        EXPECT_EQ (info->type, MessageInfo::outport);
        EXPECT_STREQ (patch.resolveTag (tagOf (info->tag)), info->tag) << "a declared message resolves to its own name";
    }

    // 17 is the first index past the end and ~0 the largest possible one. Both must give the
    // shared null entry itself, which is why addresses are compared.
    EXPECT_EQ (patch.getMessageInfo (17), &NullMessageInfo);
    EXPECT_EQ (patch.getMessageInfo (~MessageIndex{0}), &NullMessageInfo);
    EXPECT_STREQ (NullMessageInfo.tag, "");
    EXPECT_EQ (NullMessageInfo.type, MessageInfo::none);
}

TEST_F (GenpatchMessagesTest, FixedAnswers)
{
    EXPECT_EQ (patch.getNumMidiInputPorts(), 1u);
    EXPECT_EQ (patch.getNumMidiOutputPorts(), 0u);
    EXPECT_EQ (patch.getNumInputChannels(), 2u);
    EXPECT_EQ (patch.getNumOutputChannels(), 2u);
    EXPECT_EQ (patch.getNumSignalInParameters(), 0u);
    EXPECT_EQ (patch.getNumSignalOutParameters(), 0u);
    EXPECT_FALSE (patch.hasFixedVectorSize());
    // These last two answers follow from the call to prepare in SetUp; the ones above do not
    // depend on it.
    EXPECT_EQ (patch.getMaxBlockSize(), 64u);
    EXPECT_EQ (patch.getSampleRate(), 44100.0);
}

//==============================================================================
TEST_F (GenpatchMessagesTest, EachSamplerClockSendsItsNumberMessageWithTheDeliveredValue)
{
    for (std::size_t s = 0; s < std::size (samplerClocks); ++s)
    {
        // Multiples of 0.125 are exact in binary, so the values can be compared without a
        // tolerance, and each sampler gets a different one.
        const double value = 0.125 * static_cast<double> (s + 1);
        const MillisecondTime time = engine.now + 1.0 + static_cast<double> (s);
        patch.processClockEvent (time, samplerClocks[s].clockId, true, value);

        // One more message per clock event: a clock that sent nothing or sent twice would be
        // caught at its own row.
        ASSERT_EQ (engine.numMessages.size(), s + 1);
        const auto& sent = engine.numMessages.back();
        EXPECT_EQ (sent.tag, tagOf (samplerClocks[s].message)) << samplerClocks[s].message;
        EXPECT_EQ (sent.objectId, 0u);
        EXPECT_EQ (sent.value, value);
        // The message carries the time handed to processClockEvent, which lies ahead of engine.now
        // here, so the two cannot be mixed up.
        EXPECT_EQ (sent.time, time);
        EXPECT_EQ (patch.displaySamplerValues[s], value);
    }

    // Ids are 32-bit patterns widened with their sign.
    EXPECT_EQ (samplerClocks[0].clockId, static_cast<ClockId> (static_cast<std::int32_t> (0xcbf44893u)));
}

TEST_F (GenpatchMessagesTest, OtherClocksSendNothingAndTheStartupClockOutputsTheRecordStateBox)
{
    patch.processClockEvent (engine.now, 873183085, true, 1.0); // the first sampler's id without its sign
    patch.processClockEvent (engine.now, 0, true, 1.0);
    EXPECT_TRUE (engine.numMessages.empty());
    EXPECT_EQ (patch.recordGainTarget, 0.0);

    // The box starts with 0, which means recording: record gain 1 over an overdub gain of 0.5. A
    // state other than 0 gives 0 and 1 instead.
    patch.processClockEvent (engine.now, -871642103, false, 0.0);
    EXPECT_EQ (patch.recordGainTarget, 1.0);
    EXPECT_EQ (patch.overdubGainTarget, 0.5);
    EXPECT_TRUE (engine.numMessages.empty());
}

TEST (GenpatchMessagesEngineTest, SamplerClocksScheduledWithTheEngineReachTheHandlerAsNumberMessages)
{
    FixedPatchRandom fixedRandom;
    GenpatchRunner runner (44100.0, 64);
    auto& core = *runner.core;
    auto* patch = runner.patch;
    RecordingHandler handler;
    auto parameterInterface = core.createParameterInterface (ParameterEventInterface::Synchronous, &handler);

    runner.runSilence (64);

    // Posted at the end of this block, as the samplers post theirs.
    const MillisecondTime blockEnd = core.getCurrentTime() + 64.0 * 1000.0 / 44100.0;
    scheduleNegativeSamplerValues (core, *patch, blockEnd);

    // Drops what arrived during the first block; the events just scheduled are not due yet.
    handler.received.clear();
    // 128 frames are two blocks long, so the time blockEnd is passed and the events due then are
    // delivered.
    runner.runSilence (128);

    const auto ours = negativeNumberMessages (handler);
    ASSERT_EQ (ours.size(), std::size (samplerClocks));
    for (std::size_t s = 0; s < ours.size(); ++s)
    {
        EXPECT_EQ (ours[s].tag, tagOf (samplerClocks[s].message));
        EXPECT_STREQ (patch->resolveTag (ours[s].tag), samplerClocks[s].message);
        EXPECT_EQ (ours[s].objectId, 0u);
        EXPECT_EQ (ours[s].numValue, -1.0 - static_cast<double> (s));
        EXPECT_EQ (ours[s].time, blockEnd);
    }

    // Ends the interface while the handler and the core it was created with still exist.
    parameterInterface.reset();
}

TEST (GenpatchMessagesEngineTest, SamplerValuesReachAQueuedHandlerThroughTheCoreObject)
{
    FixedPatchRandom fixedRandom;
    auto* patch = new genpatch();
    // The core takes ownership here; the raw pointer stays usable for as long as the core lives.
    CoreObject core{UniquePtr<PatcherInterface> (patch)};

    RecordingHandler handler;
    handler.drainOnNotify = true; // drained where the block runs, as the processor does
    auto messages = core.createParameterInterface (ParameterEventInterface::SingleProducerQueued, &handler);
    core.prepareToProcess (44100.0, 64, true);

    std::vector<std::vector<float>> channels (2, std::vector<float> (64, 0.0f));
    float* pointers[] = {channels[0].data(), channels[1].data()};
    core.process (pointers, 2, pointers, 2, 64);

    // Times count from the start of processing: one block of 64 frames has run, so this is the end
    // of the second, about 2.9 ms. The two blocks processed below reach past it.
    scheduleNegativeSamplerValues (*patch->engine, *patch, 2.0 * 64.0 * 1000.0 / 44100.0);

    handler.received.clear();
    core.process (pointers, 2, pointers, 2, 64);
    core.process (pointers, 2, pointers, 2, 64);

    const auto ours = negativeNumberMessages (handler);
    ASSERT_EQ (ours.size(), std::size (samplerClocks));
    for (std::size_t s = 0; s < ours.size(); ++s)
    {
        // Resolved through the core's patcher rather than the raw pointer, so the route a host
        // object would use is covered as well.
        EXPECT_STREQ (core.getPatcher().resolveTag (ours[s].tag), samplerClocks[s].message);
        EXPECT_EQ (ours[s].numValue, -1.0 - static_cast<double> (s));
    }

    messages.reset();
}

//==============================================================================
struct BoxCase
{
    const char* object;
    double payload;
    ParameterIndex parameter;
    double expected;
};

TEST_F (GenpatchMessagesTest, ValinToAParameterBoxLimitsToItsRangeAndRunsTheParametersSetPath)
{
    // The rows run in order on one patch, and the chain checks after the loop see the last row of
    // each box. Ranges are 0 .. 100 for the percentages, up to 5 for modRate and 500 .. 5000 for
    // duration, so 100 becomes 500 and 9000 becomes 5000.
    const BoxCase cases[] = {
        {"number_obj-17", 150.0, PatchParameterIndex::fbc, 100.0},
        {"number_obj-17", -5.0, PatchParameterIndex::fbc, 0.0},
        {"number_obj-17", 42.5, PatchParameterIndex::fbc, 42.5},
        {"number_obj-49", 100.0, PatchParameterIndex::modulation, 100.0},
        {"number_obj-49", 250.0, PatchParameterIndex::modulation, 100.0},
        {"number_obj-52", 40.25, PatchParameterIndex::fxMix, 40.25},
        {"number_obj-52", 101.0, PatchParameterIndex::fxMix, 100.0},
        {"number_obj-62", 7.0, PatchParameterIndex::modRate, 5.0},
        {"number_obj-62", 2.5, PatchParameterIndex::modRate, 2.5},
        {"number_obj-110", 100.0, PatchParameterIndex::duration, 500.0},
        {"number_obj-110", 1234.5, PatchParameterIndex::duration, 1234.5},
        {"number_obj-110", 9000.0, PatchParameterIndex::duration, 5000.0},
    };

    for (const auto& c : cases)
    {
        // Cleared for each row, so exactly one notification must come from each message, already
        // carrying the limited value.
        engine.notifications.clear();
        number ("valin", c.object, c.payload);
        EXPECT_EQ (patch.getParameterValue (c.parameter), c.expected) << c.object << " " << c.payload;
        ASSERT_EQ (engine.notifications.size(), 1u) << c.object;
        EXPECT_EQ (engine.notifications[0].index, c.parameter);
        EXPECT_EQ (engine.notifications[0].value, c.expected);
    }

    // The chains behind the boxes ran too.
    EXPECT_DOUBLE_EQ (patch.gen_01_recirculation, 0.95 * 42.5 / 100.0);
    EXPECT_EQ (patch.gen_01_loopBlend, 1.0);
    EXPECT_EQ (patch.gen_01_modRate, 2.5);
    EXPECT_EQ (patch.gen_01_voiceLength, 5000.0);
}

TEST_F (GenpatchMessagesTest, ValinToTheMixBoxMovesTheRampButLeavesTheMixParameter)
{
    // The box divides by 100, so 30 gives a target of 0.3. The parameter keeps its 50 and nobody
    // is notified: this path moves the sound without the parameter following.
    number ("valin", "number_obj-139", 30.0);
    EXPECT_DOUBLE_EQ (mixRampTarget(), 0.3);
    EXPECT_EQ (patch.getParameterValue (PatchParameterIndex::mix), 50.0);
    EXPECT_TRUE (engine.notifications.empty());

    number ("valin", "number_obj-139", 180.0);
    EXPECT_EQ (mixRampTarget(), 1.0) << "limited to 0 .. 100 before the division";

    // The target box takes any value as it is.
    number ("valin", "number_obj-136", 0.7);
    EXPECT_EQ (mixRampTarget(), 0.7);
    // Unlike the box above, this one has no upper limit, so a target beyond full wet passes
    // through.
    number ("valin", "number_obj-136", 1.5);
    EXPECT_EQ (mixRampTarget(), 1.5);
    EXPECT_EQ (patch.getParameterValue (PatchParameterIndex::mix), 50.0);
}

TEST_F (GenpatchMessagesTest, ValinThatIsNotANumberLeavesBoxesRampAndParametersAlone)
{
    number ("valin", "number_obj-139", 30.0);
    // A ramp started by a NaN would add segments, so an unchanged count shows that none was
    // started, even one towards the same target.
    const auto segments = patch.mixRamp.segments.size();

    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const char* box : {"number_obj-139", "number_obj-136", "number_obj-17", "number_obj-62", "number_obj-110"})
        number ("valin", box, nan);

    EXPECT_EQ (patch.mixRamp.segments.size(), segments);
    EXPECT_DOUBLE_EQ (mixRampTarget(), 0.3);
    EXPECT_TRUE (engine.notifications.empty());
    EXPECT_EQ (patch.getParameterValue (PatchParameterIndex::fbc), 0.0);
}

TEST_F (GenpatchMessagesTest, TheClearDisplayBoxTakesItsValueAndDoesNothingElse)
{
    fillLoopBuffer (0.5f);
    number ("valin", "number_obj-108", 3.0);
    number ("format", "number_obj-108", 0.0);
    number ("valin", "number_obj-108", 3.9);

    // A notification, a cleared buffer or a new ramp would each betray a side effect, so the three
    // are checked together.
    EXPECT_TRUE (engine.notifications.empty());
    EXPECT_FALSE (loopBufferIsClear());
    EXPECT_FALSE (patch.mixRamp.hasSegments());
}

TEST_F (GenpatchMessagesTest, FormatMessagesSetTheFormatFromTheTruncatedPayloadAtMostSix)
{
    struct FormatCase
    {
        double format;
        double expectedTarget; // of the mix ramp after "valin" 42.8
    };

    // Below 6 the value loses its fraction: 42.8 becomes 42 and the target 0.42. From 6 up it
    // stays 42.8 and gives 0.428. A NaN format acts like one below 6, so the conversion to an
    // integer has to deal with it.
    const FormatCase cases[] = {{3.7, 0.42}, {9.0, 0.428}, {-2.0, 0.42}, {6.0, 0.428}, {0.0, 0.42}, {std::numeric_limits<double>::quiet_NaN(), 0.42}};

    for (const auto& c : cases)
    {
        number ("format", "number_obj-139", c.format);
        number ("valin", "number_obj-139", 42.8);
        EXPECT_DOUBLE_EQ (mixRampTarget(), c.expectedTarget) << c.format;
    }

    // The other boxes follow their own format.
    number ("format", "number_obj-17", 3.0);
    number ("valin", "number_obj-17", 42.8);
    EXPECT_EQ (patch.getParameterValue (PatchParameterIndex::fbc), 42.0);

    number ("format", "number_obj-136", 1.0);
    number ("valin", "number_obj-136", 0.9);
    // 0.9 truncated is 0, so with this format the box cannot give a fractional target.
    EXPECT_EQ (mixRampTarget(), 0.0);

    // A format for an object that is no number box changes nothing.
    number ("format", "toggle_obj-36", 0.0);
    // The fraction of 12.5 survives, which shows that the format sent to the toggle did not reach
    // this box.
    number ("valin", "number_obj-52", 12.5);
    EXPECT_EQ (patch.getParameterValue (PatchParameterIndex::fxMix), 12.5);
}

TEST_F (GenpatchMessagesTest, TogglesClearTheBufferOrSetTheRecordState)
{
    // The clear toggle clears whatever its value and leaves "buff_clear" alone.
    fillLoopBuffer (0.5f);
    number ("valin", "toggle_obj-106", 0.0);
    EXPECT_TRUE (loopBufferIsClear());
    EXPECT_TRUE (engine.notifications.empty());

    // The "buff_clear" toggle runs the parameter's set path with 0 or 1.
    fillLoopBuffer (0.5f);
    // Any value other than 0 counts as on, so 0.3 is stored as 1.
    number ("valin", "toggle_obj-111", 0.3);
    EXPECT_TRUE (loopBufferIsClear());
    EXPECT_EQ (patch.getParameterValue (PatchParameterIndex::buffClear), 1.0);
    number ("valin", "toggle_obj-111", 0.0);
    EXPECT_EQ (patch.getParameterValue (PatchParameterIndex::buffClear), 0.0);
    // One notification for switching on and one for switching off.
    EXPECT_EQ (engine.notifications.size(), 2u);

    // The lock toggle sets the record state; "buff_lock" keeps its value.
    engine.notifications.clear();
    number ("valin", "toggle_obj-36", 1.0);
    // Locked means nothing new is recorded and the old content is kept whole: record gain 0,
    // overdub gain 1. Unlocking brings back 1 and 0.5.
    EXPECT_EQ (patch.recordGainTarget, 0.0);
    EXPECT_EQ (patch.overdubGainTarget, 1.0);
    number ("valin", "toggle_obj-36", 0.0);
    EXPECT_EQ (patch.recordGainTarget, 1.0);
    EXPECT_EQ (patch.overdubGainTarget, 0.5);
    EXPECT_EQ (patch.getParameterValue (PatchParameterIndex::buffLock), 0.0);
    EXPECT_TRUE (engine.notifications.empty());
}

TEST_F (GenpatchMessagesTest, TheRecordStateBoxTakesNumbersAndListsAndOutputsOnABang)
{
    // Initial content [0]: record over half the old content.
    bang ("startupbang", "loadbang_obj-43");
    EXPECT_EQ (patch.recordGainTarget, 1.0);
    EXPECT_EQ (patch.overdubGainTarget, 0.5);

    // Storing and output are separate steps: a number or list only fills the box, and it takes a
    // bang to pass the content on to the gains.
    number ("listin", "message_obj-39", 1.0);
    EXPECT_EQ (patch.recordGainTarget, 1.0) << "taking a value outputs nothing";
    bang ("listin", "message_obj-39");
    EXPECT_EQ (patch.recordGainTarget, 0.0);
    EXPECT_EQ (patch.overdubGainTarget, 1.0);

    list values;
    values.push (0.0);
    values.push (7.0);
    patch.processListMessage (tagOf ("listin"), tagOf ("message_obj-39"), engine.now, values);
    // Still the 0 from the earlier bang, although the list now starts with 0. The next bang
    // outputs it and the gain becomes 1; the second element, 7, does not count.
    EXPECT_EQ (patch.recordGainTarget, 0.0);
    bang ("startupbang", "loadbang_obj-43");
    EXPECT_EQ (patch.recordGainTarget, 1.0);
    EXPECT_EQ (patch.overdubGainTarget, 0.5);

    // The start-up clock outputs the box too.
    number ("listin", "message_obj-39", 2.0);
    patch.processClockEvent (engine.now, genpatch::startupClockId, false, 0.0);
    EXPECT_EQ (patch.recordGainTarget, 0.0);

    // An empty box outputs nothing.
    patch.processListMessage (tagOf ("listin"), tagOf ("message_obj-39"), engine.now, list());
    // Neither state produces 0.25, so if it survives the bang, the empty box put out nothing.
    patch.recordGainTarget = 0.25;
    bang ("listin", "message_obj-39");
    EXPECT_EQ (patch.recordGainTarget, 0.25);
}

TEST_F (GenpatchMessagesTest, MessagesWithOtherTagsOrObjectsChangeNothingHere)
{
    fillLoopBuffer (0.5f);
    patch.recordGainTarget = 0.25;

    // The first two bangs swap the tags of two valid pairs, so tag and object must match together,
    // not each on its own.
    bang ("startupbang", "message_obj-39");
    bang ("listin", "loadbang_obj-43");
    bang ("valin", "toggle_obj-106");
    number ("listin", "number_obj-139", 1.0);
    number ("valout", "number_obj-17", 10.0);
    number ("valin", "counter", 10.0);
    // If this list were taken in spite of its tag, it would empty the box and the bang below would
    // leave 0.25 in place.
    patch.processListMessage (tagOf ("valin"), tagOf ("message_obj-39"), engine.now, list());
    EXPECT_EQ (patch.recordGainTarget, 0.25);
    bang ("listin", "message_obj-39");

    EXPECT_EQ (patch.recordGainTarget, 1.0) << "the box still holds [0]; only its own bang output it";
    EXPECT_EQ (patch.overdubGainTarget, 0.5);
    EXPECT_FALSE (loopBufferIsClear());
    EXPECT_TRUE (engine.notifications.empty());
    EXPECT_FALSE (patch.mixRamp.hasSegments());
}

TEST_F (GenpatchMessagesTest, MessagesArePassedOnToTheInputStage)
{
    number ("format", "preq_Level~/number_obj-7", 0.0);
    number ("valin", "preq_Level~/number_obj-7", 2.7);
    // 2.7 is cut to 2 by the format sent just before, so both messages must have reached the
    // stage, and in this order.
    EXPECT_EQ (patch.preqLevel.linearBox.value, 2.0);
    EXPECT_EQ (patch.preqLevel.getPatcherTime(), engine.now);

    // A time unlike the engine's shows that the message's own time is passed down to the stage as
    // well as kept by the patch.
    patch.processNumMessage (tagOf ("valin"), tagOf ("preq_Level~/number_obj-5"), 41.0, -6.0);
    EXPECT_EQ (patch.preqLevel.decibelBox.value, -6.0);
    EXPECT_EQ (patch.preqLevel.getPatcherTime(), 41.0);
    EXPECT_EQ (patch.getPatcherTime(), 41.0);
}

TEST_F (GenpatchMessagesTest, InboundMessagesAndSamplerClocksAllocateNothing)
{
    if (!ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is replaced by the sanitizer";

    // Built before counting starts, since growing the list allocates by itself.
    list longList;
    for (int i = 0; i < 200; ++i)
        longList.push (static_cast<double> (i));

    std::size_t allocations = 0;
    {
        // Counts only within this scope. The total is read before it ends and checked after it, so
        // allocations made by the test framework stay out.
        ScopedAllocationCounter counter;

        for (int round = 0; round < 20; ++round)
        {
            number ("valin", "number_obj-139", round);
            number ("valin", "number_obj-17", round);
            // The remainder runs through 0 .. 7, so a format above the limit of 6 is included.
            number ("format", "number_obj-62", round % 8);
            number ("listin", "message_obj-39", round % 2);
            // Replaces the single value just stored, so the bang that follows outputs the list's
            // first element, 0, in every round.
            patch.processListMessage (tagOf ("listin"), tagOf ("message_obj-39"), engine.now, longList);
            bang ("listin", "message_obj-39");

            for (const auto& sampler : samplerClocks)
                patch.processClockEvent (engine.now, sampler.clockId, true, round);
        }

        allocations = counter.getNumAllocations();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (patch.recordGainTarget, 1.0) << "the long list's first value, 0, was output";
}
TEST (GenpatchMessagesEngineTest, EverySamplerSendsItsValuesThroughTheCoreObjectAtTheSamplingRate)
{
    FixedPatchRandom fixedRandom;
    auto* patch = new genpatch();
    CoreObject core{UniquePtr<PatcherInterface> (patch)};

    RecordingHandler handler;
    handler.drainOnNotify = true;
    auto messages = core.createParameterInterface (ParameterEventInterface::SingleProducerQueued, &handler);
    core.prepareToProcess (44100.0, 512, true);

    constexpr Index frames = 512;
    std::vector<std::vector<float>> channels (2, std::vector<float> (frames));
    float* pointers[] = {channels[0].data(), channels[1].data()};

    auto runBlock = [&] (int block)
    {
        // The buffers serve as input and output at once, so they hold the patch's output after a
        // block and must be refilled. The sample index runs on across blocks, which keeps the sine
        // free of jumps at their edges.
        for (auto& channel : channels)
            for (Index i = 0; i < frames; ++i)
                channel[i] = static_cast<float> (testsupport::sineSample (static_cast<std::size_t> (block) * frames + i, 350.0, 44100.0, 0.5));
        core.process (pointers, 2, pointers, 2, frames);
    };

    runBlock (0); // start-up; the samplers post the first block's values at its end

    // 220500 frames are 5 seconds at 44100 Hz. An index must stay below this length, since it is a
    // position within the loop.
    const double loopFrames = 220500.0;
    std::size_t total = 0;
    for (int block = 1; block <= 40; ++block)
    {
        // Emptied for each block, so the counts below belong to one block alone.
        handler.received.clear();
        runBlock (block);

        std::map<std::string, int> counts;
        for (const auto& message : handler.receivedOf<MessageEvent>())
        {
            if (message.type != MessageEvent::numberMessage)
                continue;

            const std::string name = core.getPatcher().resolveTag (message.tag);
            ++counts[name];

            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            if (name.rfind ("index_", 0) == 0)
            {
                EXPECT_GE (message.numValue, 0.0) << name;
                EXPECT_LT (message.numValue, loopFrames) << name;
            }
            else
            {
                // A number message under another name, such as the counter, would end the test
                // here, so the map can only hold sampler names.
                ASSERT_EQ (name.rfind ("win_", 0), 0u) << name;
                EXPECT_GE (message.numValue, 0.0) << name;
                EXPECT_LE (message.numValue, 1.0) << name;
            }
        }

        // Eight index and eight win names: a sampler that stayed silent for a whole block would be
        // missing from the map.
        ASSERT_EQ (counts.size(), 16u) << "block " << block;
        for (const auto& [name, count] : counts)
        {
            // A block lasts 512 / 44.1 = 11.61 ms, so at one value per millisecond it holds either
            // 11 or 12 of them.
            EXPECT_TRUE (count == 11 || count == 12) << name << " sent " << count << " in block " << block;
            total += static_cast<std::size_t> (count);
        }
    }

    // 1000 values a second per sampler: 40 blocks of 512 frames are about 464.4 ms.
    EXPECT_NEAR (static_cast<double> (total) / 16.0, 40.0 * 512.0 / 44.1, 1.0);
    messages.reset();
}
