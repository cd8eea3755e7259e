#include "editor/ReadIndices.h"

#include "plugin/PluginProcessor.h"

#include <array>
#include <cmath>

namespace
{
constexpr float silentWindowLevel = 0.001f;
constexpr float silentVoiceAlpha = 0.01f;

juce::uint8 alphaByte (float alpha)
{
    if (alpha <= 0.0f)
        return 0;

    if (alpha >= 1.0f)
        return 255;

    return (juce::uint8) juce::roundToInt (alpha * 255.0f);
}
} // namespace

ReadIndices::ReadIndices (PluginProcessor& owner)
    : processor (owner)
{
}

ReadIndices::~ReadIndices() = default;

void ReadIndices::paint (juce::Graphics& g)
{
    static const std::array<juce::Colour, PluginProcessor::numVoices> voiceColours{
        juce::Colours::red, juce::Colours::blue, juce::Colours::green, juce::Colours::yellow,
        juce::Colours::purple, juce::Colours::orange, juce::Colours::pink, juce::Colours::cyan};

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto length = processor.loopBufferLength;

    // A position is placed on the strip as a fraction of the last index.
    if (length < 2 || h <= 0.0f)
        return;

    const auto lastIndex = (double) (length - 1);

    for (size_t voice = 0; voice < voiceColours.size(); ++voice)
    {
        auto window = processor.readWindow[voice].load (std::memory_order_relaxed);

        if (!(window >= silentWindowLevel)) // also a window level that is not a number
            window = silentVoiceAlpha;

        const auto position = processor.readIndex[voice].load (std::memory_order_relaxed);

        // A position that is not a number has no place on the strip (and would make
        // the pixel column undefined); infinities are limited to the ends like any
        // other position out of range.
        if (std::isnan (position))
            continue;

        const auto clamped = juce::jlimit (0.0, lastIndex, (double) position);
        const auto x = (int) (clamped * (double) w / lastIndex);

        g.setColour (voiceColours[voice].withAlpha (alphaByte (window)));
        g.fillRect (juce::Rectangle<float> ((float) x, 0.0f, 1.0f, h));
    }
}
