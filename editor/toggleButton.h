#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Switch for a two-state parameter: the parameter's name above a switch icon
    drawn on or off.

    A click or Return (without modifiers) flips the parameter between 0 and 1 as
    one undoable gesture through a ParameterAttachment; the icon shrinks slightly
    while the mouse button is held. Message thread only.
*/
class toggleButton : public juce::Component
{
public:
    /** Binds the switch to a parameter; undoManager may be null. */
    toggleButton (juce::RangedAudioParameter& parameter, juce::UndoManager* undoManager);
    ~toggleButton() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void resized() override;

    /** The state last received from the parameter. */
    bool isOn = false;
    juce::Path onPath;
    juce::Path offPath;
    /** Where the icons are fitted: the lower half of the button. */
    juce::Rectangle<float> iconArea;
    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment attachment;
    juce::Label nameLabel;

private:
    void toggle();
    void fitPaths();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (toggleButton)
};
