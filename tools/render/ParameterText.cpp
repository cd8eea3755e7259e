/*
 * Turns the text given for a plug-in parameter into the normalised 0 to 1 value that the plug-in
 * works with, or into a failure message that says what would have been accepted. Two-step discrete
 * parameters are matched against words, all others are read as a number with an optional unit.
 * Both paths question the parameter itself, through its texts at 0 and 1 and its own text-to-value
 * conversion, so no table of ranges or units is kept here. The output value is written only on
 * success.
 */
#include "tools/render/ParameterText.h"

#include "tools/render/NumberText.h"

#include <array>
#include <charconv>

namespace corva::render
{

namespace
{
// Longer than any value text a host shows.
constexpr int maxTextLength = 1024;

struct WordPair
{
    const char* on;
    const char* off;
};

// Words that a switch's text-to-value conversion commonly reads besides its own texts;
// each pair is offered only when the plug-in reads it that way.
constexpr std::array<WordPair, 3> switchWords{{{"on", "off"}, {"yes", "no"}, {"true", "false"}}};

bool isSwitch (const juce::AudioProcessorParameter& parameter)
{
    return parameter.isDiscrete() && parameter.getNumSteps() == 2;
}

// The number as the shortest text that reads back as the same double, with a point as
// the separator in any locale: what the plug-in is handed to convert.
juce::String toPlainText (double value)
{
    // The shortest form of a double takes at most 24 characters, so 64 always suffice and the
    // conversion's error code needs no check.
    std::array<char, 64> text{};
    const auto result = std::to_chars (text.data(), text.data() + text.size(), value);
    return juce::String::fromUTF8 (text.data(), static_cast<int> (result.ptr - text.data()));
}

juce::Result readSwitch (const juce::AudioProcessorParameter& parameter,
                         const juce::String& parameterId,
                         const juce::String& text,
                         float& normalisedValue)
{
    const auto offText = parameter.getText (0.0f, maxTextLength).trim();
    const auto onText = parameter.getText (1.0f, maxTextLength).trim();
    juce::StringArray onWords, offWords;

    // Equal or empty end texts could not tell on from off, so they are not offered.
    if (onText.isNotEmpty() && !onText.equalsIgnoreCase (offText))
    {
        onWords.add (onText);
        offWords.add (offText);
    }

    for (const auto& pair : switchWords)
    {
        // The check ignores case: a switch whose own text is "On" does not get "on" listed a
        // second time. Both words must convert to their own side of 0.5.
        if (!onWords.contains (pair.on, true) && parameter.getValueForText (pair.on) >= 0.5f && parameter.getValueForText (pair.off) < 0.5f)
        {
            onWords.add (pair.on);
            offWords.add (pair.off);
        }
    }

    double number = 0.0;

    // The number is compared by value, so "1", "+1" and "1.0" all switch on, while "0.5" or "2"
    // matches neither state and is refused.
    if (onWords.contains (text, true) || (parseNumber (text, number) && number == 1.0))
    {
        normalisedValue = 1.0f;
        return juce::Result::ok();
    }

    if (offWords.contains (text, true) || (parseNumber (text, number) && number == 0.0))
    {
        normalisedValue = 0.0f;
        return juce::Result::ok();
    }

    juce::StringArray choices;

    // The two lists grow together, so the same index holds a matching pair. A switch showing
    // "Active" and "Bypassed" that also reads on and off yields "Active or Bypassed, on or off, 1
    // or 0".
    for (int i = 0; i < onWords.size(); ++i)
        choices.add (onWords[i] + " or " + offWords[i]);

    choices.add ("1 or 0");
    return juce::Result::fail ("--param " + parameterId + " is a switch: give " + choices.joinIntoString (", ") + "; got: " + text);
}

juce::Result readNumber (const juce::AudioProcessorParameter& parameter,
                         const juce::String& parameterId,
                         const juce::String& text,
                         float& normalisedValue)
{
    // The range and unit in the parameter's own terms, from its texts at both ends.
    double low = 0.0, high = 0.0;
    juce::String lowText, highText, lowUnit, highUnit;
    const auto hasRange = parseLeadingNumber (parameter.getText (0.0f, maxTextLength), low, lowText, lowUnit) && parseLeadingNumber (parameter.getText (1.0f, maxTextLength), high, highText, highUnit);

    // A parameter may run downwards, with its larger number at 0; the range check and the message
    // need the ends in ascending order.
    if (hasRange && high < low)
    {
        std::swap (low, high);
        std::swap (lowText, highText);
    }

    double value = 0.0;
    juce::String valueText, unit;
    const auto hasNumber = parseLeadingNumber (text, value, valueText, unit);
    // A unit counts only if the parameter shows it at one of its ends. With ends "0.0 %" and
    // "100.0 %", both "50" and "50 %" pass, but "50 Hz" fails.
    const auto hasKnownUnit = unit.isEmpty() || (hasRange && (unit.equalsIgnoreCase (lowUnit) || unit.equalsIgnoreCase (highUnit)));

    if (hasNumber && hasKnownUnit && (!hasRange || (value >= low && value <= high)))
    {
        // The plug-in receives the bare number, "50" for "50 %", and its own conversion applies
        // any skew. The result is clamped in case that conversion oversteps 0 to 1.
        normalisedValue = juce::jlimit (0.0f, 1.0f, parameter.getValueForText (toPlainText (value)));
        return juce::Result::ok();
    }

    if (!hasRange)
        return juce::Result::fail ("--param " + parameterId + " takes a number; got: " + text);

    const auto unitNote = lowUnit.isNotEmpty() ? " (" + lowUnit + ")" : juce::String();
    return juce::Result::fail ("--param " + parameterId + " takes a number from " + lowText + " to " + highText + unitNote + "; got: " + text);
}
} // namespace

juce::Result readParameterText (const juce::AudioProcessorParameter& parameter,
                                const juce::String& parameterId,
                                const juce::String& text,
                                float& normalisedValue)
{
    const auto trimmed = text.trim();

    if (isSwitch (parameter))
        return readSwitch (parameter, parameterId, trimmed, normalisedValue);

    return readNumber (parameter, parameterId, trimmed, normalisedValue);
}

} // namespace corva::render
