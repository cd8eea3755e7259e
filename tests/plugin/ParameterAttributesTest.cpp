/*
 * Compares the texts that the plug-in shows for parameter values with literal strings. One table
 * of values and texts is run twice through expectAllCases, first under the locale in force and
 * then under a locale that writes decimal commas, so both runs must give the same characters.
 * Further tests cover the maximum length and check that the attribute sets given to the
 * framework's float parameters lead to the same texts.
 */
#include "plugin/ParameterAttributes.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>

namespace
{
// The function name serves only the failure message, since a function pointer would not tell which
// formatter went wrong.
struct TextCase
{
    const char* function;
    ParameterAttributes::TextFunction text;
    float value;
    const char* expected;
};

// The number of decimals depends on the value after rounding, so the cases sit on both sides of
// each limit. In milliseconds 99.94 rounds to 99.9 and keeps its decimal, while 99.96 rounds to
// 100.0 and is written as 100. In decibels the limit is ten and goes by magnitude: -9.94 gives
// -9.9 and -9.96 gives -10.
const TextCase textCases[]{
    {"percent", ParameterAttributes::percentText, 5.254f, "5.25 %"},
    {"percent", ParameterAttributes::percentText, 9.996f, "10.0 %"}, // rounds to 10.00: the tenths rule
    {"percent", ParameterAttributes::percentText, 99.96f, "100 %"},
    {"percent", ParameterAttributes::percentText, 0.0f, "0.00 %"},
    {"percent", ParameterAttributes::percentText, 100.0f, "100 %"},
    {"percent", ParameterAttributes::percentText, 50.0f, "50.0 %"},
    {"ms", ParameterAttributes::msText, 99.94f, "99.9 ms"},
    {"ms", ParameterAttributes::msText, 99.96f, "100 ms"},
    {"ms", ParameterAttributes::msText, 999.0f, "999 ms"},
    {"ms", ParameterAttributes::msText, 5000.0f, "5000 ms"},
    {"ms", ParameterAttributes::msText, 1.0f, "1.0 ms"},
    {"hz", ParameterAttributes::hzText, 0.1f, "0.1 hz"},
    {"hz", ParameterAttributes::hzText, 5.0f, "5.0 hz"},
    {"hz", ParameterAttributes::hzText, 0.0f, "0.0 hz"},
    {"db", ParameterAttributes::dbText, -9.94f, "-9.9 dB"},
    {"db", ParameterAttributes::dbText, -9.96f, "-10 dB"},
    {"db", ParameterAttributes::dbText, 9.96f, "10 dB"},
    {"db", ParameterAttributes::dbText, 0.0f, "0.0 dB"},
    {"semitone", ParameterAttributes::semitoneText, 7.0f, "7.0 st"},
    {"semitone", ParameterAttributes::semitoneText, -12.04f, "-12.0 st"},
    {"two decimals", ParameterAttributes::twoDecimalsText, 0.54f, "0.54"},
    {"three decimals", ParameterAttributes::threeDecimalsText, 0.01f, "0.010"},
    {"three decimals", ParameterAttributes::threeDecimalsText, 0.5f, "0.500"},
};

// The texts are compared as std::string with the literals, and the streamed message names the row
// that failed, because all rows share one EXPECT line.
void expectAllCases (int maximumLength)
{
    for (const auto& c : textCases)
        EXPECT_EQ (c.text (c.value, maximumLength).toStdString(), c.expected)
            << c.function << " of " << c.value << " with maximum length " << maximumLength;
}

/** A C++ locale that writes a comma as the decimal separator and groups thousands. */
struct CommaDecimals : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The string holds one character of value 3, not the digit 3, and means groups of three
    // digits. A stream using this facet writes 5000 as 5.000.
    std::string do_grouping() const override { return "\3"; }
};

/** Installs the comma locale as the global C++ locale (and, when the system has one, a
    comma-decimal C locale) for the lifetime of the object. */
