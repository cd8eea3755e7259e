#include "patch/PatchParameters.h"
#include "patch/genpatch.h"
#include "runtime/CoreObject.h"
#include "runtime/EngineCore.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr double audioSeconds = 10.0;
constexpr PRT::Index blockSize = 512;
constexpr double noiseLevel = 0.5;

/**
    One effect patch in its engine, at its default parameters, over ten seconds
    of stereo noise in blocks of 512 frames, at the rate given as the
    benchmark's argument. Reports the real-time factor: seconds of audio per
    second of CPU time (higher is better).
*/
void genpatchRealTimeFactor (benchmark::State& state)
{
    const auto sampleRate = static_cast<double> (state.range (0));
    const auto numFrames = static_cast<std::size_t> (audioSeconds * sampleRate);

    std::mt19937 random (42);
    std::uniform_real_distribution<double> uniform (-noiseLevel, noiseLevel);
    std::array<std::vector<double>, 2> input;

    for (auto& channel : input)
    {
        channel.resize (numFrames);

        for (auto& sample : channel)
            sample = uniform (random);
    }

    std::array<std::vector<double>, 2> output{std::vector<double> (blockSize), std::vector<double> (blockSize)};
    std::unique_ptr<PRT::EngineCore> core;

    for (auto _ : state)
    {
        state.PauseTiming();
        core.reset();
        core = std::make_unique<PRT::EngineCore>();
        core->setPatcher (PRT::UniquePtr<PRT::PatcherInterface> (new PRT::genpatch()));
        core->prepareToProcess (sampleRate, blockSize, true);
        state.ResumeTiming();

        for (std::size_t start = 0; start + blockSize <= numFrames; start += blockSize)
        {
            const double* ins[] = {input[0].data() + start, input[1].data() + start};
            double* const outs[] = {output[0].data(), output[1].data()};
            core->process (ins, 2, outs, 2, blockSize);
        }

        benchmark::DoNotOptimize (output[0].data());
    }

    state.counters["realTimeFactor"] = benchmark::Counter (audioSeconds * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

/**
    The first block after a backlog: as many changes of one parameter as the
    benchmark's argument, alternating between two values, handed to the core
    object the way the plug-in forwards them (time 0, while no block runs; the
    core object keeps the last of them), then one block of 512 frames that
    delivers what it kept and runs the effect. Only that block is timed; the
    patch is past its start-up, its ramps at rest and its loop buffer recorded
    into before each backlog. Reports the time per change made as well.
*/
void firstBlockAfterBacklog (benchmark::State& state, PRT::ParameterIndex index, double evenValue, double oddValue)
{
    constexpr double sampleRate = 44100.0;
    constexpr int startupBlocks = 8; // more than the start-up bangs and the 10 ms ramp take
    const auto numChanges = state.range (0);

    PRT::CoreObject core (PRT::UniquePtr<PRT::PatcherInterface> (new PRT::genpatch()));
    core.prepareToProcess (sampleRate, blockSize, true);

    std::array<std::vector<float>, 2> channels{std::vector<float> (blockSize, 0.25f), std::vector<float> (blockSize, -0.25f)};
    float* const buffers[] = {channels[0].data(), channels[1].data()};
    const auto runBlock = [&]
    { core.process (buffers, 2, buffers, 2, blockSize); };

    for (int i = 0; i < startupBlocks; ++i)
        runBlock();

    for (auto _ : state)
    {
        state.PauseTiming();

        for (std::int64_t i = 0; i < numChanges; ++i)
            core.setParameterValue (index, i % 2 == 0 ? evenValue : oddValue, 0.0);

        state.ResumeTiming();
        runBlock();
        benchmark::DoNotOptimize (channels[0].data());
        state.PauseTiming();

        // Let the last ramp finish so that every backlog starts from rest.
        for (int i = 0; i < startupBlocks; ++i)
            runBlock();

        state.ResumeTiming();
    }

    state.counters["perChange"] = benchmark::Counter (static_cast<double> (numChanges) * static_cast<double> (state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** "mix" between both ends of its range, so that every change moves the ramp. */
void genpatchFirstBlockAfterMixBacklog (benchmark::State& state)
{
    firstBlockAfterBacklog (state, PRT::PatchParameterIndex::mix, 100.0, 0.0);
}

/** Presses and releases of the clear button: every change asks for a clear of the
    five-second loop buffer. */
void genpatchFirstBlockAfterBuffClearBacklog (benchmark::State& state)
{
    firstBlockAfterBacklog (state, PRT::PatchParameterIndex::buffClear, 1.0, 0.0);
}

} // namespace

BENCHMARK (genpatchRealTimeFactor)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (genpatchFirstBlockAfterMixBacklog)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (genpatchFirstBlockAfterBuffClearBacklog)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
