#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Button that sends a short pulse on a two-state parameter: a click sets it to 1
    and, 80 ms later, back to 0, each as one undoable gesture through a
    ParameterAttachment. The icon is drawn highlighted while the parameter is on.

    It takes keyboard focus but handles no keys. Message thread only.
*/
class momentaryButton : public juce::Component
{
public:
    /** Binds the button to a parameter; undoManager may be null. */
    momentaryButton (juce::RangedAudioParameter& parameter, juce::UndoManager* undoManager);

    /** A reset still pending is done at once, so the parameter is left at 0. */
    ~momentaryButton() override;

    void mouseDown (const juce::MouseEvent& event) override;
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Length of the pulse that a click sends. */
    static constexpr int pulseMs = 80;

    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment attachment;
    juce::Path iconPath;
    /** Where the icon is fitted: the whole button. */
    juce::Rectangle<float> iconArea;
    /** The state last received from the parameter (on above 0.5). */
    bool isOn = false;

private:
    void resetAfterPulse();

    // Resets scheduled by clicks whose pulse has not ended yet.
    int numPendingResets = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (momentaryButton)
};
