#pragma once

#include "patch/PatchParameters.h"
#include "plugin/ParameterAttributes.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

/** How a parameter is presented to the host and the editor. */
enum class ParameterKind
{
    toggle,    /**< a two-state parameter, 0 or 1 */
    continuous /**< a float parameter with a linear range and a snapping step */
};

/**
    One automatable parameter of the processor: everything the parameter tree, the
    runtime binding, the editor and the tests need to know about it.

    The id, range and default are the effect's own (PRT::patchParameters), narrowed to
    single precision, so a tree value can be handed to the effect unchanged; the name,
    kind, snapping step and value text are what the processor adds. Toggles use 0 to 1
    with a step of 1 and a default of 0 (off) or 1 (on).
*/
struct ParameterSpec
{
    const char* id;
    const char* name;
    ParameterKind kind;
    float minimum;
    float maximum;
    float step;
    float defaultValue;

    /** The value-to-text function of a continuous parameter; nullptr for a toggle,
        which keeps the framework's on/off texts. */
    ParameterAttributes::TextFunction valueText;

    /** The index of the effect parameter with the same id. */
    int runtimeIndex;
};

/** The effect parameter at runtimeIndex as a toggle with the framework's on/off texts. */
constexpr ParameterSpec toggleParameter (PRT::ParameterIndex runtimeIndex, const char* name) noexcept
{
    const auto& effect = PRT::patchParameters[runtimeIndex];
    return {effect.id, name, ParameterKind::toggle, static_cast<float> (effect.min), static_cast<float> (effect.max), 1.0f,
            static_cast<float> (effect.initialValue), nullptr, static_cast<int> (runtimeIndex)};
}

/** The effect parameter at runtimeIndex as a linear float parameter that snaps to step,
    shown by valueText. The function is taken by reference, so a continuous entry always
    has one. */
constexpr ParameterSpec continuousParameter (PRT::ParameterIndex runtimeIndex, const char* name, float step,
                                             std::remove_pointer_t<ParameterAttributes::TextFunction>& valueText) noexcept
{
    const auto& effect = PRT::patchParameters[runtimeIndex];
    return {effect.id, name, ParameterKind::continuous, static_cast<float> (effect.min), static_cast<float> (effect.max), step,
            static_cast<float> (effect.initialValue), valueText, static_cast<int> (runtimeIndex)};
}

inline constexpr std::size_t numParameters = PRT::patchParameters.size();

/** The fourteen parameters, in the order they are added to the tree. */
inline constexpr std::array<ParameterSpec, numParameters> parameterTable{{
    // clang-format off
    toggleParameter     (PRT::PatchParameterIndex::buffLock,    "bufferLock"),
    toggleParameter     (PRT::PatchParameterIndex::buffClear,   "buffClear"),
    toggleParameter     (PRT::PatchParameterIndex::octaveOnOff, "octave_onoff"),
    continuousParameter (PRT::PatchParameterIndex::mix,         "mix",           0.01f,  ParameterAttributes::percentText),
    continuousParameter (PRT::PatchParameterIndex::fbc,         "recirculation", 0.01f,  ParameterAttributes::percentText),
    continuousParameter (PRT::PatchParameterIndex::baseDelay,   "baseDelay",     0.01f,  ParameterAttributes::msText),
    continuousParameter (PRT::PatchParameterIndex::duration,    "mLoopSize",     0.01f,  ParameterAttributes::msText),
    continuousParameter (PRT::PatchParameterIndex::damp,        "damping",       0.01f,  ParameterAttributes::percentText),
    continuousParameter (PRT::PatchParameterIndex::modulation,  "modAmount",     0.01f,  ParameterAttributes::percentText),
    continuousParameter (PRT::PatchParameterIndex::fxMix,       "mLoopMix",      0.01f,  ParameterAttributes::percentText),
    continuousParameter (PRT::PatchParameterIndex::modRate,     "modRate",       0.001f, ParameterAttributes::hzText),
    continuousParameter (PRT::PatchParameterIndex::gain,        "delayFdbck",    0.01f,  ParameterAttributes::twoDecimalsText),
    continuousParameter (PRT::PatchParameterIndex::spread,      "delaySpread",   0.001f, ParameterAttributes::threeDecimalsText),
    continuousParameter (PRT::PatchParameterIndex::shape,       "mLoopShape",    0.001f, ParameterAttributes::threeDecimalsText),
    // clang-format on
}};

namespace ParameterTableChecks
{
/** True when every effect parameter appears exactly once, so the tree holds one
    parameter for each of them, and each appears as the kind the effect gives it:
    its two-valued switches as toggles, everything else as continuous. */
constexpr bool coversTheEffectParameters() noexcept
{
    std::array<int, numParameters> uses{};

    for (const auto& entry : parameterTable)
    {
        if (entry.runtimeIndex < 0 || static_cast<std::size_t> (entry.runtimeIndex) >= numParameters)
            return false;

        const auto& effect = PRT::patchParameters[static_cast<std::size_t> (entry.runtimeIndex)];

        if ((entry.kind == ParameterKind::toggle) != effect.hasValueTexts)
            return false;

        ++uses[static_cast<std::size_t> (entry.runtimeIndex)];
    }

    for (const auto count : uses)
        if (count != 1)
            return false;

    return true;
}

/** True when every range is non-empty and holds its default, every step is positive
    and no larger than its range, and no toggle has a text function. */
constexpr bool entriesAreWellFormed() noexcept
{
    for (const auto& entry : parameterTable)
    {
        if (entry.minimum >= entry.maximum || entry.defaultValue < entry.minimum || entry.defaultValue > entry.maximum)
            return false;

        // Only the toggles' side is checked here: continuousParameter cannot make an
        // entry without a text function. Comparing a function's address with null is
        // no constant expression for GCC when null-pointer checks are kept
        // (-fno-delete-null-pointer-checks, which its undefined-behaviour sanitizer
        // implies) and the function is defined in another file.
        if (entry.kind == ParameterKind::toggle && entry.valueText != nullptr)
            return false;

        if (entry.step <= 0.0f || entry.step > entry.maximum - entry.minimum)
            return false;
    }

    return true;
}
} // namespace ParameterTableChecks

static_assert (ParameterTableChecks::coversTheEffectParameters(),
               "every effect parameter needs exactly one tree parameter of the matching kind");
static_assert (ParameterTableChecks::entriesAreWellFormed(), "a parameter entry has an empty range, a stray default or a bad step");

/** The entry with the given id, or nullptr. */
constexpr const ParameterSpec* findParameterSpec (std::string_view id) noexcept
{
    for (const auto& entry : parameterTable)
        if (std::string_view (entry.id) == id)
            return &entry;

    return nullptr;
}

/** The version hint every parameter id carries. */
inline constexpr int parameterVersionHint = 1;

/** The parameter tree's layout built from parameterTable, in its order: the framework's
    float and bool parameters, except that a value that is not finite leaves a parameter
    at its last finite value. Allocates; message thread. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
