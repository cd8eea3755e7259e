#include "patch/NoiseGenerator.h"

namespace PRT
{

void NoiseGenerator::seed (std::uint64_t seedValue) noexcept
{
    // Each word's result is the next step's input.
    std::uint64_t x = seedValue;

    for (auto& word : words)
    {
        word = splitMix64 (x);
        x = word;
    }
}

} // namespace PRT
