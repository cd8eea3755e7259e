/*
 * Builds a processor around a parameter tree of three switches and five float parameters, and
 * registers its own gesture counter as a listener for as long as it lives. Parameter changes
 * become undoable only once they are flushed into the tree, so a test flushes first and counts
 * transactions afterwards.
 */
#include "tests/support/TestProcessor.h"

namespace
{
// Shows two decimals below 10 and one from there on: 9.5 gives "9.50 %", 50 gives "50.0 %". The
// maximum length that JUCE passes is ignored.
juce::String percentText (float value, int)
{
    return juce::String (value, value < 10.0f ? 2 : 1) + " %";
}

std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id, const char* name, float minValue, float maxValue,
                                                           float step, float defaultValue,
                                                           juce::AudioParameterFloatAttributes attributes = {})
{
    // The 1 beside the id is JUCE's version hint for the parameter. Values snap to multiples of
    // step counted from minValue.
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{id, 1}, name,
                                                        juce::NormalisableRange<float> (minValue, maxValue, step),
                                                        defaultValue, attributes);
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    const auto percent = juce::AudioParameterFloatAttributes().withStringFromValueFunction (percentText);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"buff_lock", 1}, "bufferLock", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"buff_clear", 1}, "buffClear", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"octave_onoff", 1}, "octave_onoff", true));
    layout.add (floatParameter ("mix", "mix", 0.0f, 100.0f, 0.01f, 50.0f, percent));
    layout.add (floatParameter ("fbc", "recirculation", 0.0f, 100.0f, 0.01f, 0.0f, percent));
    layout.add (floatParameter ("duration", "mLoopSize", 500.0f, 5000.0f, 0.01f, 5000.0f));
    layout.add (floatParameter ("gain", "delayFdbck", 0.0f, 1.0f, 0.01f, 0.54f));
    layout.add (floatParameter ("spread", "delaySpread", 0.001f, 1.0f, 0.001f, 0.01f));
    return layout;
}
} // namespace

// The tree keeps a pointer to undoManager, which the class must therefore declare before
// parameters, so that it is built first and destroyed last.
TestProcessor::TestProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, &undoManager, "Parameters", createLayout())
{
    addListener (&gestures);
}

TestProcessor::~TestProcessor()
{
    // The gesture counter is a member and dies before the base class that holds the listener list,
    // so it is taken off the list here.
    removeListener (&gestures);
}

void TestProcessor::flushParametersToTree()
{
    // copyState flushes the parameters' pending values into the state tree.
    (void) parameters.copyState();
}

int TestProcessor::numUndoTransactions() const
{
    // JUCE lists one description per transaction, including unnamed ones, so the size of the list
    // is the number of undo steps.
    return undoManager.getUndoDescriptions().size();
}

juce::RangedAudioParameter& TestProcessor::parameter (const juce::String& id)
{
    auto* result = parameters.getParameter (id);
    jassert (result != nullptr);
    return *result;
}
