#pragma once

#include "patch/genpatch.h"
#include "runtime/EngineCore.h"

#include "tests/support/FixedPatchRandom.h"
#include "tests/support/RecordingEngine.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace testsupport
{

//==============================================================================
/** Every parameter's current value, in index order, as the patch answers it. */
inline std::array<double, PRT::genpatch::numParameters> parameterValues (PRT::genpatch& patch)
{
    std::array<double, PRT::genpatch::numParameters> values{};

    for (PRT::ParameterIndex i = 0; i < PRT::genpatch::numParameters; ++i)
        values[i] = patch.getParameterValue (i);

    return values;
}

/** A copy of the loop buffer "src1" as the patch's data reference holds it now. */
inline std::vector<float> loopBufferOf (PRT::genpatch& patch)
{
    const auto* ref = patch.getDataRef (PRT::genpatch::loopBufferRefIndex);
    const auto* samples = reinterpret_cast<const float*> (ref->getData());
    return std::vector<float> (samples, samples + ref->getSizeInBytes() / sizeof (float));
}

/** Tells the patch that the memory of the loop buffer "src1" was written from outside,
    as the engine tells it when a host lends the memory again (a data-view update at the
    patch's time). */
inline void announceLoopBufferWrite (PRT::genpatch& patch)
{
    patch.processDataViewUpdate (PRT::genpatch::loopBufferRefIndex, patch.getPatcherTime());
}

/** Writes the value into every frame of the loop buffer "src1" and tells the patch so. */
inline void fillLoopBuffer (PRT::genpatch& patch, float value)
{
    auto* ref = patch.getDataRef (PRT::genpatch::loopBufferRefIndex);
    std::fill_n (reinterpret_cast<float*> (ref->getData()), ref->getSizeInBytes() / sizeof (float), value);
    announceLoopBufferWrite (patch);
}

inline bool loopBufferIsClear (PRT::genpatch& patch)
{
    const auto loop = loopBufferOf (patch);
    return std::all_of (loop.begin(), loop.end(), [] (float s)
                        { return s == 0.0f; });
}

//==============================================================================
/**
    One effect patch (or a patch derived from it) in an engine core, prepared,
    with helpers to set parameters between blocks and to run stereo input
    through it block by block. The first block delivers the patch's start-up
    (data-view updates, the start-up clock, the parameter bangs, "mix" last).
    Seeding follows the process's random state: hold a FixedPatchRandom while
    constructing, or use withFixedRandom(), for repeatable voices.
*/
template <typename Patch>
class BasicGenpatchRunner
{
public:
    explicit BasicGenpatchRunner (double sampleRateToUse = 44100.0, PRT::Index blockSizeToUse = 512)
        : sampleRate (sampleRateToUse)
        , blockSize (blockSizeToUse)
        , core (std::make_unique<PRT::EngineCore>())
        , patch (new Patch())
    {
        core->setPatcher (PRT::UniquePtr<PRT::PatcherInterface> (patch));
        core->prepareToProcess (sampleRate, blockSize, true);
    }

    /** A runner built while the patch's random seeding is fixed: every runner
        made this way has the same voices as every other.
    */
    static std::unique_ptr<BasicGenpatchRunner> withFixedRandom (double sampleRateToUse = 44100.0, PRT::Index blockSizeToUse = 512)
    {
        FixedPatchRandom fixedRandom;
        return std::make_unique<BasicGenpatchRunner> (sampleRateToUse, blockSizeToUse);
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

    /** Runs the given number of frames of silence. */
    std::array<std::vector<double>, 2> runSilence (std::size_t numFrames) { return run (std::vector<double> (numFrames, 0.0)); }

    /** The loop buffer "src1" as the recorder writes it. */
    std::vector<float> loopBuffer() const { return loopBufferOf (*patch); }

    double sampleRate;
    PRT::Index blockSize;
    std::unique_ptr<PRT::EngineCore> core;
    Patch* patch; // owned by the engine
};

using GenpatchRunner = BasicGenpatchRunner<PRT::genpatch>;

//==============================================================================
/**
    One effect patch linked to a RecordingEngine instead of an engine core and
    initialised at the engine time given: a test calls the patch's entry points
    itself and reads what the patch asked of the engine (data-view updates,
    clocks, parameter bangs, notifications, messages). Nothing reaches the
    patch back unless the test delivers it.
*/
class LinkedGenpatch
{
public:
    explicit LinkedGenpatch (PRT::MillisecondTime engineTime = 0.0)
    {
        engine.now = engineTime;
        patch.engine = &engine;
        patch.initialize();
    }

    /** A forced preparation, as the processor makes on every host prepare, then
        the data-view updates it asked for (the engine delivers them before the
        next block).
    */
    void prepare (double sampleRate = 44100.0, PRT::Index maxBlockSize = 64)
    {
        patch.prepareToProcess (sampleRate, maxBlockSize, true);
        deliverDataViewUpdates();
    }

    /** Delivers, at the engine's time, the data-view updates asked for so far and forgets them. */
    void deliverDataViewUpdates()
    {
        for (const auto index : engine.dataRefUpdates)
            patch.processDataViewUpdate (index, engine.now);

        engine.dataRefUpdates.clear();
    }

    /**
        What the first block of an engine delivers: the data-view updates, then
        the clocks, then the parameter bangs, each in the order the patch asked
        for them and at the engine's time. Forgets them afterwards; what the
        deliveries send (parameter notifications) stays on record.
    */
    void startUp()
    {
        deliverDataViewUpdates();

        for (const auto& clock : engine.clocks)
            clock.target->processClockEvent (engine.now, clock.id, clock.hasValue, clock.value);

        const auto bangs = engine.bangs;
        engine.clocks.clear();
        engine.bangs.clear();

        for (const auto& bang : bangs)
            patch.processParameterBangEvent (bang.index, engine.now);
    }

    /** Forgets everything the patch has asked of the engine so far. */
    void clearRecords()
    {
        engine.clocks.clear();
        engine.notifications.clear();
        engine.bangs.clear();
        engine.dataRefUpdates.clear();
        engine.numMessages.clear();
        engine.presetTouchedCount = 0;
    }

    RecordingEngine engine;
    PRT::genpatch patch;
};

} // namespace testsupport
