#pragma once

#include <juce_core/juce_core.h>

namespace corva::render
{

/** Reads a text that is one finite decimal number and nothing else, such as "250",
    "-1.5", "+2" or "2e3"; spaces around it are allowed. Anything else fails: trailing
    characters ("1-2", "3e", "5 s"), an empty text, "nan", "inf", hexadecimal, or a
    number beyond the range of a double. The decimal separator is always a point,
    whatever the process's locale.
*/
bool parseNumber (const juce::String& text, double& result);

/** Splits a text that begins with a finite decimal number into the number, its
    characters as written and the trimmed rest ("50.0 %" gives 50, "50.0" and "%").
    Fails when the text does not begin with a number.
*/
bool parseLeadingNumber (const juce::String& text, double& number, juce::String& numberText, juce::String& rest);

} // namespace corva::render
