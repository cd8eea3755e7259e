#pragma once

#include "patch/NoiseGenerator.h"

#include <cstdint>
#include <mutex>

namespace PRT
{

/** 2^-52 (2.220446049250313e-16): the scale of a generator word shifted right by 11. */
extern const double EXP2_NEG52;

/**
    The process-wide generator from which every patch instance draws the seeds
    of its noise generators.

    Thread rule: it may be used from any thread; every operation takes an
    internal mutex, so instances that initialise on several threads at once
    each draw whole, distinct values. It is never touched on the audio thread
    (patches draw only while they initialise), so the lock never delays audio.

    It seeds itself once when the patch module is loaded, from the processor
    clock; setWords() replaces the state (tests use it for repeatable seeds).
*/
class GlobalRandom
{
public:
    constexpr GlobalRandom() noexcept = default;

    GlobalRandom (const GlobalRandom&) = delete;
    GlobalRandom& operator= (const GlobalRandom&) = delete;

    /** One step of the generator as a value in [-1, 1). */
    double nextUniform() noexcept;

    /** The four words of the state. */
    NoiseGenerator::Words getWords() const noexcept;

    /** Replaces the state; the module-load seeding will not overwrite it. */
    void setWords (const NoiseGenerator::Words& newWords) noexcept;

    /** Seeds from the processor clock (clock x 1000000 as the splitmix64 seed),
        unless the state was seeded or set before.
    */
    void seedFromClockIfNeeded() noexcept;

private:
    void seedFromClockLocked() noexcept;

    mutable std::mutex lock;
    NoiseGenerator generator;
    bool isSeeded = false;
};

/** The one process-wide generator of the patch module. */
extern GlobalRandom s_globalRandom;

//==============================================================================
/** Where the processor clock is read: returns processor time in clock ticks. */
using ProcessorClockSource = std::uint64_t (*)() noexcept;

/** Reads the processor clock: std::clock() taken as an unsigned 64-bit number,
    unless a test installed a source of its own. Any thread.
*/
std::uint64_t readProcessorClock() noexcept;

/** Installs a clock source; null restores std::clock(). Any thread. */
void setProcessorClockSource (ProcessorClockSource source) noexcept;

/**
    Truncates a non-negative double to an unsigned 64-bit seed without undefined
    behaviour: values at or above 2^64 wrap modulo 2^64 (as an integer
    truncation would), and values below 0 or not a number give 0.
*/
std::uint64_t toSeedWord (double value) noexcept;

} // namespace PRT
