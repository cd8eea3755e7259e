/*
 * Lets GUI tests run without a user: it builds mouse events, paints components into images,
 * compares colours within a tolerance and pumps the JUCE message queue by hand. A scoped object
 * also makes an embedded font the default typeface for as long as it lives.
 */
#include "tests/support/GuiTestHelpers.h"

#include <BinaryData.h>

namespace juce
{
// JUCE's own message dispatch, used by its dispatch loops; declared here because
// the public loop that runs for a while is compiled out without modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace GuiTest
{
juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys modifiers,
                             int numberOfClicks)
{
    // One time and one position serve both the event and its mouse-down, and the final false marks
    // no drag, so the event reads as a click in place.
    const auto now = juce::Time::getCurrentTime();
    return {juce::Desktop::getInstance().getMainMouseSource(),
            position,
            modifiers,
            juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation,
            juce::MouseInputSource::defaultRotation,
            juce::MouseInputSource::defaultTiltX,
            juce::MouseInputSource::defaultTiltY,
            &target,
            &target,
            now,
            position,
            now,
            numberOfClicks,
            false};
}

juce::Image paintToImage (juce::Component& component)
{
    // A component with no size still gets an image of at least 1 x 1 pixel, since a zero-sized
    // image would be a null one.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    // Passing true ignores the component's own alpha level, so a faded component is painted at
    // full strength.
    component.paintEntireComponent (g, true);
    return image;
}

bool coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // The tolerance is inclusive and applies per channel: with 2, the values 100 and 102 match but
    // 100 and 103 do not.
    const auto close = [tolerance] (juce::uint8 a, juce::uint8 b)
    { return std::abs ((int) a - (int) b) <= tolerance; };
    return close (actual.getAlpha(), expected.getAlpha()) && close (actual.getRed(), expected.getRed()) && close (actual.getGreen(), expected.getGreen()) && close (actual.getBlue(), expected.getBlue());
}

bool dispatchMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        // Sleeps only when no message was waiting, which keeps the wait from spinning without
        // delaying queued messages.
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

void dispatchPendingMessages()
{
    // Messages posted by the handlers run here are dispatched too, so a handler that always posts
    // another would keep this from returning.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

EmbeddedFontLookAndFeel::EmbeddedFontLookAndFeel()
    : typeface (juce::Typeface::createSystemTypefaceFor (BinaryData::FuturaMedium_ttf,
                                                         (size_t) BinaryData::FuturaMedium_ttfSize))
{
    lookAndFeel.setDefaultSansSerifTypeface (typeface);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
}

EmbeddedFontLookAndFeel::~EmbeddedFontLookAndFeel()
{
    // JUCE keeps only a pointer to the default, so it is cleared before the object it refers to is
    // destroyed; null brings back JUCE's own look and feel.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace GuiTest
