#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Helpers for driving and inspecting components in tests without a display. */
namespace GuiTest
{
/** A mouse event of the main mouse source at a position local to the component. */
juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position,
                             juce::ModifierKeys modifiers = {}, int numberOfClicks = 1);

/** Paints the component and its children into a new ARGB image of its size. */
juce::Image paintToImage (juce::Component& component);

/** True when the two colours differ by at most the tolerance in every channel. */
bool coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance = 2);

/** Runs the message loop until the condition holds or the time-out passes;
    returns whether the condition held. */
bool dispatchMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Delivers the messages already waiting, without waiting for new ones. */
void dispatchPendingMessages();

/** Installs, for its lifetime, a default look-and-feel whose sans-serif typeface is
    the embedded font (a test machine may have no system fonts). */
class EmbeddedFontLookAndFeel
{
public:
    EmbeddedFontLookAndFeel();
    ~EmbeddedFontLookAndFeel();

    juce::LookAndFeel_V4 lookAndFeel;
    juce::Typeface::Ptr typeface;
};
} // namespace GuiTest
