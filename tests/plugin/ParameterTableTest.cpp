/*
 * Checks the plug-in's parameters from three sides against one list written out by hand: the tree
 * that the host sees, the effect's own parameters, and the lookup in the table. The fixture's
 * tests read a newly built processor, so current values are still the defaults. The list is in
 * tree order, and its runtime index links each row to the effect's differently ordered parameters.
 * Sizes are asserted before rows are compared, since the loops index one list by the position in
 * the other.
 */
#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
/** One tree parameter as a host sees it: written out here rather than taken from
    the table that builds the tree, so that a wrong entry there shows up. */
struct ExpectedParameter
{
    // The id is the key shared by the tree, the effect and the lookup; the displayed name may
    // differ from it, as with fbc and recirculation.
    const char* id;
    const char* name;
    bool isToggle;
    // These are plain values in the parameter's own unit, not the normalised 0 to 1 that hosts
    // exchange.
    float minimum, maximum, step, defaultValue;
    // Position of the same parameter in the effect, independent of the row's place in this list:
    // buff_lock is the first row but has index 12, and mix is the fourth row with index 0.
    int runtimeIndex;
    const char* textAtMinimum;
    const char* textAtMaximum;
    const char* textAtDefault;
};

// clang-format off
const ExpectedParameter expectedParameters[]{
    // id              name             toggle  min     max      step    default  runtime  texts at min, max and default
    {"buff_lock",    "bufferLock",    true,  0.0f,   1.0f,    1.0f,   0.0f,    12, "Off",     "On",      "Off"},
    {"buff_clear",   "buffClear",     true,  0.0f,   1.0f,    1.0f,   0.0f,    13, "Off",     "On",      "Off"},
    {"octave_onoff", "octave_onoff",  true,  0.0f,   1.0f,    1.0f,   1.0f,    11, "Off",     "On",      "On"},
    {"mix",          "mix",           false, 0.0f,   100.0f,  0.01f,  50.0f,   0,  "0.00 %",  "100 %",   "50.0 %"},
    {"fbc",          "recirculation", false, 0.0f,   100.0f,  0.01f,  0.0f,    1,  "0.00 %",  "100 %",   "0.00 %"},
    {"baseDelay",    "baseDelay",     false, 1.0f,   1000.0f, 0.01f,  999.0f,  2,  "1.0 ms",  "1000 ms", "999 ms"},
    {"duration",     "mLoopSize",     false, 500.0f, 5000.0f, 0.01f,  5000.0f, 10, "500 ms",  "5000 ms", "5000 ms"},
    {"damp",         "damping",       false, 0.0f,   100.0f,  0.01f,  20.0f,   3,  "0.00 %",  "100 %",   "20.0 %"},
    {"modulation",   "modAmount",     false, 0.0f,   100.0f,  0.01f,  20.0f,   4,  "0.00 %",  "100 %",   "20.0 %"},
    {"fx_mix",       "mLoopMix",      false, 0.0f,   100.0f,  0.01f,  40.0f,   5,  "0.00 %",  "100 %",   "40.0 %"},
    {"modRate",      "modRate",       false, 0.0f,   5.0f,    0.001f, 0.1f,    8,  "0.0 hz",  "5.0 hz",  "0.1 hz"},
    {"gain",         "delayFdbck",    false, 0.0f,   1.0f,    0.01f,  0.54f,   7,  "0.00",    "1.00",    "0.54"},
    {"spread",       "delaySpread",   false, 0.001f, 1.0f,    0.001f, 0.01f,   9,  "0.001",   "1.000",   "0.010"},
    {"shape",        "mLoopShape",    false, 0.001f, 0.999f,  0.001f, 0.01f,   6,  "0.001",   "0.999",   "0.010"},
};
// clang-format on

class ParameterTableTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so no test sees values that another has
    // changed.
    PluginProcessor processor;
};
} // namespace

