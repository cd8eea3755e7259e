#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace IconPaths
{
/** The outline of an embedded image (for stroked shapes, the outline of the
    stroke), or an empty path when the data is not an image JUCE can parse.
    Message thread; allocates. */
juce::Path loadOutline (const char* imageData, int numBytes);

/** Scales the path in place to fit the area, keeping its proportions and centring
    it. Leaves the path untouched when the area or the path has no positive width
    or height. */
void fitToArea (juce::Path& path, juce::Rectangle<float> area);
} // namespace IconPaths
