// The built VST3 bundle driven through its VST3 interfaces (tools/vst3), as a host
// drives it while the user bypasses it: the host keeps calling process with the
// bypass parameter on and keeps sending automation.

#include "patch/PatchParameters.h"
#include "tools/vst3/Vst3Module.h"
#include "tools/vst3/Vst3Plugin.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{
using namespace Steinberg;
namespace vst3 = corva::vst3;

constexpr double sampleRate = 48000.0;
constexpr int32 blockSize = 256;
constexpr int warmUpBlocks = 64;

/** The bundle this build made, unless the environment variable CORVA_BENCH_VST3_BUNDLE
    names another (a build of another revision, for comparison). */
std::string getBundlePath()
{
    const auto* fromEnvironment = std::getenv ("CORVA_BENCH_VST3_BUNDLE");
    return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : CORVA_BENCH_VST3_BUNDLE;
}

/** The bytes the process's allocator has handed out and not yet taken back, in kB,
    or 0 where the allocator cannot tell. */
double allocatedKilobytes()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    return static_cast<double> (mallinfo2().uordblks) / 1024.0;
#else
    return 0.0;
#endif
}

/** One started instance with a stereo input, fed a sine, and the host's parameter
    changes for its next call. */
struct PlayedInstance
{
    explicit PlayedInstance (const vst3::Vst3Module& module)
        : left (blockSize)
        , right (blockSize)
        , changes (vst3::ComPtr<vst3::ParameterChanges>::adopt (new vst3::ParameterChanges()))
    {
        std::string error;
        plugin = vst3::Vst3Plugin::create (module, error);

        if (plugin == nullptr || plugin->setBuses (2) != kResultTrue || plugin->activateMainBuses() != kResultOk || plugin->start (sampleRate, blockSize) != kResultOk)
            plugin = nullptr;
    }

    /** Adds one change of each of the first numAutomated parameters to the next call:
        values that move from block to block, as a ramp of automation does. */
    void automate (int numAutomated)
    {
        const auto phase = 0.5 + 0.45 * std::sin (0.01 * static_cast<double> (numBlocks));

        for (int i = 0; i < numAutomated; ++i)
            changes->add (vst3::Vst3Plugin::parameterIdFor (PRT::patchParameters[static_cast<std::size_t> (i)].id), 0, phase);
    }

    void setBypass (bool isBypassed) { changes->add (vst3::Vst3Plugin::bypassParameterId, 0, isBypassed ? 1.0 : 0.0); }

    /** One block with the changes added since the last; false when the call failed. */
    bool play()
    {
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = 0.5f * std::sin (0.03f * static_cast<float> ((numBlocks * blockSize + static_cast<long> (i)) % 100000));

        const auto result = plugin->processStereo (left.data(), right.data(), blockSize, changes.get());
        changes->clear();
        ++numBlocks;
        return result == kResultOk;
    }

    std::unique_ptr<vst3::Vst3Plugin> plugin;
    std::vector<float> left, right;
    vst3::ComPtr<vst3::ParameterChanges> changes;
    long numBlocks = 0;
};

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

/**
    The first block after the host un-bypasses the plug-in: before it, as many
    blocks as the first argument with the bypass parameter on, each carrying a
    change of as many parameters as the second argument (1: "mix"; 14: all of
    them). Only that first block is timed, on a new instance each iteration that
    has played a few blocks first.

    Counters: bypassedGrowthKB, what the process allocated over the bypassed blocks
    and still holds at their end; heldAfterKB, what of it it still holds after the
    first block; nextBlockMs, the block after the first, which shows what a block
    with the same automation costs when nothing is left over.
*/
void firstBlockAfterBypass (benchmark::State& state)
{
    const auto numBypassedBlocks = state.range (0);
    const auto numAutomated = static_cast<int> (state.range (1));

    std::string error;
    const auto module = vst3::Vst3Module::open (getBundlePath(), error);

    if (module == nullptr)
    {
        state.SkipWithError (error.c_str());
        return;
    }

    double growthKilobytes = 0.0, heldKilobytes = 0.0, nextBlockMilliseconds = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        PlayedInstance instance (*module);

        if (instance.plugin == nullptr)
        {
            state.SkipWithError ("the instance did not start");
            return;
        }

        bool allPlayed = true;

        for (int i = 0; i < warmUpBlocks; ++i)
        {
            instance.automate (numAutomated);
            allPlayed = instance.play() && allPlayed;
        }

        const auto memoryBefore = allocatedKilobytes();
        instance.setBypass (true);

        for (std::int64_t i = 0; i < numBypassedBlocks; ++i)
        {
            instance.automate (numAutomated);
            allPlayed = instance.play() && allPlayed;
        }

        growthKilobytes += allocatedKilobytes() - memoryBefore;
        instance.setBypass (false);
        instance.automate (numAutomated);
        state.ResumeTiming();

        allPlayed = instance.play() && allPlayed;

        state.PauseTiming();
        heldKilobytes += allocatedKilobytes() - memoryBefore;
        instance.automate (numAutomated);
        const auto nextStart = std::chrono::steady_clock::now();
        allPlayed = instance.play() && allPlayed;
        nextBlockMilliseconds += millisecondsSince (nextStart);

        if (!allPlayed)
        {
            state.SkipWithError ("a process call failed");
            return;
        }

        instance.plugin.reset();
        state.ResumeTiming();
    }

    state.counters["bypassedGrowthKB"] = benchmark::Counter (growthKilobytes, benchmark::Counter::kAvgIterations);
    state.counters["heldAfterKB"] = benchmark::Counter (heldKilobytes, benchmark::Counter::kAvgIterations);
    state.counters["nextBlockMs"] = benchmark::Counter (nextBlockMilliseconds, benchmark::Counter::kAvgIterations);
}

void bypassArguments (benchmark::internal::Benchmark* benchmark)
{
    for (const auto numAutomated : {1, 14})
        for (const auto numBypassedBlocks : {1000, 10000, 100000, 1000000})
            benchmark->Args ({numBypassedBlocks, numAutomated});
}

} // namespace

// Each iteration plays up to a million blocks while the clock is stopped: a few
// iterations give the figure.
BENCHMARK (firstBlockAfterBypass)->Apply (bypassArguments)->Iterations (3)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
