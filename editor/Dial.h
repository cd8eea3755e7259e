#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** Rotary control for one float parameter: name on top, knob in the middle and
    the value text below.

    Vertical drags anywhere on the control change the value (100 pixels for the
    whole range, 1000 with Shift), a double-click restores the default, Up and Down
    step it by keyStep, and a digit, minus or point opens a box to type a value.
    Return or Escape closes the box and leaves the keyboard with the dial; Tab and
    Shift+Tab commit it and move the keyboard on to the next or previous control.
    Every change goes through a ParameterAttachment with the given undo manager,
    so each gesture is one undo transaction and one host change gesture.

    Message thread only.
*/
class Dial : public juce::Component
{
public:
    /** Binds the dial to a parameter; undoManager may be null. */
    Dial (juce::RangedAudioParameter& parameter, juce::UndoManager* undoManager);
    ~Dial() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void resized() override;

    /** The value label, which also hosts the text entry. */
    class TextBox : public juce::Label
    {
    public:
        /** The character that opened the text entry; it becomes the entry's text. */
        juce::String initialText;

        /** Called when an entry that held the keyboard focus was committed or cancelled
            from the keyboard (Return, Escape) or by a click elsewhere in the window,
            once the entry is gone and has given the focus away. Not called when the
            entry closed because the focus had already gone elsewhere. */
        std::function<void()> onEntryClosedWithKeyboard;

    protected:
        juce::TextEditor* createEditorComponent() override;
        void editorShown (juce::TextEditor* entry) override;
        void textEditorReturnKeyPressed (juce::TextEditor& entry) override;
        void textEditorEscapeKeyPressed (juce::TextEditor& entry) override;
    };

    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment attachment;
    /** Knob position, 0 to 1. */
    float normValue = 0.0f;
    /** Arrow-key steps in parameter units: [0] without Shift, [1] with Shift. */
    std::array<float, 2> keyStep{1.0f, 0.1f};
    juce::Point<float> lastMousePos;
    juce::Rectangle<float> dialBounds;
    juce::Path focusPath;
    juce::Label nameLabel;
    TextBox textBox;

private:
    void parameterChanged (float newValue);
    void textEntered();
    /** A change that is a gesture of its own, or part of the drag when one is open. */
    void setValueAsGesture (float newValue);
    juce::String valueText() const;

    // Mouse buttons (or touches) currently dragging the dial. Only the first opens
    // the host gesture and the last closes it, so gestures never nest.
    int numDragsInProgress = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dial)
};
