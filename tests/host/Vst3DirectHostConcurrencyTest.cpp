// The built bundle's instances made and destroyed on several threads at once, as
// hosts do when they scan plug-ins or load a project on worker threads.

#include "tests/host/DirectHost.h"
#include "tests/support/ScopedWatchdog.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using corva::test::DirectHostTest;
namespace vst3 = corva::vst3;

namespace
{
using Clock = std::chrono::steady_clock;

using corva::test::Player;

/** The playing instance's block size. */
constexpr int32 blockSize = 256;

struct ThreadedCreationCase
{
    const char* name;
    bool withPlayer;
};

class Vst3DirectHostConcurrency : public DirectHostTest,
                                  public ::testing::WithParamInterface<ThreadedCreationCase>
{
protected:
    /** Makes an edit controller alone and releases it, as a host that reads a
        plug-in's parameters while scanning does; false when the factory made none.
    */
    bool makeBareController()
    {
        TUID controllerClass{};

        if (!module->findClass (kVstComponentControllerClass, controllerClass))
            return false;

        void* made = nullptr;

        if (module->getFactory().createInstance (controllerClass, Vst::IEditController::iid.toTUID(), &made) != kResultOk || made == nullptr)
            return false;

        vst3::ComPtr<Vst::IEditController>::adopt (static_cast<Vst::IEditController*> (made));
        return true;
    }
};

// Each maker thread makes a whole instance (component and controller, connected)
// and then many bare controllers, round after round: bare controllers pass through
// the framework's start-up and shut-down as whole instances do, at a small part of
// the cost, so that threads meet there often. The threads go on for a few seconds,
// and for at least a few rounds where the build is slow (the sanitizers'). Without
// a guarded start-up count, each of 40 runs of each case crashed or hung, on 8
// cores and on 2; with it each case takes 3 to 4 s, and 5 to 15 s under
// ThreadSanitizer.
constexpr int numMakerThreads = 8;
constexpr int numBareControllersPerRound = 500;
constexpr int minRoundsPerThread = 2;
constexpr auto minMakingTime = std::chrono::seconds (3);
} // namespace

TEST_P (Vst3DirectHostConcurrency, instancesMadeAndDestroyedOnManyThreadsAtOnceLeaveTheFrameworkWorking)
{
    // Each stage of the test in turn is watched: a hang in the plug-in must fail the
    // test, not stall the run.
    std::optional<testsupport::ScopedWatchdog> watchdog;
    watchdog.emplace (std::chrono::seconds (60), "creating the playing instance");

    std::unique_ptr<vst3::Vst3Plugin> playing;
    std::atomic<bool> playerFailed{false}, stopPlaying{false};
    std::thread playerThread;

    if (GetParam().withPlayer)
    {
        playing = createStartedPlugin (blockSize);
        ASSERT_NE (playing, nullptr);

        playerThread = std::thread ([&]
                                    {
                                        Player player (*playing, blockSize);

                                        while (!stopPlaying && !playerFailed)
                                            if (!player.playBlock())
                                                playerFailed = true; });
    }

    watchdog.emplace (std::chrono::seconds (120), "making and destroying instances on several threads");
    std::atomic<int> numFailedCreations{0};
    std::vector<std::thread> makers;

    const auto makingEnds = Clock::now() + minMakingTime;

    for (int t = 0; t < numMakerThreads; ++t)
        makers.emplace_back ([&]
                             {
                                 for (int round = 0; round < minRoundsPerThread || Clock::now() < makingEnds; ++round)
                                 {
                                     std::string error;

                                     if (vst3::Vst3Plugin::create (*module, error) == nullptr)
                                         ++numFailedCreations;

                                     for (int c = 0; c < numBareControllersPerRound; ++c)
                                         if (!makeBareController())
                                             ++numFailedCreations;
                                 } });

    for (auto& maker : makers)
        maker.join();

    watchdog.emplace (std::chrono::seconds (30), "stopping the player");
    stopPlaying = true;

    if (playerThread.joinable())
        playerThread.join();

    EXPECT_EQ (numFailedCreations.load(), 0);
    EXPECT_FALSE (playerFailed.load());

    // The instance that kept playing, or one made now, still works: it processes,
    // saves its state, and goes away.
    watchdog.emplace (std::chrono::seconds (60), "using an instance after the others are gone");

    if (playing == nullptr)
    {
        playing = createStartedPlugin (blockSize);
        ASSERT_NE (playing, nullptr);
    }

    Player player (*playing, blockSize);

    for (int block = 0; block < 50; ++block)
        ASSERT_TRUE (player.playBlock()) << "block " << block;

    EXPECT_FALSE (playing->getState().empty());

    watchdog.emplace (std::chrono::seconds (60), "destroying the last instance");
    playing.reset();

    watchdog.emplace (std::chrono::seconds (60), "making an instance after all were gone");
    EXPECT_NE (createPlugin(), nullptr);
}

INSTANTIATE_TEST_SUITE_P (, Vst3DirectHostConcurrency,
                          ::testing::Values (ThreadedCreationCase{"whileOneInstancePlays", true},
                                             ThreadedCreationCase{"withNoInstanceLeftBetween", false}),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });
