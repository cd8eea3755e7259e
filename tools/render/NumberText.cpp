#include "tools/render/NumberText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace corva::render
{

namespace
{
// Reads the number at the start of text (after spaces), returning the number of
// characters it took, or 0 when there is none. std::from_chars ignores the locale, but
// takes no leading plus sign, so one is skipped here when a digit or point follows.
size_t readNumberAtStart (const std::string& text, double& result)
{
    const auto* const begin = text.data();
    const auto* const end = begin + text.size();
    auto* first = begin;

    while (first != end && (*first == ' ' || *first == '\t'))
        ++first;

    auto* digits = first;

    if (digits != end && *digits == '+' && digits + 1 != end && (std::isdigit (static_cast<unsigned char> (digits[1])) != 0 || digits[1] == '.'))
        ++digits;

    double value = 0.0;
    const auto [next, error] = std::from_chars (digits, end, value, std::chars_format::general);

    if (error != std::errc() || !std::isfinite (value))
        return 0;

    result = value;
    return static_cast<size_t> (next - begin);
}
} // namespace

bool parseNumber (const juce::String& text, double& result)
{
    const auto trimmed = text.trim().toStdString();
    double value = 0.0;

    if (trimmed.empty() || readNumberAtStart (trimmed, value) != trimmed.size())
        return false;

    result = value;
    return true;
}

bool parseLeadingNumber (const juce::String& text, double& number, juce::String& numberText, juce::String& rest)
{
    const auto trimmed = text.trim().toStdString();
    double value = 0.0;
    const auto length = readNumberAtStart (trimmed, value);

    if (length == 0)
        return false;

    number = value;
    numberText = juce::String::fromUTF8 (trimmed.data(), static_cast<int> (length));
    rest = juce::String::fromUTF8 (trimmed.data() + length, static_cast<int> (trimmed.size() - length)).trim();
    return true;
}

} // namespace corva::render
