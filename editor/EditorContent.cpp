#include "editor/EditorContent.h"

#include "editor/detail/BuildConstants.h"
#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"

#include <utility>

namespace
{
constexpr auto donateCaption = "donate to support development";

juce::RangedAudioParameter& parameterFor (juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    auto* parameter = parameters.getParameter (id);
    jassert (parameter != nullptr); // the processor's tree holds every id the content shows
    return *parameter;
}

/** True when the dials cover the continuous parameters of the tree, one dial each. */
constexpr bool dialsCoverTheContinuousParameters() noexcept
{
    // Counted by position, not through findParameterSpec: GCC cannot compare an address
    // inside the inline (hence weak) parameter table with null in a constant expression
    // when null-pointer checks are kept, as under its undefined-behaviour sanitizer.
    std::array<int, EditorLayout::numDials> uses{};

    for (const auto& entry : parameterTable)
    {
        if (entry.kind != ParameterKind::continuous)
            continue;

        const auto index = EditorLayout::dialIndex (entry.id);

        if (index == EditorLayout::numDials)
            return false;

        ++uses[index];
    }

    for (const auto count : uses)
        if (count != 1)
            return false;

    return true;
}

static_assert (dialsCoverTheContinuousParameters(), "every float parameter needs exactly one dial");

template <std::size_t... index>
std::array<Dial, sizeof...(index)> createDials (juce::AudioProcessorValueTreeState& parameters, juce::UndoManager& undoManager,
                                                std::index_sequence<index...>)
{
    return {{Dial (parameterFor (parameters, EditorLayout::dialTable[index].parameterId), &undoManager)...}};
}
} // namespace

juce::String EditorContent::getVersionText()
{
    return juce::String (" v") + detail::versionNumber;
}

EditorContent::EditorContent (juce::AudioProcessorValueTreeState& parameters, juce::UndoManager& undoManager,
                              PluginProcessor& owner)
    : processor (owner)
    , loopSnapshot (1, juce::jmax (0, owner.loopBufferLength))
    , readIndices (owner)
    , inputIndicator (owner, owner.inputLevel, true)
    , outputIndicator (owner, owner.outputLevel, false)
    , dials (createDials (parameters, undoManager, std::make_index_sequence<EditorLayout::numDials>{}))
    , octaveToggle (parameterFor (parameters, "octave_onoff"), &undoManager)
    , lockToggle (parameterFor (parameters, "buff_lock"), &undoManager)
    , clearButton (parameterFor (parameters, "buff_clear"), &undoManager)
    , donateLink (donateCaption, DonationLink::getDefaultAddress())
{
    loopSnapshot.clear();

    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    // One column per 100 samples: one push of the whole loop renews every column.
    waveform.setBufferSize (juce::jmax (1, owner.loopBufferLength / samplesPerColumn));
    waveform.setSamplesPerBlock (samplesPerColumn);
    waveform.setColours (juce::Colour (backgroundArgb), juce::Colours::whitesmoke.withAlpha ((juce::uint8) 0x4C));

    versionLabel.setText (getVersionText(), juce::dontSendNotification);
    versionLabel.setFont (juce::Font (versionFontHeight, juce::Font::bold));
    versionLabel.setColour (juce::Label::textColourId, juce::Colours::grey);

    donateLink.setColour (juce::HyperlinkButton::textColourId, juce::Colours::lightblue);

    for (std::size_t i = 0; i < dials.size(); ++i)
        dials[i].keyStep[1] = EditorLayout::dialTable[i].shiftKeyStep;

    // Later children lie in front of earlier ones; the first layout sends the
    // waveform to the back, behind the dials that overlap it.
    for (auto* child : std::initializer_list<juce::Component*>{
             &inputIndicator, &outputIndicator, &mixDial, &shapeDial, &fbcDial, &baseDelayDial, &dampDial,
             &modulationDial, &fxMixDial, &modRateDial, &gainDial, &spreadDial, &octaveToggle, &lockToggle,
             &clearButton, &waveform, &readIndices, &versionLabel, &durationDial, &donateLink})
        addAndMakeVisible (child);

    startTimer (waveformFeedIntervalMs);
}

EditorContent::~EditorContent()
{
    waveform.clear();
    stopTimer();
}

void EditorContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundArgb));
}

bool EditorContent::keyPressed (const juce::KeyPress& key)
{
    // Only while the content itself holds the focus; a focused child's Tab is left
    // to the framework's focus traversal.
    if (key.getKeyCode() == juce::KeyPress::tabKey && hasKeyboardFocus (false))
    {
        mixDial.grabKeyboardFocus();
        return true;
    }

    return false;
}

void EditorContent::resized()
{
    waveform.toBack();

    const auto sx = (float) getWidth() / (float) designWidth;
    const auto sy = (float) getHeight() / (float) designHeight;

    // Every design value scales in single precision and truncates toward zero.
    const auto place = [sx, sy] (juce::Component& child, EditorLayout::DesignBounds design)
    {
        child.setBounds ((int) ((float) design.x * sx), (int) ((float) design.y * sy),
                         (int) ((float) design.width * sx), (int) ((float) design.height * sy));
    };

    place (waveform, {30, 115, 580, 52});
    place (readIndices, {30, 132, 580, 15});

    for (std::size_t i = 0; i < dials.size(); ++i)
        place (dials[i], EditorLayout::dialTable[i].cell);

    place (lockToggle, {530, 155, 80, 48});
    place (octaveToggle, {530, 200, 80, 48});
    place (clearButton, {612, 127, 25, 25});
    place (inputIndicator, {35, 11, 10, 10});
    place (outputIndicator, {135, 11, 10, 10});
    place (donateLink, {433, 258, 142, 17});
    place (versionLabel, {587, 258, 45, 17});
}

void EditorContent::timerCallback()
{
    // The effect records into the loop buffer on the audio thread: copy it with
    // atomic loads first, then feed the copy. The view repaints on its own timer,
    // and the read positions in front of it with it.
    processor.copyLoopBuffer (loopSnapshot);
    waveform.pushBuffer (loopSnapshot);
}
