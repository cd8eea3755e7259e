// The built bundle's state saved and restored through its VST3 interfaces directly:
// host streams that return fewer bytes than asked for, restores from two threads, and
// a host that holds a lock of its own while it loads a state.

#include "tests/host/DirectHost.h"
#include "tests/host/DirectHostStates.h"
#include "tests/support/ScopedWatchdog.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Steinberg;
using namespace std::chrono_literals;
using corva::test::DirectHostTest;
namespace vst3 = corva::vst3;

namespace
{
using Vst3DirectHostState = DirectHostTest;
using Vst3DirectHostStateConcurrency = DirectHostTest;

/** Waits, without a bound on how soon, until the condition holds; false when it still
    does not after the limit, which only a broken plug-in reaches. */
bool waitUntil (const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;

    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return condition();

        std::this_thread::sleep_for (1ms);
    }

    return true;
}

/** The number of references to a host object that anyone holds. */
uint32 countReferences (FUnknown& object)
{
    const auto withOneMore = object.addRef();
    object.release();
    return withOneMore - 1;
}

/** The controller's values of the parameters of someValues, in that order. */
std::vector<double> readSomeValues (const vst3::Vst3Plugin& plugin)
{
    std::vector<double> values;

    for (const auto& [id, value] : corva::test::someValues)
        values.push_back (plugin.getParameter (vst3::Vst3Plugin::parameterIdFor (id)));

    return values;
}
} // namespace

TEST_F (Vst3DirectHostState, aStreamThatReturnsShortReadsRestoresWhatTheWholeBlockRestores)
{
    const auto saved = corva::test::makeStateOfANewInstance (*module, corva::test::someValues);
    ASSERT_FALSE (saved.empty());

    // What the state restores to, read from a stream that hands out all of it at once.
    auto whole = createPlugin();
    ASSERT_NE (whole, nullptr);
    const auto untouched = whole->getState();
    ASSERT_EQ (whole->setState (saved), kResultTrue);
    const auto expected = whole->getState();
    ASSERT_FALSE (expected == untouched);

    for (const auto maxBytesPerRead : {1, 7, 100})
    {
        SCOPED_TRACE (std::to_string (maxBytesPerRead) + " bytes per read");
        auto plugin = createPlugin();
        ASSERT_NE (plugin, nullptr);

        vst3::MemoryStream::Options options;
        options.maxBytesPerRead = maxBytesPerRead;
        EXPECT_EQ (plugin->setState (saved, options), kResultTrue);
        EXPECT_TRUE (plugin->getState() == expected) << "the restore differs from the whole block's";
    }
}

//==============================================================================
TEST_F (Vst3DirectHostStateConcurrency, twoRestoresAtOnceReportNoEditsToTheHost)
{
    auto plugin = createPlugin();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->start (48000.0, 64), kResultOk);

    const auto first = corva::test::makeState (*plugin, corva::test::someValues);
    const auto second = corva::test::makeState (*plugin, corva::test::otherValues);
    ASSERT_FALSE (first.empty());
    ASSERT_FALSE (second.empty());
    ASSERT_FALSE (first == second);

    // A restore changes every parameter that differs, and the client layer holds
    // those changes back from the host, which reads the restored values itself. A
    // change it lets through travels to the host as an edit of the plug-in's own, in
    // the next block's output parameter changes.
    std::vector<float> left (64), right (64);
    auto edits = vst3::ComPtr<vst3::OutputParameterChanges>::adopt (new vst3::OutputParameterChanges());
    const auto numEditsAfterTheNextBlock = [&]
    {
        edits->clear();
        EXPECT_EQ (plugin->processStereo (left.data(), right.data(), 64, nullptr, edits.get()), kResultTrue);
        return edits->getPoints().size();
    };

    ASSERT_EQ (numEditsAfterTheNextBlock(), 0u);
    ASSERT_EQ (plugin->setState (first), kResultTrue);
    ASSERT_EQ (numEditsAfterTheNextBlock(), 0u);

    corva::test::restoreTwoAtOnce (*plugin, first, second, 20);
    EXPECT_EQ (numEditsAfterTheNextBlock(), 0u);
}

