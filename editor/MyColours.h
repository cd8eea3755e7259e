#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's palette: named, constant ARGB colours shared by every widget.

    The values are set during static initialisation, so they are ready before
    any editor exists, and being inline variables they are one set of objects
    that every source file shares.
*/
namespace MyColours
{
inline const juce::Colour blue{0xFF6DD4FF};
inline const juce::Colour cream{0xFFF6F9E4};
inline const juce::Colour grey{0xFFA0A0A0};
inline const juce::Colour midGrey{0xFF666666};
inline const juce::Colour blackGrey{0xFF353535};
inline const juce::Colour black{0xFF141414};
inline const juce::Colour red{0xFFFF3F3F};
inline const juce::Colour cloudBurstBlue{0xFF203A4C};
inline const juce::Colour babyYellow{0xFFF5E6C8};
} // namespace MyColours
