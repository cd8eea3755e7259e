// The core object with its blocks on one thread while others set its parameters.
// Also built with ThreadSanitizer (runtime_tsan_tests), which must stay quiet.

#include "runtime/CoreObject.h"

#include "tests/support/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace PRT;
using testsupport::RecordingPatcher;

namespace
{

/** 16 ms blocks at 1000 Hz: longer than the interface's publication interval, so
    every block reports what the patch changed in it. */
constexpr double sampleRate = 1000.0;
constexpr Index blockFrames = 16;

/** Runs one block of silence through the core object, as a host does. */
class BlockRunner
{
public:
    explicit BlockRunner (CoreObject& coreToUse)
        : core (coreToUse)
        , data (2, std::vector<float> (blockFrames))
    {
        for (auto& channel : data)
            pointers.push_back (channel.data());
    }

    void run() { core.process (pointers.data(), 2, pointers.data(), 2, blockFrames); }

private:
    CoreObject& core;
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

} // namespace

//==============================================================================
// The patch changes every parameter to 2 in a block; as the block ends and reports
// those changes one after the other, another thread sets them to 2 as well, one
// after the other. Whichever comes first for a parameter, it must read 2 afterwards
// and the next block must hand the patch 2: a report must never undo a set that
// wrote the very value it reported.
TEST (CoreObjectConcurrencyTest, ASetOfTheValueThePatchReportsAsTheBlockEndsIsNeverUndone)
{
    // The block reports the parameters in index order while the producer sets them
    // in the opposite order: somewhere in each round the two meet on one parameter,
    // each time at a slightly different moment.
    constexpr Index numParameters = 64;
    constexpr int numRounds = 2000;

    auto* patch = new RecordingPatcher (2, 2, numParameters);
    CoreObject core{UniquePtr<PatcherInterface> (patch)};
    core.prepareToProcess (sampleRate, blockFrames, true);
    BlockRunner blocks (core);
    blocks.run();

    std::atomic<int> blockEnding{0}, setDone{0};
    std::atomic<bool> stop{false};

    std::thread producer ([&]
                          {
        for (int round = 1; round <= numRounds; ++round)
        {
            while (blockEnding.load() < round)
            {
                if (stop.load())
                    return;
            }

            for (Index i = numParameters; i-- > 0;)
                core.setParameterValue (i, 2.0, 0.0);

            setDone.store (round);
        } });

    int numReadOld = 0, numHandedOld = 0;

    for (int round = 1; round <= numRounds; ++round)
    {
        // The caller's 1 reaches the patch, which reports it: every parameter holds 1
        // and no set waits.
        for (Index i = 0; i < numParameters; ++i)
            core.setParameterValue (i, 1.0, 0.0);

        patch->onProcess = nullptr;
        blocks.run();

        // The racing block: the patch makes every parameter 2 itself, and the
        // producer sets them to 2 (last index first) while the block ends and
        // reports them.
        patch->onProcess = [&blockEnding, round] (RecordingPatcher& self)
        {
            for (Index i = 0; i < numParameters; ++i)
                self.setParameterValue (i, 2.0, 0.0);

            blockEnding.store (round);
        };
        blocks.run();

        while (setDone.load() < round)
            std::this_thread::yield();

        for (Index i = 0; i < numParameters; ++i)
            numReadOld += core.getParameterValue (i) != 2.0 ? 1 : 0;

        patch->onProcess = nullptr;
        blocks.run();

        for (Index i = 0; i < numParameters; ++i)
            numHandedOld += patch->values[i] != 2.0 ? 1 : 0;

        patch->log.clear();
    }

    stop.store (true);
    producer.join();

    EXPECT_EQ (numReadOld, 0) << "parameters that read the value before the set, of " << numRounds * numParameters;
    EXPECT_EQ (numHandedOld, 0) << "parameters whose next block handed the patch the value before the set, of " << numRounds * numParameters;
}

// One thread makes changes of many parameters, of each a change for a time in the
// next blocks and then one for the time that has come, while blocks run and move
// the time on between its look at the engine's time and its change. Of each
// parameter the patch receives the changes in time order, those of one time in the
// order made; a change reaches it after one made later only when the later one had
// an earlier time; none twice; and the last one.
TEST (CoreObjectConcurrencyTest, ChangesForLaterTimesAndOnesWhoseTimeHasComeArriveInTheOrderMadeWhileBlocksRun)
{
    // Many parameters, of which the changes go to the last ones, so that the block
    // takes a while to reach their due values after it has emptied the queue.
    constexpr Index numParameters = 128, numChanged = 32;
    constexpr int numChanges = 20000;
    constexpr double valueStep = 100.0 / numChanges; // each change's value tells its place

    auto* patch = new RecordingPatcher (2, 2, numParameters);
    CoreObject core{UniquePtr<PatcherInterface> (patch)};
    core.prepareToProcess (sampleRate, blockFrames, true);
    BlockRunner blocks (core);

    std::atomic<double> blockStartMs{0.0};
    patch->onProcess = [&blockStartMs] (RecordingPatcher& self)
    { blockStartMs.store (self.engine->getCurrentTime()); };

    std::atomic<bool> producing{true};
    std::vector<double> timesMade (numChanges, 0.0);

    std::thread producer ([&]
                          {
        for (int i = 0; i < numChanges; ++i)
        {
            // The later times run from the block that runs to two blocks on: by the
            // time such a change is made, its time may have come already.
            const auto index = numParameters - 1 - static_cast<ParameterIndex> ((i / 2) % static_cast<int> (numChanged));
            const auto time = i % 2 == 1 ? 0.0 : blockStartMs.load() + static_cast<double> ((i / 2) % 7) * 5.0;
            timesMade[static_cast<std::size_t> (i)] = time;
            core.setParameterValue (index, i * valueStep, time);
        }

        producing.store (false); });

    while (producing.load())
        blocks.run();

    producer.join();

    for (int i = 0; i < 4; ++i)
        blocks.run();

    std::vector<int> numReceived (numChanges, 0);
    int numOutOfTimeOrder = 0, numOutOfOrderMade = 0;

    // Of each parameter: the latest-made change received before the time of the
    // last one received, and the one received at that time.
    struct Seen
    {
        int latestBefore = -1, latestAtTime = -1;
        double lastTime = -1.0;
    };

    std::vector<Seen> seen (numParameters);

    for (const auto& change : patch->deliveries ("param"))
    {
        const auto place = static_cast<int> (std::lround (change.value / valueStep));
        ASSERT_TRUE (place >= 0 && place < numChanges) << change.value;
        ++numReceived[static_cast<std::size_t> (place)];

        auto& of = seen[static_cast<std::size_t> (change.id)];

        if (change.time != of.lastTime)
        {
            numOutOfTimeOrder += change.time < of.lastTime ? 1 : 0;
            of.latestBefore = std::max (of.latestBefore, of.latestAtTime);
            of.latestAtTime = -1;
            of.lastTime = change.time;
        }

        // Of one time, in the order made. After a change made later, only one that
        // keeps a time of its own, later than that change's: one whose time had come
        // would have reached the patch before it.
        numOutOfOrderMade += place <= of.latestAtTime ? 1 : 0;
        numOutOfOrderMade += place < of.latestBefore && change.time != timesMade[static_cast<std::size_t> (place)] ? 1 : 0;
        of.latestAtTime = place;
    }

    int numRepeated = 0;

    for (const auto n : numReceived)
        numRepeated += n > 1 ? 1 : 0;

    EXPECT_EQ (numOutOfTimeOrder, 0);
    EXPECT_EQ (numOutOfOrderMade, 0);
    EXPECT_EQ (numRepeated, 0);
    EXPECT_EQ (numReceived.back(), 1) << "the last change";
}
