#include "editor/momentaryButton.h"

#include "editor/MyColours.h"
#include "editor/detail/IconPaths.h"

#include <BinaryData.h>

namespace
{
enum ColourIds
{
    offColourId = 0,
    onColourId = 1
};
} // namespace

momentaryButton::momentaryButton (juce::RangedAudioParameter& param, juce::UndoManager* undoManager)
    : parameter (param)
    // Shows what the parameter holds rather than the notified value, which may be
    // one the parameter refused (a host's value that is not finite).
    , attachment (
          param, [this] (float)
          { isOn = parameter.convertFrom0to1 (parameter.getValue()) > 0.5f; repaint(); },
          undoManager)
{
    setWantsKeyboardFocus (true);
    setRepaintsOnMouseActivity (true);

    setColour (offColourId, MyColours::midGrey);
    setColour (onColourId, MyColours::blue);

    iconPath = IconPaths::loadOutline (BinaryData::recycling_svg, BinaryData::recycling_svgSize);

    attachment.sendInitialUpdate();
}

momentaryButton::~momentaryButton()
{
    // The scheduled resets will find this button gone; finish the pulse now rather
    // than leave the parameter on, where the next click could not pulse it again.
    if (numPendingResets > 0)
    {
        numPendingResets = 0;
        attachment.setValueAsCompleteGesture (0.0f);
    }
}

void momentaryButton::resetAfterPulse()
{
    if (numPendingResets > 0)
        --numPendingResets;

    attachment.setValueAsCompleteGesture (0.0f);
}

void momentaryButton::mouseDown (const juce::MouseEvent&)
{
    attachment.setValueAsCompleteGesture (1.0f);

    ++numPendingResets;
    juce::Timer::callAfterDelay (pulseMs, [safeThis = juce::Component::SafePointer<momentaryButton> (this)]
                                 {
                                     if (safeThis != nullptr)
                                         safeThis->resetAfterPulse(); });
}

juce::MouseCursor momentaryButton::getMouseCursor()
{
    return juce::MouseCursor::PointingHandCursor;
}

void momentaryButton::paint (juce::Graphics& g)
{
    g.setColour (findColour (isOn ? onColourId : offColourId));
    g.fillPath (iconPath);
}

void momentaryButton::resized()
{
    iconArea = getLocalBounds().toFloat();
    IconPaths::fitToArea (iconPath, iconArea);
}
