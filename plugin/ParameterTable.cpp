#include "plugin/ParameterTable.h"

#include <memory>

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& entry : parameterTable)
    {
        const juce::ParameterID parameterId{entry.id, parameterVersionHint};

        if (entry.kind == ParameterKind::toggle)
        {
            layout.add (std::make_unique<juce::AudioParameterBool> (parameterId, entry.name, entry.defaultValue >= 0.5f));
            continue;
        }

        const juce::NormalisableRange<float> range{entry.minimum, entry.maximum, entry.step};
        const auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction (entry.valueText);
        layout.add (std::make_unique<juce::AudioParameterFloat> (parameterId, entry.name, range, entry.defaultValue, attributes));
    }

    return layout;
}
