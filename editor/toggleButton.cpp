/*
 * Draws a two-state parameter as a switch and flips it on a click or Return. Input never sets isOn
 * itself: toggle() writes the parameter, and the attachment's callback reads it back, updates isOn
 * and repaints. The icon paths are scaled in place, so resized() and mouseUp() both go through
 * fitPaths() to bring them back to iconArea.
 */
#include "editor/toggleButton.h"

#include "editor/MyColours.h"
#include "editor/detail/IconPaths.h"

#include <BinaryData.h>

namespace
{
enum ColourIds
{
    onColourId = 0,
    offColourId = 1,
    offFocusedColourId = 2
};

constexpr float pressedScale = 0.95f;
constexpr float fontHeightRatio = 0.7f;
constexpr int maxNameLength = 12;
} // namespace

toggleButton::toggleButton (juce::RangedAudioParameter& param, juce::UndoManager* undoManager)
    : parameter (param)
    // Shows what the parameter holds rather than the notified value, which may be
    // one the parameter refused (a host's value that is not finite).
    , attachment (
          param, [this] (float)
          { isOn = parameter.convertFrom0to1 (parameter.getValue()) != 0.0f; repaint(); },
          undoManager)
{
    setWantsKeyboardFocus (true);
    setRepaintsOnMouseActivity (true);

    setColour (onColourId, MyColours::blue);
    setColour (offColourId, MyColours::midGrey);
    setColour (offFocusedColourId, MyColours::midGrey.brighter (0.25f));

    onPath = IconPaths::loadOutline (BinaryData::toggle_on_svg, BinaryData::toggle_on_svgSize);
    offPath = IconPaths::loadOutline (BinaryData::toggle_off_svg, BinaryData::toggle_off_svgSize);

    nameLabel.setColour (juce::Label::textColourId, MyColours::grey);
    nameLabel.setText (parameter.getName (maxNameLength), juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::centred);
    // Lets clicks on the name through to the button, so they toggle as well.
    nameLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (nameLabel);

    // Runs the callback once, so isOn matches the parameter before the first paint.
    attachment.sendInitialUpdate();
}

toggleButton::~toggleButton() = default;

void toggleButton::toggle()
{
    attachment.setValueAsCompleteGesture (isOn ? 0.0f : 1.0f);
}

void toggleButton::fitPaths()
{
    IconPaths::fitToArea (onPath, iconArea);
    IconPaths::fitToArea (offPath, iconArea);
}

void toggleButton::mouseDown (const juce::MouseEvent&)
{
    toggle();

    // isOn already follows the change, so this shrinks the icon now shown.
    auto& shownPath = isOn ? onPath : offPath;
    // Scaling about the centre of iconArea keeps the icon in place: one 40 wide becomes 38.
    shownPath.applyTransform (juce::AffineTransform::scale (pressedScale, pressedScale,
                                                            iconArea.getCentreX(), iconArea.getCentreY()));
}

void toggleButton::mouseUp (const juce::MouseEvent&)
{
    // Refits both paths, since the parameter may have changed during the press and the shrunk one
    // need not be the one now shown.
    fitPaths();
}

juce::MouseCursor toggleButton::getMouseCursor()
{
    return juce::MouseCursor::PointingHandCursor;
}

void toggleButton::paint (juce::Graphics& g)
{
    // Focus shows only in the off state; the on colour is the same either way.
    const auto colourId = isOn ? onColourId : (hasKeyboardFocus (true) ? offFocusedColourId : offColourId);
    g.setColour (findColour (colourId));
    g.fillPath (isOn ? onPath : offPath);
}

bool toggleButton::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier;

    if (key.getKeyCode() == juce::KeyPress::returnKey && !key.getModifiers().testFlags (modifiers))
    {
        toggle();
        return true;
    }

    return false;
}

void toggleButton::focusGained (FocusChangeType) { repaint(); }

void toggleButton::focusLost (FocusChangeType) { repaint(); }

void toggleButton::resized()
{
    iconArea = getLocalBounds().toFloat();
    // removeFromTop() also cuts iconArea itself: of a height of 80 the label gets the top 40 and
    // the icon keeps the lower 40.
    const auto labelArea = iconArea.removeFromTop (juce::jmin (iconArea.getHeight(), 0.5f * iconArea.getHeight()));
    nameLabel.setBounds (labelArea.toNearestInt());

    // Reads the label height just set, so it must follow setBounds(): 40 gives a font height of
    // 28.
    const juce::Font font (fontHeightRatio * (float) nameLabel.getHeight(), juce::Font::plain);

    if (nameLabel.getFont() != font)
        nameLabel.setFont (font);

    fitPaths();
}
