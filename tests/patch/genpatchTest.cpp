/*
 * Checks the patch from construction to its first processed block: data references, initial
 * values, queued start-up events, noise seeding and the sort that orders the start-up bangs.
 * Fixture tests drive a patch linked to a recording engine and call its event methods directly,
 * while the start-up tests run a real engine core and read the resulting order or state.
 * Initialising only queues the start-up; values such as the record gains change when those events
 * are delivered. Seeds come from a generator shared by all instances, so tests that depend on them
 * fix its state first.
 */
#include "patch/genpatch.h"

#include "runtime/EngineCore.h"
#include "runtime/String.h"

#include "tests/support/FixedPatchRandom.h"
#include "tests/support/GenpatchRunner.h"
#include "tests/support/LinkedGenpatchTest.h"
#include "tests/support/RecordingHandler.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace PRT;
using testsupport::BasicGenpatchRunner;
using testsupport::FixedPatchRandom;
using testsupport::GenpatchRunner;
using testsupport::LinkedGenpatch;
using testsupport::RecordingHandler;

namespace
{

/** A patch linked to a recording engine and initialised at engine time 12.5 ms, with repeatable seeds. */
class GenpatchTest : public testsupport::LinkedGenpatchTest
{
protected:
    // A start time other than zero lets the tests tell a copied engine time from a default one.
    GenpatchTest()
        : LinkedGenpatchTest (12.5)
    {
    }

    // Works on bytes, so it serves both the float loop buffer and the double delays: a positive
    // zero is all zero bytes in either format. A reference of size zero counts as clear.
    bool allZero (DataRef& ref)
    {
        const auto* data = ref.getData();
        for (Index i = 0; i < ref.getSizeInBytes(); ++i)
            if (data[i] != 0)
                return false;
        return true;
    }
};

/** Records the order of what the engine delivers to the patch. */
class LoggingPatch : public genpatch
{
public:
    // Each override logs before it forwards, so an event raised inside the base call would still
    // appear after the one that caused it.
    void processDataViewUpdate (DataRefIndex index, MillisecondTime time) override
    {
        log.push_back ("dataref " + std::to_string (index));
        genpatch::processDataViewUpdate (index, time);
    }

    void processClockEvent (MillisecondTime time, ClockId clockId, bool hasValue, ParameterValue value) override
    {
        log.push_back ("clock " + std::to_string (clockId));
        genpatch::processClockEvent (time, clockId, hasValue, value);
    }

    void processParameterBangEvent (ParameterIndex index, MillisecondTime time) override
    {
        // Logs the parameter's id instead of its index, which lets the entry be compared directly
        // with startupBangsMixLast().
        log.push_back (std::string ("bang ") + getParameterId (index));
        genpatch::processParameterBangEvent (index, time);
    }

    void process (ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs, Index frames) override
    {
        log.push_back ("process");
        genpatch::process (inputs, numInputs, outputs, numOutputs, frames);
    }

    std::vector<std::string> log;
};

// Gives the expected bang order as log entries: indices 1 to 13 ascending, then index 0, which is
// mix.
std::vector<std::string> startupBangsMixLast()
{
    std::vector<std::string> bangs;
    for (ParameterIndex i = 1; i < genpatch::numParameters; ++i)
        bangs.push_back (std::string ("bang ") + patchParameters[i].id);
    bangs.push_back ("bang mix");
    return bangs;
}

} // namespace

