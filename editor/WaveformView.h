#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Min/max view of one channel of audio: the samples pushed into it are taken in
    blocks of getSamplesPerBlock(), each block becomes one column showing its lowest
    and highest sample, and the view keeps the last getBufferSize() columns, oldest at
    the left, newest at the right, drawn as one filled outline. It repaints itself on
    its own timer (60 times a second unless told otherwise).

    Pushing N = getBufferSize() x getSamplesPerBlock() samples therefore renews every
    column exactly once: the view then shows those N samples from left to right.

    Message thread only. setBufferSize allocates; pushing and painting do not.
*/
class WaveformView : public juce::Component, public juce::Timer
{
public:
    static constexpr int defaultRepaintRateHz = 60;

    WaveformView();
    ~WaveformView() override;

    /** Number of columns kept; clears them. Allocates: call while setting up. */
    void setBufferSize (int numColumns);
    int getBufferSize() const noexcept { return (int) columns.size(); }

    /** Number of input samples that make one column (at least 1). */
    void setSamplesPerBlock (int numSamples) noexcept;
    int getSamplesPerBlock() const noexcept { return samplesPerBlock; }

    void setColours (juce::Colour newBackgroundColour, juce::Colour newWaveformColour);
    juce::Colour getBackgroundColour() const noexcept { return backgroundColour; }
    juce::Colour getWaveformColour() const noexcept { return waveformColour; }

    /** Restarts the repaint timer at this rate. */
    void setRepaintRate (int frequencyHz);

    /** Empties every column and drops a partly filled block. */
    void clear() noexcept;

    /** Pushes the samples of channel 0 (nothing when the buffer has no channel). A
        sample that is not finite counts as 0, so that the outline stays drawable. */
    void pushBuffer (const juce::AudioBuffer<float>& buffer) noexcept;
    void pushSamples (const float* samples, int numSamples) noexcept;

    /** The lowest and highest sample of a column, 0 being the oldest (leftmost). */
    juce::Range<float> getColumn (int index) const noexcept;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    void pushSample (float sample) noexcept;

    std::vector<juce::Range<float>> columns;
    int nextColumn = 0; // the oldest column, overwritten next
    juce::Range<float> pendingColumn;
    int numPendingSamples = 0;
    int samplesPerBlock = 256;
    juce::Colour backgroundColour{juce::Colours::black};
    juce::Colour waveformColour{juce::Colours::white};
    juce::Path outline; // kept between paints so that its storage is reused

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformView)
};
