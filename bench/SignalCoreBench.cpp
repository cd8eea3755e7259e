#include "patch/ScopedFlushDenormals.h"
#include "tests/support/CoreRig.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

constexpr double benchSeconds = 10.0;
constexpr std::size_t benchBlockSize = 512;

// The signal core alone over ten seconds of noise at the rate given as the
// benchmark's argument; reports seconds of audio per second of CPU time.
void signalCoreRealTimeFactor (benchmark::State& state)
{
    const auto sampleRate = static_cast<double> (state.range (0));
    const auto numSamples = static_cast<std::size_t> (benchSeconds * sampleRate);

    testsupport::UniformNoise source (42);
    std::vector<double> input (numSamples);

    for (auto& x : input)
        x = 0.5 * source.next();

    for (auto _ : state)
    {
        state.PauseTiming();
        auto rig = std::make_unique<testsupport::CoreRig> (sampleRate, benchBlockSize);
        state.ResumeTiming();

        corva::ScopedFlushDenormals flush;
        rig->run (input.data(), input.size());
        benchmark::DoNotOptimize (rig->wetLeft.data());
    }

    state.counters["realTimeFactor"] = benchmark::Counter (benchSeconds * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK (signalCoreRealTimeFactor)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