//==============================================================================
TEST_F (GenpatchTest, DataReferencesCarryTheirNamesTagsAndIndicesInOrder)
{
    // 49 is one loop buffer, 16 main delays and 32 all-pass delays, two for each of the 16 lines.
    ASSERT_EQ (patch.getNumDataRefs(), 49u);

    std::vector<std::string> expected{"src1"};
    // Main delay names count from 27 to 42, so k = 1 at reference 1 is gen_01_delay_27_bufferobj.
    for (int k = 1; k <= 16; ++k)
        expected.push_back ("gen_01_delay_" + std::to_string (26 + k) + "_bufferobj");
    for (int k = 1; k <= 16; ++k)
        for (int stage = 1; stage <= 2; ++stage)
            expected.push_back ("gen_01_d" + std::to_string (k) + "_ap" + std::to_string (stage) + "_bufferobj");

    for (DataRefIndex i = 0; i < 49; ++i)
    {
        auto* ref = patch.getDataRef (i);
        ASSERT_NE (ref, nullptr);
        EXPECT_EQ (std::string (ref->getName()), expected[static_cast<std::size_t> (i)]);
        EXPECT_STREQ (ref->getTag(), "buffer~");
        EXPECT_EQ (ref->getFile(), nullptr);
        EXPECT_EQ (ref->getIndex(), i);
        // Only the loop buffer at index 0 is open to memory from outside; the delays are internal.
        EXPECT_EQ (ref->isInternal(), i != 0);
    }

    EXPECT_STREQ (patch.getDataRef (16)->getName(), "gen_01_delay_42_bufferobj");
    EXPECT_STREQ (patch.getDataRef (17)->getName(), "gen_01_d1_ap1_bufferobj");
    EXPECT_STREQ (patch.getDataRef (48)->getName(), "gen_01_d16_ap2_bufferobj");
    // An index just past either end answers null instead of reading outside the table.
    EXPECT_EQ (patch.getDataRef (49), nullptr);
    EXPECT_EQ (patch.getDataRef (-1), nullptr);
}

TEST_F (GenpatchTest, InitializeGivesEveryReferenceZeroedMemoryOfItsOwnAt44100)
{
    auto& loop = *patch.getDataRef (0);
    // Five seconds of mono audio at 44100 Hz, at 4 bytes a sample.
    EXPECT_EQ (loop.getSizeInBytes(), 220500u * 4u);
    EXPECT_EQ (loop.getType().type, DataType::float32AudioBuffer);
    EXPECT_EQ (loop.getType().channels, 1u);
    EXPECT_EQ (loop.getType().sampleRate, 44100.0);
    EXPECT_TRUE (loop.isAllocated());
    EXPECT_TRUE (allZero (loop));

    for (DataRefIndex i = 1; i < 49; ++i)
    {
        auto& ref = *patch.getDataRef (i);
        // The main delays hold 32768 doubles and the all-pass delays 131072, at 8 bytes each:
        // 262144 and 1048576 bytes.
        EXPECT_EQ (ref.getSizeInBytes(), i <= 16 ? 262144u : 1048576u) << i;
        EXPECT_EQ (ref.getType().type, DataType::float64AudioBuffer);
        EXPECT_EQ (ref.getType().channels, 1u);
        EXPECT_TRUE (ref.isAllocated());
        EXPECT_TRUE (allZero (ref)) << i;
    }

    // Half a second is 22050 samples; the memory is rounded up to the power of two 32768, so that
    // the mask 32767 can wrap a position with a bitwise and. The two seconds of an all-pass delay,
    // 88200, round up to 131072 in the same way.
    EXPECT_EQ (patch.mainDelayMemory (0).maxDelay, 22050u);
    EXPECT_EQ (patch.mainDelayMemory (0).mask, 32767u);
    EXPECT_EQ (patch.allpassDelayMemory (15, 1).maxDelay, 88200u);
    EXPECT_EQ (patch.allpassDelayMemory (15, 1).mask, 131071u);

    // The recorder's view sees the memory from the first data-view update on.
    EXPECT_EQ (patch.loopView->getSize(), 0u);
}

TEST_F (GenpatchTest, AFreshInstanceAnswersTheInitialParameterValuesTheRateAndTheEngineTime)
{
    struct Initial
    {
        const char* id;
        double value;
    };

    // In runtime index order: what a new instance holds before any host or preset sets a value.
    const Initial initial[] = {
        {"mix", 50.0},
        {"fbc", 0.0},
        {"baseDelay", 999.0},
        {"damp", 20.0},
        {"modulation", 20.0},
        {"fx_mix", 40.0},
        {"shape", 0.01},
        {"gain", 0.54},
        {"modRate", 0.1},
        {"spread", 0.01},
        {"duration", 5000.0},
        {"octave_onoff", 1.0},
        {"buff_lock", 0.0},
        {"buff_clear", 0.0},
    };

    // Must stop the test on a mismatch, since the loop below indexes the expected table by the
    // patch's own count.
    ASSERT_EQ (patch.getNumParameters(), std::size (initial));

    for (ParameterIndex i = 0; i < patch.getNumParameters(); ++i)
    {
        EXPECT_STREQ (patch.getParameterId (i), initial[i].id);
        EXPECT_EQ (patch.getParameterValue (i), initial[i].value) << initial[i].id;
    }

    EXPECT_EQ (patch.getSampleRate(), 44100.0);
    // Initialising sets a sample rate but no block size; that arrives with prepareToProcess.
    EXPECT_EQ (patch.getMaxBlockSize(), 0u);
    EXPECT_EQ (patch.getPatcherTime(), 12.5);
}

