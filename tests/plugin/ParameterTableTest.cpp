#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace
{
class ParameterTableTest : public ::testing::Test
{
protected:
    PluginProcessor processor;
};
} // namespace

TEST_F (ParameterTableTest, TreeHoldsTheTableParametersInTableOrder)
{
    const auto& tree = processor.getParameters();
    ASSERT_EQ (static_cast<std::size_t> (tree.size()), numParameters);

    for (std::size_t i = 0; i < numParameters; ++i)
    {
        const auto& spec = parameterTable[i];
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (tree[static_cast<int> (i)]);
        ASSERT_NE (parameter, nullptr) << spec.id;

        EXPECT_EQ (parameter->getParameterID(), spec.id);
        EXPECT_EQ (parameter->getName (100), spec.name) << spec.id;
        EXPECT_EQ (parameter->getVersionHint(), parameterVersionHint) << spec.id;
        EXPECT_TRUE (parameter->isAutomatable()) << spec.id;
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter) << spec.id;

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, spec.minimum) << spec.id;
        EXPECT_FLOAT_EQ (range.end, spec.maximum) << spec.id;
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), spec.defaultValue) << spec.id;

        if (spec.kind == ParameterKind::toggle)
        {
            EXPECT_NE (dynamic_cast<const juce::AudioParameterBool*> (parameter), nullptr) << spec.id;
            continue;
        }

        ASSERT_NE (dynamic_cast<const juce::AudioParameterFloat*> (parameter), nullptr) << spec.id;
        EXPECT_FLOAT_EQ (range.interval, spec.step) << spec.id;
        EXPECT_FLOAT_EQ (range.skew, 1.0f) << spec.id;
        EXPECT_FALSE (range.symmetricSkew) << spec.id;
        EXPECT_TRUE (parameter->getLabel().isEmpty()) << spec.id;
    }
}

TEST_F (ParameterTableTest, TreeStartsAtTheTableDefaults)
{
    for (const auto& spec : parameterTable)
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (spec.id)->load(), spec.defaultValue) << spec.id;
}

TEST_F (ParameterTableTest, ParametersShowTheirValueTexts)
{
    struct TextCase
    {
        const char* id;
        float value;
        int maximumLength;
        const char* expected;
    };

    const TextCase cases[]{
        {"mix", 50.0f, 3, "50.0 %"},
        {"fbc", 5.254f, 0, "5.25 %"},
        {"damp", 99.96f, 0, "100 %"},
        {"modulation", 0.0f, 0, "0.00 %"},
        {"fx_mix", 40.0f, 0, "40.0 %"},
        {"baseDelay", 999.0f, 0, "999 ms"},
        {"duration", 5000.0f, 0, "5000 ms"},
        {"modRate", 0.1f, 0, "0.1 hz"},
        {"gain", 0.54f, 0, "0.54"},
        {"spread", 0.01f, 0, "0.010"},
        {"shape", 0.5f, 0, "0.500"},
        {"buff_lock", 0.0f, 0, "Off"},
        {"buff_clear", 1.0f, 0, "On"},
        {"octave_onoff", 1.0f, 0, "On"},
    };

    for (const auto& c : cases)
    {
        auto* parameter = processor.parameters.getParameter (c.id);
        ASSERT_NE (parameter, nullptr) << c.id;
        EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (c.value), c.maximumLength), c.expected) << c.id;
    }
}

TEST (ParameterTableLookupTest, IdsAreUniqueAndRuntimeIndicesCoverTheEffectParameters)
{
    std::set<std::string_view> ids;
    std::set<int> indices;

    for (const auto& spec : parameterTable)
    {
        ids.insert (spec.id);
        indices.insert (spec.runtimeIndex);
        EXPECT_EQ (findParameterSpec (spec.id), &spec);
        EXPECT_EQ (spec.kind == ParameterKind::continuous, spec.valueText != nullptr) << spec.id;
    }

    EXPECT_EQ (ids.size(), numParameters);
    ASSERT_EQ (indices.size(), numParameters);
    EXPECT_EQ (*indices.begin(), 0);
    EXPECT_EQ (*indices.rbegin(), static_cast<int> (numParameters) - 1);
    EXPECT_EQ (findParameterSpec ("nonexistent"), nullptr);
    static_assert (findParameterSpec ("mix")->runtimeIndex == 0);
}