TEST_F (ParameterTableTest, TreeHoldsTheFourteenParametersInOrderWithTheirRangesDefaultsAndAttributes)
{
    const auto& tree = processor.getParameters();
    // This has to end the test on a mismatch, because the loop below reads expectedParameters at
    // each tree index and a longer tree would run past its end.
    ASSERT_EQ (tree.size(), (int) std::size (expectedParameters));

    for (int i = 0; i < tree.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);

        // The processor hands out its parameters by base class; id, range and conversion need the
        // ranged type.
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (tree[i]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), expected.id);
        // The argument is a maximum length, well above the longest name, so nothing is cut.
        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (range.start, expected.minimum);
        EXPECT_EQ (range.end, expected.maximum);
        // The tree keeps the default snapped to the step, which may cost the last bit.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), expected.defaultValue);
        // The tree's raw value is in plain units, so it is compared with the default without
        // conversion.
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (expected.id)->load(), expected.defaultValue);

        // For a toggle the parameter type is checked instead, and the step, skew and label checks
        // below are left to the float parameters.
        if (expected.isToggle)
        {
            EXPECT_NE (dynamic_cast<const juce::AudioParameterBool*> (parameter), nullptr);
            continue;
        }

        ASSERT_NE (dynamic_cast<const juce::AudioParameterFloat*> (parameter), nullptr);
        EXPECT_EQ (range.interval, expected.step);
        // A skew of 1 makes the mapping linear: a mix of 50 in the range 0 to 100 lies at 0.5.
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_TRUE (parameter->getLabel().isEmpty());
    }
}

TEST_F (ParameterTableTest, EveryParameterShowsItsTextsAtBothEndsAndAtItsDefault)
{
    for (const auto& expected : expectedParameters)
    {
        SCOPED_TRACE (expected.id);
        const auto* parameter = processor.parameters.getParameter (expected.id);
        ASSERT_NE (parameter, nullptr);

        // getText takes a normalised value, so 0 and 1 stand for the two ends whatever the range:
        // for modRate they give 0.0 hz and 5.0 hz. The length 0 sets no limit.
        EXPECT_EQ (parameter->getText (0.0f, 0), expected.textAtMinimum);
        EXPECT_EQ (parameter->getText (1.0f, 0), expected.textAtMaximum);
        EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 0), expected.textAtDefault);
        // Holds only while nothing has moved the parameter since the processor was built.
        EXPECT_EQ (parameter->getCurrentValueAsText(), expected.textAtDefault);
    }
}

TEST_F (ParameterTableTest, ParametersShowTheirValueTexts)
{
    struct TextCase
    {
        const char* id;
        float value;
        // The first row passes 3 to show that a text with a unit stays whole through the parameter
        // as well.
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
        // The plain value goes to normalised and back before it is formatted. For baseDelay, 999
        // in the range 1 to 1000 becomes 998/999, and the text must still read 999 ms.
        EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (c.value), c.maximumLength), c.expected) << c.id;
    }
}

TEST_F (ParameterTableTest, EachTreeParameterIsTheEffectParameterWithItsIdRangeAndInitialValue)
{
    auto& runtime = processor.getCoreObject();
    ASSERT_EQ (runtime.getNumParameters(), std::size (expectedParameters));

    // Collects the ids found at the listed indices. As the effect has as many parameters as the
    // list has rows, that many distinct ids mean that no effect parameter is left out or matched
    // twice.
    std::set<std::string> runtimeIds;

    for (const auto& expected : expectedParameters)
    {
        SCOPED_TRACE (expected.id);
        const auto index = static_cast<PRT::ParameterIndex> (expected.runtimeIndex);

        EXPECT_STREQ (runtime.getParameterId (index), expected.id);
        runtimeIds.insert (runtime.getParameterId (index));

        PRT::ParameterInfo info;
        runtime.getParameterInfo (index, &info);
        EXPECT_TRUE (info.visible);
        // The cast brings the effect's value to the precision of the list; 0.001 held as a double
        // would not equal 0.001f.
        EXPECT_EQ (static_cast<float> (info.min), expected.minimum);
        EXPECT_EQ (static_cast<float> (info.max), expected.maximum);
        EXPECT_EQ (static_cast<float> (info.initialValue), expected.defaultValue);
        // Works in both directions: a toggle must have exactly two steps, and a continuous
        // parameter must not.
        EXPECT_EQ (info.steps == 2, expected.isToggle);
    }

    EXPECT_EQ (runtimeIds.size(), std::size (expectedParameters));
}

TEST (ParameterTableLookupTest, FindsEachEntryByItsIdAndNothingForAnUnknownId)
{
    // Addresses are compared, not contents, so two entries sharing an id would fail: the lookup
    // can return only one of them.
    for (const auto& entry : parameterTable)
        EXPECT_EQ (findParameterSpec (entry.id), &entry);

    EXPECT_EQ (findParameterSpec ("nonexistent"), nullptr);
    EXPECT_EQ (findParameterSpec (""), nullptr);
    // Evaluated by the compiler, so the lookup must stay constexpr. If mix were not found, reading
    // through the null pointer would stop the build.
    static_assert (findParameterSpec ("mix")->runtimeIndex == 0);
}
