#include "plugin/ParameterTable.h"

#include <memory>

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : parameterTable)
    {
        const juce::ParameterID parameterId{spec.id, parameterVersionHint};

        if (spec.kind == ParameterKind::toggle)
        {
            layout.add (std::make_unique<juce::AudioParameterBool> (parameterId, spec.name, spec.defaultValue >= 0.5f));
            continue;
        }

        const juce::NormalisableRange<float> range{spec.minimum, spec.maximum, spec.step};
        const auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction (spec.valueText);
        layout.add (std::make_unique<juce::AudioParameterFloat> (parameterId, spec.name, range, spec.defaultValue, attributes));
    }

    return layout;
}
