#include "plugin/ParameterTable.h"

#include <atomic>
#include <cmath>
#include <memory>

namespace
{
// Hosts can hand a parameter a normalised value that is not a number or is infinite.
// The framework's parameters would keep it (or clamp an infinity to an end of the
// range), so the host and the editor would show "nan", the saved state would hold it
// and the effect, which ignores such values, would not play what is shown. These two
// keep their last finite value instead. The framework's own copy of the value is
// private, so the value lives here: read it with getValue(), as the parameter tree,
// the editor and the hosts do (the base classes' get() keeps the default).

/** A continuous parameter that ignores values that are not finite. Any thread; lock-free. */
class FiniteFloatParameter final : public juce::AudioParameterFloat
{
public:
    explicit FiniteFloatParameter (const ParameterSpec& entry)
        : juce::AudioParameterFloat (juce::ParameterID{entry.id, parameterVersionHint}, entry.name,
                                     juce::NormalisableRange<float>{entry.minimum, entry.maximum, entry.step}, entry.defaultValue,
                                     juce::AudioParameterFloatAttributes().withStringFromValueFunction (entry.valueText))
        , valueText (entry.valueText)
    {
    }

private:
    float getValue() const override { return convertTo0to1 (value.load()); }

    void setValue (float newValue) override
    {
        if (std::isfinite (newValue))
            value.store (convertFrom0to1 (newValue));
    }

    // A host that kept a value the parameter refused asks for that value's text: it
    // gets the text of what the parameter holds.
    juce::String getText (float normalisedValue, int maximumStringLength) const override
    {
        return valueText (convertFrom0to1 (std::isfinite (normalisedValue) ? normalisedValue : getValue()), maximumStringLength);
    }

    ParameterAttributes::TextFunction valueText;
    std::atomic<float> value{get()}; // unnormalised and snapped, as the base class keeps it
};

/** A two-state parameter that ignores values that are not finite. Like the framework's,
    it keeps any finite value it is given. Any thread; lock-free. */
class FiniteBoolParameter final : public juce::AudioParameterBool
{
public:
    explicit FiniteBoolParameter (const ParameterSpec& entry)
        : juce::AudioParameterBool (juce::ParameterID{entry.id, parameterVersionHint}, entry.name, entry.defaultValue >= 0.5f)
    {
    }

private:
    float getValue() const override { return value.load(); }

    void setValue (float newValue) override
    {
        if (std::isfinite (newValue))
            value.store (newValue);
    }

    std::atomic<float> value{get() ? 1.0f : 0.0f};
};
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& entry : parameterTable)
    {
        if (entry.kind == ParameterKind::toggle)
            layout.add (std::make_unique<FiniteBoolParameter> (entry));
        else
            layout.add (std::make_unique<FiniteFloatParameter> (entry));
    }

    return layout;
}