//==============================================================================
TEST_F (Vst3DirectHostStateConcurrency, aStateLoadedUnderTheHostsOwnLockReturnsAndTheHostHearsOfItsValuesAfterwards)
{
    const auto saved = corva::test::makeStateOfANewInstance (*module, corva::test::someValues);
    ASSERT_FALSE (saved.empty());

    // The host holds its lock while it loads the state (setState, then
    // setComponentState), and its handler takes the same lock when it hears of a
    // restart and reads the controller's values back, as hosts refresh their copy.
    corva::test::HostLock hostLock;
    std::vector<double> valuesTheHostReadBack;
    auto plugin = createPlugin (vst3::Vst3Plugin::Connection::direct, corva::test::hostThatLocksAroundLoads);
    ASSERT_NE (plugin, nullptr);
    auto& handler = plugin->getHandler();
    handler.setRestartCallback ([&] (int32)
                                {
                                    const std::lock_guard<corva::test::HostLock> guard (hostLock);
                                    valuesTheHostReadBack = readSomeValues (*plugin); });

    std::vector<double> valuesAtReturn;

    {
        const testsupport::ScopedWatchdog watchdog (60s, "loading a state while the host holds the lock that its handler takes");
        const std::lock_guard<corva::test::HostLock> guard (hostLock);
        ASSERT_EQ (plugin->loadState (saved), kResultOk);
        valuesAtReturn = readSomeValues (*plugin);
    }

    // The controller holds the state's values when the call returns.
    ASSERT_EQ (valuesAtReturn.size(), std::size (corva::test::someValues));

    for (std::size_t i = 0; i < valuesAtReturn.size(); ++i)
        EXPECT_NEAR (valuesAtReturn[i], corva::test::someValues[i].second, 0.01) << corva::test::someValues[i].first;

    ASSERT_TRUE (waitUntil ([&]
                            { return handler.numRestarts.load() > 0; },
                            60s))
        << "the host was never told that the parameter values changed";
    EXPECT_NE (handler.restartFlags.load() & Vst::kParamValuesChanged, 0);
    EXPECT_EQ (valuesTheHostReadBack, valuesAtReturn);
}

TEST_F (Vst3DirectHostStateConcurrency, aHostHearsOfRestoredValuesOnItsOwnThreadInsideTheLoadOrAfterItWhereItLocksAndOnlyWhenTheyChanged)
{
    const auto saved = corva::test::makeStateOfANewInstance (*module, corva::test::someValues);
    ASSERT_FALSE (saved.empty());

    struct Case
    {
        const char* hostName;
        bool isToldInsideTheLoad;
    };

    // Hosts read the values back when told, on the thread that loaded the state.
    // One that holds its lock around the load is told after it, by the plug-in's
    // message thread while the host has given it no run loop (its editor is closed).
    const Case cases[] = {
        {vst3::HostApplication::defaultName, true},
        {"Some Other Host 3.1", true},
        {corva::test::hostThatLocksAroundLoads, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostName);
        auto plugin = createPlugin (vst3::Vst3Plugin::Connection::direct, c.hostName);
        ASSERT_NE (plugin, nullptr);

        std::mutex readBackLock;
        std::vector<double> valuesTheHostReadBack;
        std::thread::id restartThread;
        auto& handler = plugin->getHandler();
        handler.setRestartCallback ([&] (int32)
                                    {
                                        const std::lock_guard<std::mutex> guard (readBackLock);
                                        valuesTheHostReadBack = readSomeValues (*plugin);
                                        restartThread = std::this_thread::get_id(); });

        ASSERT_EQ (plugin->loadState (saved), kResultOk);
        const auto numRestartsAtReturn = handler.numRestarts.load();
        const auto valuesAtReturn = readSomeValues (*plugin);

        // A host told inside the load has heard of it when the load returns. One told
        // after it hears of it from another thread, which nothing here holds back:
        // that it is not the loading thread is checked below.
        if (c.isToldInsideTheLoad)
            EXPECT_EQ (numRestartsAtReturn, 1);

        ASSERT_TRUE (waitUntil ([&]
                                { return handler.numRestarts.load() > 0; },
                                60s))
            << "the host was never told that the parameter values changed";

        {
            const std::lock_guard<std::mutex> guard (readBackLock);
            EXPECT_NE (handler.restartFlags.load() & Vst::kParamValuesChanged, 0);
            EXPECT_EQ (valuesTheHostReadBack, valuesAtReturn);
            EXPECT_EQ (restartThread == std::this_thread::get_id(), c.isToldInsideTheLoad);
        }

        // The same state once more changes no value: the host hears nothing, then
        // or later.
        ASSERT_EQ (plugin->loadState (saved), kResultOk);
        std::this_thread::sleep_for (200ms);
        EXPECT_EQ (handler.numRestarts.load(), 1);
    }
}

