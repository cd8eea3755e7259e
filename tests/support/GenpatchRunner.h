#pragma once

#include "patch/genpatch.h"
#include "runtime/EngineCore.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace testsupport
{

/**
    One effect patch in an engine, prepared, with helpers to set parameters
    between blocks and to run stereo input through it block by block. The
    first block delivers the patch's start-up (parameters, record state).
    Seeding follows the process's random state: hold a FixedPatchRandom while
    constructing for repeatable voices.
*/
class GenpatchRunner
{
public:
    explicit GenpatchRunner (double sampleRateToUse = 44100.0, PRT::Index blockSizeToUse = 512)
        : sampleRate (sampleRateToUse)
        , blockSize (blockSizeToUse)
        , core (std::make_unique<PRT::EngineCore>())
        , patch (new PRT::genpatch())
    {
        core->setPatcher (PRT::UniquePtr<PRT::PatcherInterface> (patch));
        core->prepareToProcess (sampleRate, blockSize, true);
    }

    /** Applies a parameter on the test thread between blocks, as a delivered event would. */
    void set (PRT::ParameterIndex index, double value) { patch->setParameterValue (index, value, core->getCurrentTime()); }

    /** Runs left and right (equal lengths) in blocks of blockSize frames; returns both outputs. */
    std::array<std::vector<double>, 2> run (const std::vector<double>& left, const std::vector<double>& right)
    {
        std::array<std::vector<double>, 2> out{std::vector<double> (left.size()), std::vector<double> (left.size())};

        for (std::size_t start = 0; start < left.size(); start += blockSize)
        {
            const auto n = std::min<std::size_t> (blockSize, left.size() - start);
            const double* ins[] = {left.data() + start, right.data() + start};
            double* const outs[] = {out[0].data() + start, out[1].data() + start};
            core->process (ins, 2, outs, 2, n);
        }

        return out;
    }

    /** Runs the same signal on both channels. */
    std::array<std::vector<double>, 2> run (const std::vector<double>& mono) { return run (mono, mono); }

    /** The loop buffer "src1" as the recorder writes it. */
    std::vector<float> loopBuffer() const
    {
        const auto* ref = patch->getDataRef (PRT::genpatch::loopBufferRefIndex);
        const auto* samples = reinterpret_cast<const float*> (ref->getData());
        return std::vector<float> (samples, samples + ref->getSizeInBytes() / sizeof (float));
    }

    double sampleRate;
    PRT::Index blockSize;
    std::unique_ptr<PRT::EngineCore> core;
    PRT::genpatch* patch; // owned by the engine
};

/** Uniform noise in [-level, level), repeatable. */
inline std::vector<double> makeNoise (std::size_t numFrames, double level, std::uint64_t seed = 1)
{
    std::vector<double> samples (numFrames);

    for (auto& s : samples)
    {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        s = level * (static_cast<double> (seed >> 11) * 0x1p-52 - 1.0);
    }

    return samples;
}

} // namespace testsupport
