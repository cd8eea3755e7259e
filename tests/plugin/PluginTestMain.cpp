#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The processor's parameter tree and editor expect JUCE's message machinery; the
// tests run on what JUCE then takes as the message thread. No display is needed.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
