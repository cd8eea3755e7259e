/*
 * Builds and lays out a row of four buttons and a combo box. The panel registers itself as
 * listener on each control, so clicks and selections arrive at its two handlers, whose bodies are
 * empty. Layout cuts slots from one shrinking rectangle, which makes the order of the cuts the
 * order on screen.
 */
#include "editor/PresetPanel.h"

PresetPanel::PresetPanel()
{
    configureButton (saveButton, "Save");
    configureButton (deleteButton, "Delete");
    configureButton (previousButton, "<");
    configureButton (nextButton, ">");

    presetBox.setTextWhenNothingSelected ("No Preset Selected");
    presetBox.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (presetBox);
    presetBox.addListener (this);
}

PresetPanel::~PresetPanel()
{
    // Undoes the registrations made during construction while the controls, being members, still
    // exist.
    saveButton.removeListener (this);
    deleteButton.removeListener (this);
    previousButton.removeListener (this);
    nextButton.removeListener (this);
    presetBox.removeListener (this);
}

void PresetPanel::configureButton (juce::Button& button, const juce::String& caption)
{
    button.setButtonText (caption);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (button);
    button.addListener (this);
}

void PresetPanel::resized()
{
    auto area = getLocalBounds().reduced (1);
    const auto width = (float) area.getWidth();

    // removeFromLeft never cuts more than what remains, and reduced never goes below
    // an empty rectangle.
    const auto place = [&area] (juce::Component& control, int slotWidth)
    { control.setBounds (area.removeFromLeft (slotWidth).reduced (4)); };

    // Shares are truncated to whole pixels and Delete absorbs the remainder: a 107 pixel wide
    // panel leaves 105, cut into 21, 10, 42 and 10, with 22 left over.
    place (saveButton, (int) (0.2f * width));
    place (previousButton, (int) (0.1f * width));
    place (presetBox, (int) (0.4f * width));
    place (nextButton, (int) (0.1f * width));
    deleteButton.setBounds (area.reduced (4));
}

void PresetPanel::buttonClicked (juce::Button*) {}
void PresetPanel::comboBoxChanged (juce::ComboBox*) {}
