#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    Attribute sets for the processor's float parameters, each with its own
    value-to-text function.

    Every text is built with std::to_chars, so it always uses a point as the
    decimal separator and no digit grouping, whatever the global C or C++ locale
    of the host process is. The host's maximum text length is ignored by the five
    unit texts: the whole text is returned.

    The text functions allocate (they return a juce::String); they are called by
    the host and the editor on non-audio threads.
*/
namespace ParameterAttributes
{
/** The signature shared by every value-to-text function: unnormalised value, maximum length. */
using TextFunction = juce::String (*) (float value, int maximumStringLength);

/** "5.25 %", "10.0 %", "100 %": two decimals below 10, one below 100, none above. */
juce::String percentText (float value, int maximumStringLength);

/** "99.9 ms", "100 ms": one decimal below 100, none above. */
juce::String msText (float value, int maximumStringLength);

/** Like msText with the suffix " hz". */
juce::String hzText (float value, int maximumStringLength);

/** "-9.9 dB", "-10 dB": one decimal strictly between -10 and 10, none elsewhere. */
juce::String dbText (float value, int maximumStringLength);

/** "7.0 st": always one decimal. */
juce::String semitoneText (float value, int maximumStringLength);

/** The value with a fixed number of decimals (0 to 7), cut to the maximum length when that
    is positive: the framework's default float text, without its dependence on the
    global locale.
*/
juce::String fixedDecimalsText (float value, int numDecimals, int maximumStringLength);

/** The value with two decimals, cut to the maximum length when that is positive. */
juce::String twoDecimalsText (float value, int maximumStringLength);

/** The value with three decimals, cut to the maximum length when that is positive. */
juce::String threeDecimalsText (float value, int maximumStringLength);

/** The default attribute sets with only their value-to-text function replaced. */
extern const juce::AudioParameterFloatAttributes percent;
extern const juce::AudioParameterFloatAttributes ms;
extern const juce::AudioParameterFloatAttributes hz;
extern const juce::AudioParameterFloatAttributes db;
extern const juce::AudioParameterFloatAttributes semitone;
} // namespace ParameterAttributes
