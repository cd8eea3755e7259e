/*
 * Turns embedded image data into one path and scales paths to an area; the empty path of a failed
 * load passes through the fitting unchanged, so callers can chain the two without a check.
 */
#include "editor/detail/IconPaths.h"

namespace IconPaths
{
juce::Path loadOutline (const char* imageData, int numBytes)
{
    if (imageData == nullptr || numBytes <= 0)
        return {};

    if (const auto drawable = juce::Drawable::createFromImageData (imageData, (size_t) numBytes))
        return drawable->getOutlineAsPath();

    return {};
}

void fitToArea (juce::Path& path, juce::Rectangle<float> area)
{
    const auto bounds = path.getBounds();

    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f || bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;

    path.applyTransform (path.getTransformToScaleToFit (area, true, juce::Justification::centred));
}
} // namespace IconPaths