TEST_F (GenpatchTest, TheLoopRecordsNothingUntilTheStartupSetsTheRecordState)
{
    // Prepares without starting up, so the blocks are really processed while the recorder still
    // lacks its gains.
    linked.prepare (44100.0, 512);

    const auto runNoise = [this] (std::uint64_t seed)
    {
        const auto input = testsupport::makeNoise (22050, 0.5, seed);
        std::vector<double> out (512);

        // Only whole blocks are run: 43 of them cover 22016 of the 22050 samples and the last 34
        // are left out.
        for (std::size_t start = 0; start + 512 <= input.size(); start += 512)
        {
            const double* ins[] = {input.data() + start, input.data() + start};
            // Both channels write to one scratch buffer, because only the loop buffer is examined.
            double* const outs[] = {out.data(), out.data()};
            patch.process (ins, 2, outs, 2, 512);
        }
    };

    runNoise (1);
    EXPECT_TRUE (testsupport::loopBufferIsClear (patch)) << "half a second of input, and still nothing recorded";

    // Delivers the queued start-up, whose clock event raises the record gain target to 1.0. The
    // same kind of input now reaches the loop.
    linked.startUp();
    runNoise (2);
    EXPECT_FALSE (testsupport::loopBufferIsClear (patch));
}

TEST_F (GenpatchTest, InitializeQueuesTheDataViewUpdatesTheStartupClockAndTheBangsWithMixLast)
{
    // Initialising queues the references in plain index order with the loop buffer first, unlike
    // the signal setup, which reports it last.
    ASSERT_EQ (engine.dataRefUpdates.size(), 49u);
    for (DataRefIndex i = 0; i < 49; ++i)
        EXPECT_EQ (engine.dataRefUpdates[static_cast<std::size_t> (i)], i);

    ASSERT_EQ (engine.clocks.size(), 1u);
    EXPECT_EQ (engine.clocks[0].id, -871642103);
    // The same id written as its 32-bit pattern: 0xcc0bcc09 is 3423325193 unsigned, and
    // subtracting 2^32 gives -871642103.
    EXPECT_EQ (engine.clocks[0].id, static_cast<ClockId> (static_cast<std::int32_t> (0xcc0bcc09u)));
    // The cast compares the pointers as EventTarget, the type the engine stores, since a base
    // subobject may have a different address from the patch.
    EXPECT_EQ (engine.clocks[0].target, static_cast<EventTarget*> (&patch));
    EXPECT_EQ (engine.clocks[0].time, 12.5);

    std::vector<std::string> bangs;
    for (const auto& bang : engine.bangs)
    {
        bangs.push_back (std::string ("bang ") + patch.getParameterId (bang.index));
        EXPECT_EQ (bang.time, 12.5);
    }
    // The patch queues the bangs already sorted, so the engine only has to deliver them in order.
    EXPECT_EQ (bangs, startupBangsMixLast());
}

TEST_F (GenpatchTest, StartupClockSetsTheRecorderToRecordOverHalfTheOldContent)
{
    patch.processClockEvent (12.5, genpatch::startupClockId, false, 0.0);
    EXPECT_EQ (patch.recordGainTarget, 1.0);
    EXPECT_EQ (patch.overdubGainTarget, 0.5);

    // 0.25 is a value the start-up clock does not set, so a clock with an unknown id that ran the
    // same code would be noticed.
    patch.recordGainTarget = 0.25;
    patch.processClockEvent (12.5, 12345, false, 0.0);
    EXPECT_EQ (patch.recordGainTarget, 0.25);
}

