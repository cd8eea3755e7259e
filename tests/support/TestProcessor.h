#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A minimal processor whose parameter tree carries a few of the plug-in's
    parameters (same ids, names, ranges, steps and defaults) with an undo manager,
    for testing controls without the effect behind them. */
class TestProcessor : public juce::AudioProcessor
{
public:
    TestProcessor();
    ~TestProcessor() override;

    /** Copies pending parameter changes into the tree, where they become undoable
        actions of the current transaction (the tree otherwise does this on a timer). */
    void flushParametersToTree();

    /** Number of transactions that undo can step back through. */
    int numUndoTransactions() const;

    /** The float or bool parameter with this id (which must exist). */
    juce::RangedAudioParameter& parameter (const juce::String& id);

    using juce::AudioProcessor::processBlock;

    const juce::String getName() const override { return "TestProcessor"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    /** Counts the change gestures that the host would see. */
    struct GestureCounter : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++numBegins; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++numEnds; }

        int numBegins = 0;
        int numEnds = 0;
    };

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;
    GestureCounter gestures;
};
