#pragma once

#include "editor/Dial.h"
#include "editor/DonationLink.h"
#include "editor/GainIndicator.h"
#include "editor/PresetPanel.h"
#include "editor/ReadIndices.h"
#include "editor/WaveformView.h"
#include "editor/momentaryButton.h"
#include "editor/toggleButton.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class PluginProcessor;

/** Everything the editor window shows: eleven dials, two switches and the clear
    button, bound by parameter id to the processor's tree with its undo manager; the
    loop buffer's waveform with the voices' read positions in front of it; the input
    and output lamps; the version label and the donation link. A preset row is built
    but never shown.

    The children are laid out in proportion to the component's size on a design
    canvas of 640 x 280. Every 40 ms the whole loop buffer is copied (lock-free, into
    a buffer the content owns) and pushed into the waveform, which repaints itself 60
    times a second. Tab while the content itself has keyboard focus moves the focus to
    the first dial.

    Message thread only. The loop copy is allocated once, at construction; a tick
    allocates nothing.
*/
class EditorContent : public juce::Component, public juce::Timer
{
public:
    /** All fourteen parameter ids must exist in parameters. */
    EditorContent (juce::AudioProcessorValueTreeState& parameters, juce::UndoManager& undoManager,
                   PluginProcessor& processor);
    ~EditorContent() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** Copies the loop buffer and pushes all of it into the waveform. */
    void timerCallback() override;

    static constexpr int designWidth = 640;
    static constexpr int designHeight = 280;
    static constexpr int waveformFeedIntervalMs = 40;
    /** Input samples per waveform column. */
    static constexpr int samplesPerColumn = 100;
    static constexpr juce::uint32 backgroundArgb = 0xFF0D141F;

    /** The version text shown in the corner. */
    static juce::String getVersionText();

    PluginProcessor& processor;
    /** The loop buffer as of the last tick; what the waveform was fed. */
    juce::AudioBuffer<float> loopSnapshot;
    ReadIndices readIndices;
    WaveformView waveform;
    GainIndicator inputIndicator;
    GainIndicator outputIndicator;
    float versionFontHeight = 14.0f;

    Dial mixDial;
    Dial fbcDial;
    Dial baseDelayDial;
    Dial dampDial;
    Dial modulationDial;
    Dial fxMixDial;
    Dial modRateDial;
    Dial gainDial;
    Dial spreadDial;
    Dial shapeDial;
    Dial durationDial;

    toggleButton octaveToggle;
    toggleButton lockToggle;
    momentaryButton clearButton;

    juce::Label versionLabel;
    DonationLink donateLink;
    PresetPanel presetPanel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorContent)
};