TEST_F (GenpatchTest, LoopBufferViewsFollowLentMemoryAfterADataViewUpdate)
{
    // The lent memory has as many samples as the patch's own buffer, so the pointer checks, not
    // the size, prove which memory is in use.
    std::vector<float> lent (220500, 0.25f);
    auto& loop = *patch.getDataRef (0);
    loop.setExternalMemory (reinterpret_cast<std::uint8_t*> (lent.data()), lent.size() * sizeof (float));

    // Lending memory alone does not move the views; they are refreshed by this update, as the
    // engine would deliver it.
    patch.processDataViewUpdate (0, 20.0);

    EXPECT_EQ (patch.loopView->getSize(), 220500u);
    EXPECT_EQ (patch.loopView->getChannels(), 1u);
    // The view points straight at the vector's samples without a copy, so the owner must keep them
    // alive as long as the patch uses them.
    EXPECT_EQ (patch.loopView->getData(), lent.data());
    EXPECT_EQ (patch.loopBufferView->getData(), lent.data());
    EXPECT_EQ (patch.getPatcherTime(), 20.0);
}

TEST_F (GenpatchTest, DataViewUpdateOfADelayRefreshesItsMemoryAndAnUnknownIndexChangesNothing)
{
    // Reference 5 is delay 4, because reference 0 is the loop buffer and the delay table starts at
    // reference 1.
    patch.processDataViewUpdate (5, 0.0);
    EXPECT_EQ (patch.delayMemory[4].data, reinterpret_cast<double*> (patch.getDataRef (5)->getData()));
    EXPECT_EQ (patch.delayMemory[4].frames, 32768u);

    // A copy of the whole delay table, taken before the two updates whose indices lie outside 0 to
    // 48.
    const auto before = patch.delayMemory;
    const auto* loopData = patch.loopView->getData();
    patch.processDataViewUpdate (60, 0.0);
    patch.processDataViewUpdate (-1, 0.0);

    for (std::size_t d = 0; d < genpatch::numDelays; ++d)
        EXPECT_EQ (patch.delayMemory[d].data, before[d].data);
    EXPECT_EQ (patch.loopView->getData(), loopData);
}

TEST (GenpatchVoicesTest, GrainsStartAboutOneLoopLengthInAndEachTriggerMovesTheTriggerRateByUpToHalfAnOctave)
{
    // Two settings no parameter reaches: a grain starts (1 + g) loop lengths
    // into the loop, g a normal deviate of standard deviation 1 / sqrt (8),
    // and every trigger scales the trigger rate by 2^(u / 2), u drawn from [-1, 1).
    const auto runner = GenpatchRunner::withFixedRandom();
    runner->set (PatchParameterIndex::duration, 500.0); // short grains leave voices free for the triggers

    // Five seconds at 44100 Hz. Dividing a start position by it gives loop lengths, the unit of
    // the expected mean and deviation.
    const double loopFrames = 220500.0;
    std::vector<double> starts;
    std::array<double, MicroLoopPlayer::numVoices> lastStarts{};
    // Both begin outside the possible range of about 0.707 to 1.414, so the first reading replaces
    // them.
    double lowestRate = 2.0, highestRate = 0.0;

    // 861 blocks, close to ten seconds, give enough grains for the statistics below.
    for (int block = 0; block < 10 * 44100 / 512; ++block)
    {
        runner->runSilence (512);

        for (std::size_t v = 0; v < MicroLoopPlayer::numVoices; ++v)
        {
            // A new grain is recognised by a changed start position, checked once a block. A voice
            // that has not played yet stays equal to the initial zero and is not counted.
            const auto start = runner->patch->microLoops.getVoice (v).getGrain().voiceStart;

            if (start != lastStarts[v])
                starts.push_back (start / loopFrames);

            lastStarts[v] = start;
        }

        lowestRate = std::min (lowestRate, runner->patch->triggerPhasor.getRateFactor());
        highestRate = std::max (highestRate, runner->patch->triggerPhasor.getRateFactor());
    }

    // Stops before the division by the count, and keeps the tolerances below from being applied to
    // too few grains.
    ASSERT_GT (starts.size(), 50u);

    double sum = 0.0, sumOfSquares = 0.0;
    for (const auto start : starts)
    {
        sum += start;
        sumOfSquares += start * start;
    }

    const auto mean = sum / static_cast<double> (starts.size());
    // The deviation is the root of the mean square minus the squared mean; for the expected
    // distribution it is about 0.354.
    const auto deviation = std::sqrt (sumOfSquares / static_cast<double> (starts.size()) - mean * mean);
    EXPECT_NEAR (mean, 1.0, 0.1) << starts.size() << " grains";
    EXPECT_NEAR (deviation, 1.0 / std::sqrt (8.0), 0.06) << starts.size() << " grains";

    // The outer bounds are hard limits on the factor, while the inner ones, about 0.758 and 1.320,
    // require draws close to both ends. A factor stuck at 1 would pass the first kind and fail the
    // second.
    EXPECT_GE (lowestRate, std::pow (2.0, -0.5));
    EXPECT_LT (lowestRate, std::pow (2.0, -0.4));
    EXPECT_LE (highestRate, std::pow (2.0, 0.5));
    EXPECT_GT (highestRate, std::pow (2.0, 0.4));
}

