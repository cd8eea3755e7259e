#pragma once

#include "runtime/Types.h"

#include <array>
#include <cstddef>

namespace PRT
{

/** One parameter of the effect patch, as hosts and the processor see it. */
struct PatchParameter
{
    const char* id;          // also the parameter's name
    const char* displayName; // "" when it has none
    double min;
    double max;
    double initialValue;
    int steps;          // distinct values, both ends included; 0 = continuous
    const char* unit;   // "" when it has none
    bool hasValueTexts; // the switches: their values read "0" and "1"
};

/** Runtime indices of the patch's parameters. */
namespace PatchParameterIndex
{
enum : ParameterIndex
{
    mix = 0,
    fbc,
    baseDelay,
    damp,
    modulation,
    fxMix,
    shape,
    gain,
    modRate,
    spread,
    duration,
    octaveOnOff,
    buffLock,
    buffClear,
    count
};
} // namespace PatchParameterIndex

/** The fourteen parameters in runtime index order. */
inline constexpr std::array<PatchParameter, PatchParameterIndex::count> patchParameters{{
    // id, display name, min, max, initial value, steps, unit, value texts
    {"mix", "DryWet Mix", 0.0, 100.0, 50.0, 0, "", false},
    {"fbc", "Recirculation", 0.0, 100.0, 0.0, 0, "", false},
    {"baseDelay", "baseDelay", 1.0, 1000.0, 999.0, 999, "ms", false},
    {"damp", "Damping", 0.0, 100.0, 20.0, 0, "", false},
    {"modulation", "Modulations", 0.0, 100.0, 20.0, 100, "", false},
    {"fx_mix", "microLoop_blend", 0.0, 100.0, 40.0, 0, "", false},
    {"shape", "", 0.001, 0.999, 0.01, 0, "", false},
    {"gain", "delayFeedback", 0.0, 1.0, 0.54, 0, "", false},
    {"modRate", "modRate", 0.0, 5.0, 0.1, 0, "ms", false},
    {"spread", "", 0.001, 1.0, 0.01, 0, "", false},
    {"duration", "", 500.0, 5000.0, 5000.0, 0, "", false},
    {"octave_onoff", "", 0.0, 1.0, 1.0, 2, "", true},
    {"buff_lock", "", 0.0, 1.0, 0.0, 2, "", true},
    {"buff_clear", "", 0.0, 1.0, 0.0, 2, "", true},
}};

/** The value texts of the switch parameters, "0" and "1". */
extern const char* patchSwitchValueTexts[2];

/**
    Clamps a value to the parameter's range and, for a stepped parameter, snaps
    it to the nearest of its steps (halves away from zero). A value that is not
    a number stays not a number. Pure; any thread.
*/
double constrainPatchParameter (const PatchParameter& parameter, double value) noexcept;

/** The value as a position in [0, 1], snapped to the steps of a stepped parameter. */
double normalisePatchParameter (const PatchParameter& parameter, double value) noexcept;

/** The value at a position in [0, 1] (clamped first, snapped for a stepped parameter). */
double denormalisePatchParameter (const PatchParameter& parameter, double normalisedValue) noexcept;

} // namespace PRT