class ScopedCommaLocale
{
public:
    // The new locale owns the facet and deletes it. Replacing a facet leaves a locale without a
    // name, and installing such a locale need not change the C locale, which is why the body sets
    // LC_NUMERIC itself.
    ScopedCommaLocale()
        : previous (std::locale::global (std::locale (std::locale::classic(), new CommaDecimals)))
    {
        // A null name only queries. The result is copied because a later setlocale call may
        // overwrite the string it points to.
        if (const auto* current = std::setlocale (LC_NUMERIC, nullptr))
            previousNumeric = current;

        // The first name the system knows wins. When it knows none, the C locale stays as it was
        // and only the C++ locale has the comma.
        for (const auto* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (std::setlocale (LC_NUMERIC, name) != nullptr)
                break;
    }

    ~ScopedCommaLocale()
    {
        // This order matters: installing a named C++ locale also sets the whole C locale, so the
        // numeric category has to be restored last.
        std::locale::global (previous);
        std::setlocale (LC_NUMERIC, previousNumeric.c_str());
    }

private:
    std::locale previous;
    // The initial value remains in use only if the query in the constructor returns null.
    std::string previousNumeric{"C"};
};
} // namespace

TEST (ParameterAttributesTest, ValueTextsFollowTheRoundingAndUnitRules)
{
    expectAllCases (0);
}

// Each limit here is shorter than its text, yet the number and unit come back whole.
TEST (ParameterAttributesTest, UnitTextsIgnoreTheMaximumLength)
{
    EXPECT_EQ (ParameterAttributes::percentText (50.0f, 3), "50.0 %");
    EXPECT_EQ (ParameterAttributes::msText (5000.0f, 2), "5000 ms");
    EXPECT_EQ (ParameterAttributes::dbText (-9.96f, 1), "-10 dB");
}

// Cutting drops characters from the end: 0.500 cut to three is 0.5. Zero and negative lengths mean
// no limit.
TEST (ParameterAttributesTest, FixedDecimalTextsAreCutToAPositiveMaximumLength)
{
    EXPECT_EQ (ParameterAttributes::threeDecimalsText (0.5f, 3), "0.5");
    EXPECT_EQ (ParameterAttributes::twoDecimalsText (0.54f, 0), "0.54");
    EXPECT_EQ (ParameterAttributes::twoDecimalsText (0.54f, -1), "0.54");
}

TEST (ParameterAttributesTest, TextsUseAPointUnderACommaDecimalLocale)
{
    // Being a local object, it restores the locales even when the ASSERT below leaves the test
    // early.
    const ScopedCommaLocale commaLocale;

    // The framework's own double formatting follows the global locale: check that the
    // locale really is in force, so that the texts below prove something.
    ASSERT_EQ (juce::String (0.5, 2), "0,50");

    expectAllCases (0);
    EXPECT_EQ (ParameterAttributes::msText (5000.0f, 0), "5000 ms"); // no digit grouping
}

TEST (ParameterAttributesTest, AttributeSetsCarryTheirTextFunctions)
{
    struct SetCase
    {
        const juce::AudioParameterFloatAttributes& attributes;
        float value;
        const char* expected;
    };

    const SetCase cases[]{
        {ParameterAttributes::percent, 5.254f, "5.25 %"},
        {ParameterAttributes::ms, 99.94f, "99.9 ms"},
        {ParameterAttributes::hz, 0.1f, "0.1 hz"},
        {ParameterAttributes::db, -9.94f, "-9.9 dB"},
        {ParameterAttributes::semitone, 7.0f, "7.0 st"},
    };

    for (const auto& c : cases)
    {
        const auto& function = c.attributes.getStringFromValueFunction();
        // Stops the test before an empty function is called, which would throw.
        ASSERT_TRUE (function != nullptr) << c.expected;
        EXPECT_EQ (function (c.value, 0), c.expected);

        // Everything else stays at the framework's defaults.
        const auto& base = c.attributes.getAudioProcessorParameterWithIDAttributes();
        // The unit is already part of the text, so the label stays empty.
        EXPECT_TRUE (base.getLabel().isEmpty());
        EXPECT_TRUE (base.getAutomatable());
        EXPECT_EQ (base.getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (c.attributes.getValueFromStringFunction() == nullptr);
    }
}