TEST (GenpatchLifetimeTest, DestroyingThePatchLeavesLentMemoryWithItsOwner)
{
    FixedPatchRandom fixedRandom;
    std::vector<float> lent (1000, 0.5f);

    {
        // The inner scope ends the patch's life while the vector is still alive.
        LinkedGenpatch linked;
        linked.patch.getDataRef (0)->setExternalMemory (reinterpret_cast<std::uint8_t*> (lent.data()), lent.size() * sizeof (float));
        linked.patch.processDataViewUpdate (0, 0.0);
    }

    // Read after the patch is gone: its destructor must neither clear nor free the samples, which
    // the vector releases itself.
    EXPECT_EQ (lent.front(), 0.5f);
    EXPECT_EQ (lent.back(), 0.5f);
}

//==============================================================================
TEST (GenpatchSeedingTest, TwoInstancesGetDifferentNoiseSeedsWithinTheSameClockTick)
{
    // The fixed clock value is shared by both instances, so the draws from the shared generator
    // are all that can separate their seeds.
    FixedPatchRandom fixedRandom ({{1, 2, 3, 4}}, 42);

    LinkedGenpatch first, second;
    const auto& a = first.patch.noise;
    const auto& b = second.patch.noise;

    for (std::size_t g = 0; g < genpatch::numNoiseGenerators; ++g)
    {
        EXPECT_NE (a[g].getWords(), b[g].getWords()) << g;

        // The eight generators inside one instance must differ from one another too, or their
        // noise would be identical.
        for (std::size_t h = g + 1; h < genpatch::numNoiseGenerators; ++h)
            EXPECT_NE (a[g].getWords(), a[h].getWords());
    }

    // The same starting words and clock give the same seeds again.
    FixedPatchRandom again ({{1, 2, 3, 4}}, 42);
    // Takes the same eight draws that the first instance took, because the shared generator has
    // just been put back to its starting words.
    LinkedGenpatch third;

    for (std::size_t g = 0; g < genpatch::numNoiseGenerators; ++g)
        EXPECT_EQ (third.patch.noise[g].getWords(), a[g].getWords());
}

TEST (GenpatchSeedingTest, InstancesInitialisingOnTwoThreadsAtOnceStillGetDistinctSeeds)
{
    // With the clock held at 0, two threads that received the same draw would end up with equal
    // seeds.
    FixedPatchRandom fixedRandom (NoiseGenerator::Words{{9, 8, 7, 6}}, 0);
    std::unique_ptr<LinkedGenpatch> a, b;

    std::thread first ([&a]
                       { a = std::make_unique<LinkedGenpatch>(); });
    std::thread second ([&b]
                        { b = std::make_unique<LinkedGenpatch>(); });
    // Both threads must finish before the pointers they assign are read.
    first.join();
    second.join();

    std::set<NoiseGenerator::Words> seeds;
    for (std::size_t g = 0; g < genpatch::numNoiseGenerators; ++g)
    {
        seeds.insert (a->patch.noise[g].getWords());
        seeds.insert (b->patch.noise[g].getWords());
    }
    // Two instances with eight generators each; the set drops duplicates, so any shared seed would
    // lower the count.
    EXPECT_EQ (seeds.size(), 16u);

    // Sixteen whole draws in all, whichever thread took which.
    NoiseGenerator reference (NoiseGenerator::Words{{9, 8, 7, 6}});
    for (int i = 0; i < 16; ++i)
        reference.nextWord();
    // Equal end states show that no draw was lost or taken twice when the threads overlapped. The
    // seeds alone could differ and still hide that.
    EXPECT_EQ (s_globalRandom.getWords(), reference.getWords());
}

