/*
 * Formats float parameter values as display text and wraps the unit formatters in JUCE attribute
 * objects. The percent, ms, hz and dB formatters round first and choose the number of decimals
 * from the rounded value, so a value just below a threshold prints like the threshold itself. The
 * digits come from std::to_chars, which ignores the locale and so keeps the point as decimal
 * separator.
 */
#include "plugin/ParameterAttributes.h"

#include <array>
#include <charconv>
#include <cmath>

namespace ParameterAttributes
{
namespace
{
// Wide enough for any float in fixed notation with up to seven decimals.
constexpr std::size_t textCapacity = 64;

// Takes both ends of the text because std::to_chars writes no terminating null.
juce::String withSuffix (const char* begin, const char* end, const char* suffix)
{
    return juce::String (juce::CharPointer_UTF8 (begin), juce::CharPointer_UTF8 (end)) + suffix;
}

juce::String formatFixed (float value, int numDecimals, const char* suffix)
{
    std::array<char, textCapacity> text{};
    // The largest float has 39 digits before the point; with a sign, the point and seven decimals
    // that makes 48 characters, which fit.
    const auto result = std::to_chars (text.data(), text.data() + text.size(),
                                       static_cast<double> (value), std::chars_format::fixed, numDecimals);
    return withSuffix (text.data(), result.ptr, suffix);
}

// Whole numbers print without a decimal point, as with %g and six significant digits.
juce::String formatGeneral (float value, const char* suffix)
{
    std::array<char, textCapacity> text{};
    const auto result = std::to_chars (text.data(), text.data() + text.size(),
                                       static_cast<double> (value), std::chars_format::general, 6);
    return withSuffix (text.data(), result.ptr, suffix);
}

// Rounding to a whole number of tenths or hundredths in single precision, halves away
// from zero, so that the comparisons below see exactly what will be printed.
float roundedTo (float value, float scale)
{
    return std::round (value * scale) / scale;
}

juce::String tenthsOrWhole (float value, const char* suffix)
{
    const auto tenths = roundedTo (value, 10.0f);

    // 99.96 rounds to 100.0 and so leaves this branch to print as 100, not 100.0.
    if (tenths < 100.0f)
        return formatFixed (tenths, 1, suffix);

    // Rounds the original value, not the tenths: 100.46 gives 100, whereas its tenths, 100.5,
    // would give 101.
    return formatGeneral (std::round (value), suffix);
}

// JUCE passes the function a value and a maximum text length; the unit formatters ignore the
// length.
juce::AudioParameterFloatAttributes withText (TextFunction function)
{
    return juce::AudioParameterFloatAttributes().withStringFromValueFunction (function);
}
} // namespace

juce::String percentText (float value, int)
{
    const auto hundredths = roundedTo (value, 100.0f);

    if (hundredths < 10.0f)
        return formatFixed (hundredths, 2, " %");

    // Starts again from the value, since rounding the hundredths would round twice: 10.046 would
    // become 10.05 and then 10.1 instead of 10.0.
    const auto tenths = roundedTo (value, 10.0f);

    if (tenths < 100.0f)
        return formatFixed (tenths, 1, " %");

    return formatGeneral (std::round (value), " %");
}

juce::String msText (float value, int) { return tenthsOrWhole (value, " ms"); }

juce::String hzText (float value, int) { return tenthsOrWhole (value, " hz"); }

juce::String dbText (float value, int)
{
    const auto tenths = roundedTo (value, 10.0f);

    // Tested on both sides because levels can be negative: -9.96 rounds to -10.0 and prints as -10
    // dB.
    if (tenths > -10.0f && tenths < 10.0f)
        return formatFixed (tenths, 1, " dB");

    return formatGeneral (std::round (value), " dB");
}

juce::String semitoneText (float value, int) { return formatFixed (value, 1, " st"); }

juce::String fixedDecimalsText (float value, int numDecimals, int maximumStringLength)
{
    // The upper limit of seven decimals is what textCapacity is sized for.
    const auto text = formatFixed (value, juce::jlimit (0, 7, numDecimals), "");
    // A maximum of zero or less means no limit; otherwise the text is cut, not rounded, so 12.345
    // limited to four characters gives 12.3.
    return maximumStringLength > 0 ? text.substring (0, maximumStringLength) : text;
}

juce::String twoDecimalsText (float value, int maximumStringLength)
{
    return fixedDecimalsText (value, 2, maximumStringLength);
}

juce::String threeDecimalsText (float value, int maximumStringLength)
{
    return fixedDecimalsText (value, 3, maximumStringLength);
}

const juce::AudioParameterFloatAttributes percent = withText (percentText);
const juce::AudioParameterFloatAttributes ms = withText (msText);
const juce::AudioParameterFloatAttributes hz = withText (hzText);
const juce::AudioParameterFloatAttributes db = withText (dbText);
const juce::AudioParameterFloatAttributes semitone = withText (semitoneText);
} // namespace ParameterAttributes
