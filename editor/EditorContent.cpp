#include "editor/EditorContent.h"

#include "editor/detail/BuildConstants.h"
#include "plugin/PluginProcessor.h"

namespace
{
constexpr auto donateCaption = "donate to support development";

juce::RangedAudioParameter& parameterFor (juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    auto* parameter = parameters.getParameter (id);
    jassert (parameter != nullptr); // the processor's tree holds every id the content shows
    return *parameter;
}

/** A rectangle on the 640 x 280 design canvas. */
struct DesignBounds
{
    int x, y, width, height;
};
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
    , mixDial (parameterFor (parameters, "mix"), &undoManager)
    , fbcDial (parameterFor (parameters, "fbc"), &undoManager)
    , baseDelayDial (parameterFor (parameters, "baseDelay"), &undoManager)
    , dampDial (parameterFor (parameters, "damp"), &undoManager)
    , modulationDial (parameterFor (parameters, "modulation"), &undoManager)
    , fxMixDial (parameterFor (parameters, "fx_mix"), &undoManager)
    , modRateDial (parameterFor (parameters, "modRate"), &undoManager)
    , gainDial (parameterFor (parameters, "gain"), &undoManager)
    , spreadDial (parameterFor (parameters, "spread"), &undoManager)
    , shapeDial (parameterFor (parameters, "shape"), &undoManager)
    , durationDial (parameterFor (parameters, "duration"), &undoManager)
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

    mixDial.keyStep[1] = 1.0f;
    fbcDial.keyStep[1] = 1.0f;
    baseDelayDial.keyStep[1] = 1.0f;
    dampDial.keyStep[1] = 1.0f;
    modulationDial.keyStep[1] = 0.1f;
    fxMixDial.keyStep[1] = 1.0f;
    modRateDial.keyStep[1] = 0.1f;
    gainDial.keyStep[1] = 0.1f;
    spreadDial.keyStep[1] = 0.001f;
    shapeDial.keyStep[1] = 0.001f;
    durationDial.keyStep[1] = 1.0f;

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
    const auto place = [sx, sy] (juce::Component& child, DesignBounds design)
    {
        child.setBounds ((int) ((float) design.x * sx), (int) ((float) design.y * sy),
                         (int) ((float) design.width * sx), (int) ((float) design.height * sy));
    };

    place (waveform, {30, 115, 580, 52});
    place (readIndices, {30, 132, 580, 15});
    place (mixDial, {30, 30, 80, 95});
    place (fbcDial, {130, 30, 80, 95});
    place (dampDial, {230, 30, 80, 95});
    place (modRateDial, {330, 30, 80, 95});
    place (modulationDial, {430, 30, 80, 95});
    place (fxMixDial, {530, 30, 80, 95});
    place (baseDelayDial, {30, 155, 80, 95});
    place (spreadDial, {130, 155, 80, 95});
    place (gainDial, {230, 155, 80, 95});
    place (shapeDial, {330, 155, 80, 95});
    place (durationDial, {430, 155, 80, 95});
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