TEST (GenpatchSeedingTest, EachSeedIsTheClockPlusTenThousandTimesTheMagnitudeOfOneDrawInMicroUnits)
{
    FixedPatchRandom fixedRandom ({{1, 2, 3, 4}}, 7);
    LinkedGenpatch linked;
    const auto& patch = linked.patch;

    // The first draw from {1, 2, 3, 4} is the word 5, which gives exactly -1.
    NoiseGenerator expected;
    // A magnitude of 1 times 10000, plus the clock value 7, makes 10007; in micro units that is
    // 10007000000.
    expected.seed (10007000000ull);
    EXPECT_EQ (patch.noise[0].getWords(), expected.getWords());

    NoiseGenerator reference (NoiseGenerator::Words{{1, 2, 3, 4}});
    // Skips the draw already used for generator 0, so the next one belongs to generator 1.
    reference.nextWord();
    const double r = std::abs (reference.nextUniform()) * 10000.0;
    // The cast drops the fraction, so the arithmetic must run in the same order as in the patch to
    // reach the same integer.
    expected.seed (static_cast<std::uint64_t> ((r + 7.0) * 1000000.0));
    EXPECT_EQ (patch.noise[1].getWords(), expected.getWords());

    // Eight draws per instance.
    for (int i = 0; i < 6; ++i)
        reference.nextWord();
    // One word and one uniform value were drawn above, and six more words bring the reference to
    // eight.
    EXPECT_EQ (s_globalRandom.getWords(), reference.getWords());
}

//==============================================================================
TEST (GenpatchStartupTest, FirstBlockDeliversDataViewsThenTheStartupClockThenTheBangsWithMixLast)
{
    FixedPatchRandom fixedRandom;
    BasicGenpatchRunner<LoggingPatch> runner (44100.0, 64);
    RecordingHandler handler;
    // Attached before the first block, because the start-up and its echoes happen inside that
    // block.
    auto parameterInterface = runner.core->createParameterInterface (ParameterEventInterface::Synchronous, &handler);

    runner.run (std::vector<double> (64, 0.1));

    std::vector<std::string> expected;
    for (int i = 0; i < 49; ++i)
        expected.push_back ("dataref " + std::to_string (i));
    expected.push_back ("clock -871642103");
    for (const auto& bang : startupBangsMixLast())
        expected.push_back (bang);
    // Then the updates caused by the signal setup, main and all-pass delays first.
    for (int i = 1; i < 49; ++i)
        expected.push_back ("dataref " + std::to_string (i));
    // The setup resizes the delays before the loop buffer, so index 0 comes last here although it
    // led the first round.
    expected.push_back ("dataref 0");
    expected.push_back ("process");

    // Comparing whole lists also proves that nothing else was delivered and that process came
    // after every update.
    EXPECT_EQ (runner.patch->log, expected);

    // The start-up echoes every parameter between the start-up events, "mix" last.
    const auto echoes = handler.receivedOf<ParameterEvent>();
    ASSERT_EQ (echoes.size(), 14u);
    EXPECT_EQ (echoes.back().index, PatchParameterIndex::mix);
    EXPECT_EQ (echoes.back().value, 50.0);
    ASSERT_EQ (handler.receivedOf<StartupEvent>().size(), 2u);

    parameterInterface.reset();
}