TEST_F (Vst3DirectHostStateConcurrency, aHandlerTakenAwayBeforeTheRestartIsToldIsLetGoAndHearsNothing)
{
    const auto saved = corva::test::makeStateOfANewInstance (*module, corva::test::someValues);
    ASSERT_FALSE (saved.empty());

    struct Case
    {
        const char* name;
        std::function<void (vst3::Vst3Plugin&)> takeHandlerAway;
    };

    const Case cases[] = {
        {"the controller terminated", [] (vst3::Vst3Plugin& plugin)
         { plugin.getController().terminate(); }},
        {"the handler replaced by none", [] (vst3::Vst3Plugin& plugin)
         { plugin.getController().setComponentHandler (nullptr); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The plug-in's message thread tells the hosts of restarts one after the
        // other. The first instance's is held up in its handler, behind a lock of
        // the host's, while the second instance loads a state and the host takes its
        // handler away, on a thread of its own: the controller's terminate waits for
        // the plug-in's message thread. The third instance's restart, queued after
        // the second's, shows when the second's turn has passed.
        corva::test::HostLock hostLock;
        std::atomic<bool> isFirstRestartHeldUp{false};
        const auto createPluginOfTheHost = [this]
        { return createPlugin (vst3::Vst3Plugin::Connection::direct, corva::test::hostThatLocksAroundLoads); };
        auto first = createPluginOfTheHost();
        auto second = createPluginOfTheHost();
        auto third = createPluginOfTheHost();
        ASSERT_TRUE (first != nullptr && second != nullptr && third != nullptr);
        first->getHandler().setRestartCallback ([&] (int32)
                                                {
                                                    isFirstRestartHeldUp = true;
                                                    const std::lock_guard<corva::test::HostLock> guard (hostLock); });

        auto& secondHandler = second->getHandler();
        const auto referencesOfTheHost = countReferences (secondHandler) - 1; // less the controller's
        std::thread takingAway;

        {
            const testsupport::ScopedWatchdog watchdog (60s, "loading states while the host holds the lock that a handler takes");
            std::unique_lock<corva::test::HostLock> holdUp (hostLock);
            ASSERT_EQ (first->loadState (saved), kResultOk);
            ASSERT_TRUE (waitUntil ([&]
                                    { return isFirstRestartHeldUp.load(); },
                                    60s))
                << "the first instance's restart never came";

            ASSERT_EQ (second->loadState (saved), kResultOk);
            takingAway = std::thread (c.takeHandlerAway, std::ref (*second));
            const auto isLetGo = waitUntil ([&]
                                            { return countReferences (secondHandler) == referencesOfTheHost; },
                                            20s);
            ASSERT_EQ (third->loadState (saved), kResultOk);
            holdUp.unlock();
            takingAway.join();
            EXPECT_TRUE (isLetGo) << "the plug-in still holds the handler that the host took away";
        }

        ASSERT_TRUE (waitUntil ([&]
                                { return third->getHandler().numRestarts.load() > 0; },
                                60s))
            << "the third instance's restart never came";
        EXPECT_EQ (secondHandler.numRestarts.load(), 0) << "a handler taken away heard of a restart";
    }
}

//==============================================================================
// Two restores on two threads, in turn or at once: one block later the effect plays
// the mix that the plug-in's own parameter holds, which its next save writes. The
// states differ in the mix alone, from dry (nothing but the silent input) to wet (the
// locked loop's voices and the network), so that the output shows which one plays.
TEST_F (Vst3DirectHostStateConcurrency, afterTwoRestoresOnTwoThreadsTheEffectPlaysTheMixItsParameterHolds)
{
    constexpr int32 blockSize = 512;
    auto plugin = createStartedPlugin (blockSize);
    ASSERT_NE (plugin, nullptr);

    // More than the loop's five seconds of a sine, so that its voices never play
    // silence; then silence, in which the dry signal alone is silent.
    corva::test::Player player (*plugin, blockSize);

    for (int block = 0; block < 600; ++block)
        ASSERT_TRUE (player.playBlock());

    const auto loudestOfTheSecondSilentBlock = [&player]
    {
        EXPECT_TRUE (player.playBlock (true));
        EXPECT_TRUE (player.playBlock (true));
        return player.loudestOutput;
    };

    const std::pair<const char*, double> dryValues[] = {{"mix", 0.0}, {"buff_lock", 1.0}};
    const std::pair<const char*, double> wetValues[] = {{"mix", 1.0}, {"buff_lock", 1.0}};
    const auto dry = corva::test::makeState (*plugin, dryValues);
    const auto wet = corva::test::makeState (*plugin, wetValues);
    ASSERT_FALSE (dry.empty());
    ASSERT_FALSE (wet.empty());

    // What a save writes after each restore, and what each plays (the second block
    // after the restore, when the mix has moved and the output stage has settled:
    // over thousands of rounds dry stayed at an eighth of this at the most, and wet
    // above five times it).
    constexpr float dryAtMost = 0.01f;
    ASSERT_EQ (plugin->setState (wet), kResultTrue);
    const auto savedWet = plugin->getState();
    ASSERT_GT (loudestOfTheSecondSilentBlock(), dryAtMost);
    ASSERT_EQ (plugin->setState (dry), kResultTrue);
    const auto savedDry = plugin->getState();
    ASSERT_LT (loudestOfTheSecondSilentBlock(), dryAtMost);
    ASSERT_FALSE (savedDry == savedWet);

    for (const auto atOnce : {false, true})
    {
        SCOPED_TRACE (atOnce ? "at once" : "in turn");
        constexpr int numRounds = 300;
        auto numOther = 0, numUnknown = 0;

        for (int round = 0; round < numRounds; ++round)
        {
            const auto& first = round % 2 == 0 ? dry : wet;
            const auto& second = round % 2 == 0 ? wet : dry;

            if (atOnce)
                corva::test::restoreTwoAtOnce (*plugin, first, second, 1);
            else
                corva::test::restoreInTurn (*plugin, first, second);

            const auto saved = plugin->getState();
            const auto playsDry = loudestOfTheSecondSilentBlock() < dryAtMost;

            if (saved == savedDry || saved == savedWet)
                numOther += playsDry == (saved == savedDry) ? 0 : 1;
            else
                ++numUnknown;
        }

        EXPECT_EQ (numOther, 0) << "of " << numRounds << " rounds";
        EXPECT_EQ (numUnknown, 0) << "saves that are neither state";
    }
}
