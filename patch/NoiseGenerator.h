#pragma once

#include <array>
#include <cstdint>

namespace PRT
{

/**
    A xoshiro256+ generator of uniform values in [-1, 1).

    Each step returns s0 + s3 of the words before the step; the value is that
    word shifted right by 11, times 2^-52, minus 1. Seeding fills the four words
    with four successive splitmix64 outputs, so any 64-bit seed (0 included)
    gives a usable state.

    The patch keeps eight of them for the micro-loop voices and the delay
    network. One generator belongs to one thread at a time; stepping allocates
    nothing and is safe on the audio thread.
*/
class NoiseGenerator
{
public:
    using Words = std::array<std::uint64_t, 4>;

    constexpr NoiseGenerator() noexcept = default;
    constexpr explicit NoiseGenerator (const Words& initialWords) noexcept
        : words (initialWords)
    {
    }

    /** Fills the words from a 64-bit seed with four splitmix64 steps. */
    void seed (std::uint64_t seedValue) noexcept;

    /** One xoshiro256+ step: the raw 64-bit output. */
    std::uint64_t nextWord() noexcept
    {
        const std::uint64_t result = words[0] + words[3];
        const std::uint64_t t = words[1] << 17;

        words[2] ^= words[0];
        words[3] ^= words[1];
        words[1] ^= words[2];
        words[0] ^= words[3];
        words[2] ^= t;
        words[3] = (words[3] << 45) | (words[3] >> 19);

        return result;
    }

    /** One step as a value in [-1, 1). */
    double nextUniform() noexcept { return toUniform (nextWord()); }

    const Words& getWords() const noexcept { return words; }
    void setWords (const Words& newWords) noexcept { words = newWords; }

    /** The value of a raw output word: (word >> 11) * 2^-52 - 1. */
    static double toUniform (std::uint64_t word) noexcept
    {
        return static_cast<double> (word >> 11) * 0x1p-52 - 1.0;
    }

    /** One splitmix64 step: advances x by the golden-ratio increment and returns the mixed value. */
    static std::uint64_t splitMix64 (std::uint64_t& x) noexcept
    {
        x += 0x9e3779b97f4a7c15ull;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

private:
    Words words{};
};

} // namespace PRT
