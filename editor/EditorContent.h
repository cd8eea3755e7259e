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

#include <array>
#include <cstddef>
#include <string_view>

class PluginProcessor;

/** The editor content's dials as data: the parameter each is bound to, its Shift step and
    its place on the design canvas. */
namespace EditorLayout
{
/** A rectangle on the content's design canvas of 640 x 280; the content scales it to
    its own size. */
struct DesignBounds
{
    int x, y, width, height;
};

/** One dial: the parameter it is bound to, its arrow-key step with Shift (in
    parameter units) and its cell on the design canvas. */
struct DialDescriptor
{
    const char* parameterId;
    float shiftKeyStep;
    DesignBounds cell;
};

inline constexpr std::size_t numDials = 11;

/** The dials, one per float parameter, in the order the content builds them. */
inline constexpr std::array<DialDescriptor, numDials> dialTable{{
    {"mix", 1.0f, {30, 30, 80, 95}},
    {"fbc", 1.0f, {130, 30, 80, 95}},
    {"baseDelay", 1.0f, {30, 155, 80, 95}},
    {"damp", 1.0f, {230, 30, 80, 95}},
    {"modulation", 0.1f, {430, 30, 80, 95}},
    {"fx_mix", 1.0f, {530, 30, 80, 95}},
    {"modRate", 0.1f, {330, 30, 80, 95}},
    {"gain", 0.1f, {230, 155, 80, 95}},
    {"spread", 0.001f, {130, 155, 80, 95}},
    {"shape", 0.001f, {330, 155, 80, 95}},
    {"duration", 1.0f, {430, 155, 80, 95}},
}};

/** The position in dialTable of the dial bound to parameterId; numDials if none is. */
constexpr std::size_t dialIndex (std::string_view parameterId) noexcept
{
    for (std::size_t i = 0; i < numDials; ++i)
        if (std::string_view (dialTable[i].parameterId) == parameterId)
            return i;

    return numDials;
}
} // namespace EditorLayout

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

    /** The dials in the order of EditorLayout::dialTable, and each by its name. */
    std::array<Dial, EditorLayout::numDials> dials;
    Dial& mixDial = std::get<EditorLayout::dialIndex ("mix")> (dials);
    Dial& fbcDial = std::get<EditorLayout::dialIndex ("fbc")> (dials);
    Dial& baseDelayDial = std::get<EditorLayout::dialIndex ("baseDelay")> (dials);
    Dial& dampDial = std::get<EditorLayout::dialIndex ("damp")> (dials);
    Dial& modulationDial = std::get<EditorLayout::dialIndex ("modulation")> (dials);
    Dial& fxMixDial = std::get<EditorLayout::dialIndex ("fx_mix")> (dials);
    Dial& modRateDial = std::get<EditorLayout::dialIndex ("modRate")> (dials);
    Dial& gainDial = std::get<EditorLayout::dialIndex ("gain")> (dials);
    Dial& spreadDial = std::get<EditorLayout::dialIndex ("spread")> (dials);
    Dial& shapeDial = std::get<EditorLayout::dialIndex ("shape")> (dials);
    Dial& durationDial = std::get<EditorLayout::dialIndex ("duration")> (dials);

    toggleButton octaveToggle;
    toggleButton lockToggle;
    momentaryButton clearButton;

    juce::Label versionLabel;
    DonationLink donateLink;
    PresetPanel presetPanel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorContent)
};
