// Entry point of the GUI test executables: JUCE's message thread is this thread,
// and text is set in the embedded font, with no display.
#include "tests/support/GuiTestHelpers.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const GuiTest::EmbeddedFontLookAndFeel lookAndFeel;
    const auto result = RUN_ALL_TESTS();
    GuiTest::dispatchPendingMessages();
    return result;
}
