#include "plugin/PluginProcessor.h"

#include "plugin/ParameterTable.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

// Run in the ThreadSanitizer build too (scripts/test.sh): the audio thread, a
// thread that moves parameters and an editor-like reader share one processor.
TEST (PluginProcessorConcurrencyTest, ParametersMoveFromAnotherThreadWhileAudioRuns)
{
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    auto& processor = dynamic_cast<PluginProcessor&> (*created);
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running{true};
    std::atomic<int> blocksDone{0};
    std::atomic<bool> allFinite{true};

    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (3);

        while (running.load() || blocksDone.load() < 200)
        {
            testsupport::fillWithNoise (buffer, 2, random, 0.5f);

            processor.processBlock (buffer, midi);

            for (auto channel = 0; channel < 2; ++channel)
                for (auto i = 0; i < 256; ++i)
                    if (!std::isfinite (buffer.getSample (channel, i)) || std::abs (buffer.getSample (channel, i)) > 1.0f)
                        allFinite.store (false);

            blocksDone.fetch_add (1);
        } });

    std::thread automation ([&]
                            {
        juce::Random random (5);

        for (auto round = 0; round < 400; ++round)
            for (const auto& entry : parameterTable)
                if (auto* parameter = processor.parameters.getParameter (entry.id))
                    parameter->setValueNotifyingHost (random.nextFloat()); });

    std::thread editor ([&]
                        {
        juce::AudioBuffer<float> loop (1, processor.loopBufferLength);
        auto sum = 0.0f;

        while (blocksDone.load() < 200)
        {
            processor.copyLoopBuffer (loop);
            sum += processor.getInputLevel() + processor.getOutputLevel();

            for (auto voice = 0; voice < PluginProcessor::numVoices; ++voice)
                sum += processor.readIndex[static_cast<std::size_t> (voice)].load (std::memory_order_relaxed)
                       + processor.readWindow[static_cast<std::size_t> (voice)].load (std::memory_order_relaxed);
        }

        EXPECT_TRUE (std::isfinite (sum)); });

    automation.join();
    running.store (false);
    audio.join();
    editor.join();

    EXPECT_TRUE (allFinite.load());
    EXPECT_GE (blocksDone.load(), 200);
}

// The editor's gestures, undo and redo and the tree's flushes on this (the message)
// thread, while the host automates every parameter, now and then with values that are
// not finite, and the audio thread runs.
TEST (PluginProcessorConcurrencyTest, EditorGesturesAndUndoRunWhileTheHostAutomates)
{
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    auto& processor = dynamic_cast<PluginProcessor&> (*created);
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running{true};

    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        while (running.load())
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        } });

    std::thread automation ([&]
                            {
        juce::Random random (7);

        while (running.load())
            for (const auto& entry : parameterTable)
                if (auto* parameter = processor.parameters.getParameter (entry.id))
                    parameter->setValueNotifyingHost (random.nextInt (50) == 0 ? std::nanf ("") : random.nextFloat()); });

    auto& mix = *processor.parameters.getParameter ("mix");
    juce::ParameterAttachment attachment (mix, nullptr, &processor.undoManager);
    constexpr auto numGestures = 200;

    for (auto gesture = 0; gesture < numGestures; ++gesture)
    {
        attachment.beginGesture();
        attachment.setValueAsPartOfGesture (static_cast<float> (gesture % 100));
        (void) processor.parameters.copyState();
        attachment.endGesture();

        if (gesture % 3 == 0)
        {
            processor.undoManager.undo();
            processor.undoManager.redo();
        }
    }

    running.store (false);
    automation.join();
    audio.join();

    EXPECT_LE (processor.undoManager.getUndoDescriptions().size(), numGestures);
    EXPECT_TRUE (std::isfinite (mix.getValue()));
}
