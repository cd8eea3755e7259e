/*
 * Turns the patch's parameter values into a preset tree and applies such a tree back to the patch.
 * Writing adds an id, then one sub-state per parameter, named after the parameter's id, and
 * finally a nested state for each subpatcher. Reading runs the other way round: the subpatchers
 * receive their states first, and then the patch's own values go through applyParameterValue. Both
 * directions use the same keys and the same subpatcher lookup, so changing a key affects presets
 * that were already saved.
 */
#include "patch/genpatch.h"

#include "runtime/EngineInterface.h"
#include "runtime/PatcherStateInterface.h"

namespace PRT
{

namespace
{
constexpr const char* presetIdKey = "__presetid";
constexpr const char* presetId = "prt";
constexpr const char* valueKey = "value";
constexpr const char* subpatcherStatesKey = "__sps";
constexpr const char* fullMixName = "Full_Mix~";
constexpr const char* preqLevelName = "preq_Level~";

using PatchParameterIndex::baseDelay;
using PatchParameterIndex::buffClear;
using PatchParameterIndex::buffLock;
using PatchParameterIndex::damp;
using PatchParameterIndex::duration;
using PatchParameterIndex::fbc;
using PatchParameterIndex::fxMix;
using PatchParameterIndex::gain;
using PatchParameterIndex::mix;
using PatchParameterIndex::modRate;
using PatchParameterIndex::modulation;
using PatchParameterIndex::octaveOnOff;
using PatchParameterIndex::shape;
using PatchParameterIndex::spread;

/** The order in which a preset is written. */
constexpr std::array<ParameterIndex, genpatch::numParameters> presetWriteOrder{
    {damp, baseDelay, mix, shape, fxMix, gain, modRate, spread, duration, modulation, fbc, octaveOnOff, buffLock, buffClear}};

/** The order in which a preset is applied: "mix" last, after everything it blends. */
constexpr std::array<ParameterIndex, genpatch::numParameters> presetReadOrder{
    {damp, baseDelay, shape, fxMix, gain, modRate, spread, duration, modulation, fbc, octaveOnOff, buffLock, buffClear, mix}};
} // namespace

PatcherStateInterface& genpatch::subpatcherPresetState (PatcherStateInterface& subpatcherStates, const PatcherInterface& subpatcher)
{
    // The choice goes by address: whatever is not preqLevel gets the Full_Mix~ state, so a further
    // subpatcher would need its own case here.
    return subpatcherStates.getSubState (&subpatcher == &preqLevel ? preqLevelName : fullMixName);
}

void genpatch::getPreset (PatcherStateInterface& state)
{
    stampTime (engine != nullptr ? engine->getCurrentTime() : currentTime);

    state.add (presetIdKey, presetId);

    // The order array holds indices that select both the id and the value, so reordering it moves
    // entries without mismatching them.
    for (const auto index : presetWriteOrder)
        state.getSubState (patchParameters[index].id).add (valueKey, parameterValues[index]);

    // Both subpatchers have their place in the preset, in patch order, whether
    // or not they write anything there.
    auto& subpatcherStates = state.getSubState (subpatcherStatesKey);
    subpatcherStates.getSubState (fullMixName);
    subpatcherStates.getSubState (preqLevelName);

    for (auto* subpatcher : subpatchers)
        subpatcher->getPreset (subpatcherPresetState (subpatcherStates, *subpatcher));
}

void genpatch::setPreset (MillisecondTime time, PatcherStateInterface& state)
{
    stampTime (time);

    auto& subpatcherStates = state.getSubState (subpatcherStatesKey);

    for (auto* subpatcher : subpatchers)
        subpatcher->setPreset (time, subpatcherPresetState (subpatcherStates, *subpatcher));

    for (const auto index : presetReadOrder)
    {
        auto& parameterState = state.getSubState (patchParameters[index].id);

        // A parameter with an empty sub-state is skipped and not set to a default here, so a
        // partial preset can be applied.
        if (!parameterState.isEmpty())
            applyParameterValue (index, parameterState.getDouble (valueKey));
    }
}

} // namespace PRT
