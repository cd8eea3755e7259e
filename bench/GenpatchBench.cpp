#include "patch/genpatch.h"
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

} // namespace

BENCHMARK (genpatchRealTimeFactor)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
