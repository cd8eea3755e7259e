#include "patch/GlobalRandom.h"

#include <atomic>
#include <cmath>
#include <ctime>

namespace PRT
{

const double EXP2_NEG52 = 0x1p-52;

// Constant-initialised (its constructor is constexpr), so it is usable even by
// code that runs before this file's dynamic initialisation.
GlobalRandom s_globalRandom;

namespace
{

std::uint64_t readStandardClock() noexcept
{
    // clock() failing gives (clock_t) -1, which converts to 2^64 - 1: defined.
    return static_cast<std::uint64_t> (std::clock());
}

std::atomic<ProcessorClockSource> clockSource{&readStandardClock};

/** Seeds the global generator when the module is loaded, before any patch exists. */
struct ModuleLoadSeeding
{
    ModuleLoadSeeding() noexcept { s_globalRandom.seedFromClockIfNeeded(); }
};

const ModuleLoadSeeding moduleLoadSeeding;

} // namespace

//==============================================================================
std::uint64_t readProcessorClock() noexcept
{
    return clockSource.load (std::memory_order_acquire)();
}

void setProcessorClockSource (ProcessorClockSource source) noexcept
{
    clockSource.store (source != nullptr ? source : &readStandardClock, std::memory_order_release);
}

std::uint64_t toSeedWord (double value) noexcept
{
    if (!(value >= 0.0))
        return 0;

    constexpr double twoTo64 = 18446744073709551616.0;

    if (std::isinf (value))
        return 0;

    // fmod is exact, so this is the low 64 bits of the truncated integer.
    if (value >= twoTo64)
        value = std::fmod (value, twoTo64);

    return static_cast<std::uint64_t> (value);
}

//==============================================================================
double GlobalRandom::nextUniform() noexcept
{
    const std::lock_guard<std::mutex> guard (lock);

    if (!isSeeded)
        seedFromClockLocked();

    return generator.nextUniform();
}

NoiseGenerator::Words GlobalRandom::getWords() const noexcept
{
    const std::lock_guard<std::mutex> guard (lock);
    return generator.getWords();
}

void GlobalRandom::setWords (const NoiseGenerator::Words& newWords) noexcept
{
    const std::lock_guard<std::mutex> guard (lock);
    generator.setWords (newWords);
    isSeeded = true;
}

void GlobalRandom::seedFromClockIfNeeded() noexcept
{
    const std::lock_guard<std::mutex> guard (lock);

    if (!isSeeded)
        seedFromClockLocked();
}

void GlobalRandom::seedFromClockLocked() noexcept
{
    const auto ticks = static_cast<double> (readProcessorClock());
    generator.seed (toSeedWord (ticks * 1000000.0));
    isSeeded = true;
}

} // namespace PRT
