/*
 * Builds the preset row without an editor or processor and checks its initial contents, its inert
 * handlers and its layout. Layout follows from setSize alone, so bounds can be read straight after
 * it.
 */
#include "editor/PresetPanel.h"

#include <gtest/gtest.h>

TEST (PresetPanelTest, BuildsItsRowOfControlsAndOpensNoFileChooser)
{
    PresetPanel panel;

    EXPECT_EQ (panel.saveButton.getButtonText(), "Save");
    EXPECT_EQ (panel.deleteButton.getButtonText(), "Delete");
    EXPECT_EQ (panel.previousButton.getButtonText(), "<");
    EXPECT_EQ (panel.nextButton.getButtonText(), ">");
    EXPECT_EQ (panel.presetBox.getTextWhenNothingSelected(), "No Preset Selected");
    EXPECT_EQ (panel.presetBox.getNumItems(), 0);
    // Four buttons and the box, with no further child.
    EXPECT_EQ (panel.getNumChildComponents(), 5);

    // Its handlers do nothing.
    panel.buttonClicked (&panel.saveButton);
    panel.comboBoxChanged (&panel.presetBox);
    EXPECT_EQ (panel.fileChooser, nullptr);
    EXPECT_EQ (panel.presetBox.getNumItems(), 0);
}

TEST (PresetPanelTest, CutsSlotsFromTheLeftAndInsetsEachControl)
{
    PresetPanel panel;
    panel.setSize (202, 30); // 200 wide inside the 1 pixel border

    // At this size the slots are 40, 20, 80, 20 and 40 wide, starting at x = 1. Each control is
    // inset by 4, so the first runs from 5 for 40 - 8 = 32.
    EXPECT_EQ (panel.saveButton.getBounds(), juce::Rectangle<int> (5, 5, 32, 20));
    EXPECT_EQ (panel.previousButton.getBounds(), juce::Rectangle<int> (45, 5, 12, 20));
    EXPECT_EQ (panel.presetBox.getBounds(), juce::Rectangle<int> (65, 5, 72, 20));
    EXPECT_EQ (panel.nextButton.getBounds(), juce::Rectangle<int> (145, 5, 12, 20));
    EXPECT_EQ (panel.deleteButton.getBounds(), juce::Rectangle<int> (165, 5, 32, 20));

    // Too small for the insets: nothing gets a negative size.
    panel.setSize (6, 6);
    // The border leaves 4 x 4, less than the 8 that two insets take.
    for (auto* child : panel.getChildren())
    {
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
    }
}
