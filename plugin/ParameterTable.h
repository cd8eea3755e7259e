#pragma once

#include "plugin/ParameterAttributes.h"

#include <array>
#include <cstddef>
#include <string_view>

/** How a parameter is presented to the host and the editor. */
enum class ParameterKind
{
    toggle,    /**< a two-state parameter, 0 or 1 */
    continuous /**< a float parameter with a linear range and a snapping step */
};

/**
    One automatable parameter of the processor: everything the parameter tree, the
    runtime binding, the editor and the tests need to know about it.

    Ranges, steps and defaults are unnormalised values in the units the effect
    itself uses, so a tree value can be handed to the effect unchanged. Toggles
    use 0 to 1 with a step of 1 and a default of 0 (off) or 1 (on).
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

inline constexpr std::size_t numParameters = 14;

/** The fourteen parameters, in the order they are added to the tree. */
inline constexpr std::array<ParameterSpec, numParameters> parameterTable{{
    // clang-format off
    { "buff_lock",    "bufferLock",   ParameterKind::toggle,     0.0f,   1.0f,    1.0f,   0.0f,    nullptr,                              12 },
    { "buff_clear",   "buffClear",    ParameterKind::toggle,     0.0f,   1.0f,    1.0f,   0.0f,    nullptr,                              13 },
    { "octave_onoff", "octave_onoff", ParameterKind::toggle,     0.0f,   1.0f,    1.0f,   1.0f,    nullptr,                              11 },
    { "mix",          "mix",          ParameterKind::continuous, 0.0f,   100.0f,  0.01f,  50.0f,   ParameterAttributes::percentText,     0 },
    { "fbc",          "recirculation",ParameterKind::continuous, 0.0f,   100.0f,  0.01f,  0.0f,    ParameterAttributes::percentText,     1 },
    { "baseDelay",    "baseDelay",    ParameterKind::continuous, 1.0f,   1000.0f, 0.01f,  999.0f,  ParameterAttributes::msText,          2 },
    { "duration",     "mLoopSize",    ParameterKind::continuous, 500.0f, 5000.0f, 0.01f,  5000.0f, ParameterAttributes::msText,          10 },
    { "damp",         "damping",      ParameterKind::continuous, 0.0f,   100.0f,  0.01f,  20.0f,   ParameterAttributes::percentText,     3 },
    { "modulation",   "modAmount",    ParameterKind::continuous, 0.0f,   100.0f,  0.01f,  20.0f,   ParameterAttributes::percentText,     4 },
    { "fx_mix",       "mLoopMix",     ParameterKind::continuous, 0.0f,   100.0f,  0.01f,  40.0f,   ParameterAttributes::percentText,     5 },
    { "modRate",      "modRate",      ParameterKind::continuous, 0.0f,   5.0f,    0.001f, 0.1f,    ParameterAttributes::hzText,          8 },
    { "gain",         "delayFdbck",   ParameterKind::continuous, 0.0f,   1.0f,    0.01f,  0.54f,   ParameterAttributes::twoDecimalsText, 7 },
    { "spread",       "delaySpread",  ParameterKind::continuous, 0.001f, 1.0f,    0.001f, 0.01f,   ParameterAttributes::threeDecimalsText, 9 },
    { "shape",        "mLoopShape",   ParameterKind::continuous, 0.001f, 0.999f,  0.001f, 0.01f,   ParameterAttributes::threeDecimalsText, 6 },
    // clang-format on
}};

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
