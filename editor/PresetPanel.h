#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A row of preset controls: "Save", "<", a preset box, ">" and "Delete". The row is
    built but has no function yet: its handlers do nothing and it never opens a file
    chooser. Message thread only.
*/
class PresetPanel : public juce::Component, public juce::Button::Listener, public juce::ComboBox::Listener
{
public:
    PresetPanel();
    ~PresetPanel() override;

    /** Slots from the left, each cut from what remains: "Save" 20 %, "<" 10 %, the box
        40 %, ">" 10 %, "Delete" the rest, inside a 1 pixel border, each control inset
        by 4 pixels in its slot. */
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;

    juce::TextButton saveButton;
    juce::TextButton deleteButton;
    juce::TextButton previousButton;
    juce::TextButton nextButton;
    juce::ComboBox presetBox;
    std::unique_ptr<juce::FileChooser> fileChooser;

private:
    void configureButton (juce::Button& button, const juce::String& caption);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};