TEST (GenpatchStartupTest, StartupAppliesEveryParameterThroughItsSetPath)
{
    FixedPatchRandom fixedRandom;
    GenpatchRunner runner;
    // One block delivers the start-up and then runs 512 samples, about 11.6 ms at 44100 Hz. That
    // is long enough for the ten-millisecond mix ramp checked at the end.
    runner.runSilence (512);
    auto* patch = runner.patch;

    // A fresh instance answers 999.0 and 20.0. The bangs send those values through the parameters'
    // constraints, which move them slightly, so these numbers show that the set path ran.
    EXPECT_DOUBLE_EQ (patch->getParameterValue (PatchParameterIndex::baseDelay), 998.998997995992);
    EXPECT_DOUBLE_EQ (patch->getParameterValue (PatchParameterIndex::modulation), 20.202020202020204);

    EXPECT_DOUBLE_EQ (patch->gen_01_baseDelay, 998.998997995992);
    EXPECT_DOUBLE_EQ (patch->gen_01_damping, 0.34);
    EXPECT_DOUBLE_EQ (patch->gen_01_loopBlend, 0.4);
    EXPECT_DOUBLE_EQ (patch->gen_01_voiceLength, 5000.0);
    // The depth is 0.03 of the constrained modulation value, about 0.606, and the jitter depth is
    // always 1 more, about 1.606.
    EXPECT_DOUBLE_EQ (patch->gen_01_modDepth, 20.202020202020204 * 0.03);
    EXPECT_DOUBLE_EQ (patch->gen_01_jitterDepth, 1.0 + 20.202020202020204 * 0.03);
    EXPECT_EQ (patch->gen_01_octaveJumps, 1.0);
    EXPECT_EQ (patch->gen_01_windowShape, 0.01);
    EXPECT_EQ (patch->gen_01_spread, 0.01);
    EXPECT_EQ (patch->gen_01_recirculation, 0.0);
    EXPECT_EQ (patch->gen_01_allpassGain, 0.54);
    EXPECT_EQ (patch->gen_01_modRate, 0.1);
    EXPECT_EQ (patch->recordGainTarget, 1.0);
    EXPECT_EQ (patch->overdubGainTarget, 0.5);

    // The loop buffer was cleared once by "buff_clear" and the recorder sees it.
    EXPECT_EQ (patch->loopView->getSize(), 220500u);
    // The delay table holds the 16 main delays first and the 32 all-pass delays after them, so 0
    // and 47 check one of each kind.
    EXPECT_EQ (patch->delayMemory[0].frames, 32768u);
    EXPECT_EQ (patch->delayMemory[47].frames, 131072u);

    // The mix ramp reaches 0.5 ten milliseconds after the bang.
    EXPECT_DOUBLE_EQ (patch->mixRamp.value, 0.5);
    EXPECT_EQ (patch->sampleCounter, 512u);
}

//==============================================================================
TEST (GenpatchListSortTest, StartupKeysPutMixLastAndKeepTheOthersInOrder)
{
    patchindexlist keys, indices;
    for (std::uint64_t i = 0; i < 14; ++i)
    {
        indices.push (i);
        // Only mix, at index 0, gets a larger key; the other thirteen share key 0.
        keys.push (i == 0 ? 6 : 0);
    }

    // The bounds are inclusive, so 13 is the last of the 14 entries. A quicksort need not keep
    // equal keys in order, and the start-up relies on it doing so for exactly this input.
    genpatch::listquicksort (keys, indices, 0, 13, true);

    for (std::uint64_t i = 0; i < 13; ++i)
        EXPECT_EQ (indices[i], i + 1);
    EXPECT_EQ (indices[13], 0u);
    EXPECT_EQ (keys[13], 6u);
}

TEST (GenpatchListSortTest, SortsAnyKeysAscendingAndMovesTheOtherListAlong)
{
    // Unsorted, with repeated keys 3 and 8 and a zero, so the partitioning has to cope with ties
    // and with the smallest possible key.
    const std::uint64_t values[] = {9, 3, 7, 3, 0, 12, 5, 1, 8, 8, 2};
    patchindexlist keys, other;
    for (auto v : values)
    {
        keys.push (v);
        // Ten times its key, so each entry can still be matched to its partner after the sort.
        other.push (v * 10);
    }

    // The last position is passed as a signed number, 10 for these eleven keys.
    genpatch::listquicksort (keys, other, 0, static_cast<std::int64_t> (keys.size()) - 1, true);

    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        // Fails if a swap was made in the keys but not in the companion list.
        EXPECT_EQ (other[i], keys[i] * 10);

        if (i > 0)
        {
            EXPECT_LE (keys[i - 1], keys[i]);
        }
    }
}

TEST (GenpatchListSortTest, SwappingWithAPositionPastTheEndReadsZero)
{
    patchindexlist l;
    l.push (4);
    l.push (5);

    // Position 7 does not exist in a list of two, so it reads as 0 and that 0 lands at position 0
    // in place of the 4. The neighbour keeps its 5.
    genpatch::listswapelements (l, 0, 7);
    EXPECT_EQ (l[0], 0u);
    EXPECT_EQ (l[1], 5u);
}
