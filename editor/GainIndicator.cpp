/*
 * Drives a round level lamp from its own timer. A tick only requests a repaint; paint then asks
 * the processor for the current level and turns it into the fill colour. The lamp stores no level
 * itself, so a late or merged repaint simply shows the value current when it is drawn.
 */
#include "editor/GainIndicator.h"

#include "plugin/PluginProcessor.h"

namespace
{
constexpr int repaintRateHz = 15;
constexpr float silenceLevel = 0.001f; // -60 dB
constexpr float yellowLevel = 0.1259f; // about -18 dB
constexpr float insetRatio = 0.1f;
} // namespace

GainIndicator::GainIndicator (PluginProcessor& owner, LevelSmoother& levelToShow, bool isInput)
    : processor (owner)
    , level (levelToShow)
    , isInputLevel (isInput)
{
    startTimerHz (repaintRateHz);
}

GainIndicator::~GainIndicator()
{
    stopTimer();
}

void GainIndicator::timerCallback()
{
    repaint();
}

juce::Colour GainIndicator::colourForLevel (float value)
{
    if (value < silenceLevel)
        return juce::Colours::darkgrey;

    if (value < yellowLevel)
        return juce::Colours::green.interpolatedWith (juce::Colours::yellow, value / yellowLevel);

    // Rescales the range from yellowLevel to 1 onto 0 to 1: a level of 0.5 gives 0.3741 / 0.8741,
    // about 43 % of the way from yellow to red.
    if (value < 1.0f)
        return juce::Colours::yellow.interpolatedWith (juce::Colours::red, (value - yellowLevel) / (1.0f - yellowLevel));

    // Full scale and above, and a level that is not a number (every comparison above failed).
    return juce::Colours::red;
}

void GainIndicator::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto inset = insetRatio * w; // both insets follow the width

    g.setColour (colourForLevel (processor.getCurrentLevel (level)));
    // The height needs the limit: at 100 x 10 the inset is 10, leaving 10 - 20 = -10, drawn as 0.
    g.fillEllipse (inset, inset, juce::jmax (0.0f, w - 2.0f * inset), juce::jmax (0.0f, h - 2.0f * inset));
}
