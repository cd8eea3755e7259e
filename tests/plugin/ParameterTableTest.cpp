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
        const auto& entry = parameterTable[i];
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (tree[static_cast<int> (i)]);
        ASSERT_NE (parameter, nullptr) << entry.id;

        EXPECT_EQ (parameter->getParameterID(), entry.id);
        EXPECT_EQ (parameter->getName (100), entry.name) << entry.id;
        EXPECT_EQ (parameter->getVersionHint(), parameterVersionHint) << entry.id;
        EXPECT_TRUE (parameter->isAutomatable()) << entry.id;
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter) << entry.id;

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, entry.minimum) << entry.id;
        EXPECT_FLOAT_EQ (range.end, entry.maximum) << entry.id;
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), entry.defaultValue) << entry.id;

        if (entry.kind == ParameterKind::toggle)
        {
            EXPECT_NE (dynamic_cast<const juce::AudioParameterBool*> (parameter), nullptr) << entry.id;
            continue;
        }

        ASSERT_NE (dynamic_cast<const juce::AudioParameterFloat*> (parameter), nullptr) << entry.id;
        EXPECT_FLOAT_EQ (range.interval, entry.step) << entry.id;
        EXPECT_FLOAT_EQ (range.skew, 1.0f) << entry.id;
        EXPECT_FALSE (range.symmetricSkew) << entry.id;
        EXPECT_TRUE (parameter->getLabel().isEmpty()) << entry.id;
    }
}

TEST_F (ParameterTableTest, TreeStartsAtTheTableDefaults)
{
    for (const auto& entry : parameterTable)
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (entry.id)->load(), entry.defaultValue) << entry.id;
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

    for (const auto& entry : parameterTable)
    {
        ids.insert (entry.id);
        indices.insert (entry.runtimeIndex);
        EXPECT_EQ (findParameterSpec (entry.id), &entry);
        EXPECT_EQ (entry.kind == ParameterKind::continuous, entry.valueText != nullptr) << entry.id;
    }

    EXPECT_EQ (ids.size(), numParameters);
    ASSERT_EQ (indices.size(), numParameters);
    EXPECT_EQ (*indices.begin(), 0);
    EXPECT_EQ (*indices.rbegin(), static_cast<int> (numParameters) - 1);
    EXPECT_EQ (findParameterSpec ("nonexistent"), nullptr);
    static_assert (findParameterSpec ("mix")->runtimeIndex == 0);
}
