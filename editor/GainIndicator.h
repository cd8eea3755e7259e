#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

class PluginProcessor;

/** Round level lamp: dark grey for silence, then green through yellow to red as the
    processor's smoothed level rises towards full scale. Repaints itself 15 times a
    second.

    The lamp names the smoother it shows (the processor's inputLevel or outputLevel)
    but never reads it, as the audio thread writes it: it shows the value that the
    processor publishes for it atomically. Message thread only.
*/
class GainIndicator : public juce::Component, public juce::Timer
{
public:
    using LevelSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** Shows the level of the given smoother of the processor; isInputLevel tells the
        input lamp from the output lamp and changes nothing in how it looks. */
    GainIndicator (PluginProcessor& processor, LevelSmoother& level, bool isInputLevel);
    ~GainIndicator() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    /** The lamp's colour for a linear level (1 = full scale); red also for a level
        that is not a number. */
    static juce::Colour colourForLevel (float level);

    PluginProcessor& processor;
    /** Identifies the level shown; only its published value is read. */
    const LevelSmoother& level;
    const bool isInputLevel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainIndicator)
};
