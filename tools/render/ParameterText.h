#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace corva::render
{

/** Reads a value given on the command line for one parameter of a hosted plug-in,
    checking it against what the parameter itself shows and accepts, so that a text the
    plug-in would quietly turn into some other value is refused instead.

    A switch (a discrete parameter with two steps) takes either of its own value texts
    ("On", "Off", in any case), the word pairs on/off, yes/no and true/false where the
    plug-in reads them as those states, or the number 1 or 0.

    Any other parameter takes a finite number within the range that its texts at both
    ends show ("0.00 %" and "100 %" give 0 to 100), optionally followed by the unit those
    texts end with, in any case ("70", "70 %", "70%"). The plug-in converts the number
    as it converts text typed into a host. A parameter whose end texts show no number
    takes any finite number, which the plug-in limits to its range.

    On success sets normalisedValue (0 to 1) and returns ok; otherwise returns what the
    parameter takes, naming it by parameterId. Message thread; allocates.
*/
juce::Result readParameterText (const juce::AudioProcessorParameter& parameter,
                                const juce::String& parameterId,
                                const juce::String& text,
                                float& normalisedValue);

} // namespace corva::render
