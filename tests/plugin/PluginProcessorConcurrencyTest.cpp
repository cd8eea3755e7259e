#include "plugin/PluginProcessor.h"

#include "plugin/ParameterTable.h"
#include "plugin/detail/ValueTreeValidator.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

//==============================================================================
namespace
{
using EditorSize = std::pair<int, int>;

// Sizes the editor is resized to (all at its ratio) and sizes that the restored
// states carry. No width goes with two heights, so a size torn between two writes
// is not among them.
constexpr std::array<EditorSize, 5> resizedSizes{{{320, 140}, {480, 210}, {640, 280}, {960, 420}, {1280, 560}}};
constexpr std::array<EditorSize, 3> restoredSizes{{{700, 330}, {1100, 500}, {400, 550}}};

bool isKnownSize (EditorSize size)
{
    const auto in = [size] (const auto& sizes)
    { return std::find (sizes.begin(), sizes.end(), size) != sizes.end(); };
    return in (resizedSizes) || in (restoredSizes);
}

std::int32_t readLittleEndian (const std::uint8_t* bytes)
{
    const auto value = static_cast<std::uint32_t> (bytes[0]) | (static_cast<std::uint32_t> (bytes[1]) << 8) | (static_cast<std::uint32_t> (bytes[2]) << 16) | (static_cast<std::uint32_t> (bytes[3]) << 24);
    std::int32_t result = 0;
    std::memcpy (&result, &value, sizeof (result));
    return result;
}

/** What is wrong with a saved block, if anything. It must be a tree of type
    "Parameters" holding every parameter, followed by exactly a width and a height
    that form one known size (the size in the tree's "editor" child, when that has
    one); restoring it into checker must give checker those values and that size. */
std::optional<std::string> faultOfSavedState (const juce::MemoryBlock& block, PluginProcessor& checker)
{
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    const auto numBytes = block.getSize();
    const auto treeBytes = ValueTreeValidator::measureTree (bytes, numBytes, "Parameters");

    if (!treeBytes.has_value() || *treeBytes + 8 != numBytes)
        return "not a tree of type Parameters followed by a width and a height";

    const auto tree = juce::ValueTree::readFromData (bytes, *treeBytes);
    const EditorSize size{readLittleEndian (bytes + *treeBytes), readLittleEndian (bytes + *treeBytes + 4)};
    const auto sizeText = std::to_string (size.first) + " x " + std::to_string (size.second);

    if (!isKnownSize (size))
        return "saved size " + sizeText + " was never set";

    if (const auto editor = tree.getChildWithName ("editor"); editor.getNumProperties() > 0)
        if (static_cast<int> (editor.getProperty ("width")) != size.first || static_cast<int> (editor.getProperty ("height")) != size.second)
            return "the tree's editor size differs from the saved " + sizeText;

    checker.setStateInformation (bytes, static_cast<int> (numBytes));

    for (const auto& entry : parameterTable)
    {
        const auto node = tree.getChildWithProperty ("id", juce::String (entry.id));

        if (!node.isValid())
            return std::string ("no value saved for ") + entry.id;

        if (static_cast<float> (node.getProperty ("value")) != checker.parameters.getRawParameterValue (entry.id)->load())
            return std::string ("the saved ") + entry.id + " does not restore";
    }

    const auto restoredEditor = checker.parameters.state.getChildWithName ("editor");

    if (EditorSize{static_cast<int> (restoredEditor.getProperty ("width")), static_cast<int> (restoredEditor.getProperty ("height"))} != size)
        return "the saved size " + sizeText + " does not restore";

    return std::nullopt;
}

/** A state of donor with random parameter values and the given editor size. */
juce::MemoryBlock makeState (PluginProcessor& donor, EditorSize size, juce::Random& random)
{
    for (const auto& entry : parameterTable)
        donor.parameters.getParameter (entry.id)->setValueNotifyingHost (random.nextFloat());

    auto editor = donor.parameters.state.getOrCreateChildWithName ("editor", nullptr);
    editor.setProperty ("width", size.first, nullptr);
    editor.setProperty ("height", size.second, nullptr);

    juce::MemoryBlock block;
    donor.getStateInformation (block);
    return block;
}
} // namespace

// A host saves on one thread (autosave, undo snapshots) and restores presets on
// another while the audio thread runs and, on this (the message) thread, the editor
// is resized, reopened and used, and the tree flushes its values. Every save must be
// a whole state that restores.
TEST (PluginProcessorConcurrencyTest, SavesAndRestoresOnTheirOwnThreadsWhileTheEditorIsResizedAndAudioRuns)
{
    constexpr auto stressDuration = std::chrono::seconds (3);
    constexpr auto minimumRounds = 40;

    // The checker makes the states that are restored, then restores every save.
    PluginProcessor checker;
    juce::Random random (2024);
    std::vector<juce::MemoryBlock> presets;

    for (const auto& size : restoredSizes)
        presets.push_back (makeState (checker, size, random));

    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    auto& processor = dynamic_cast<PluginProcessor&> (*created);
    processor.prepareToPlay (48000.0, 256);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    std::atomic<bool> running{true};
    std::atomic<int> numBlocks{0}, numSaves{0}, numRestores{0};
    std::atomic<bool> allFinite{true};

    std::mutex sharedMutex;
    juce::MemoryBlock latestSave;
    std::optional<std::string> firstFault;

    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random noise (3);

        while (running.load())
        {
            testsupport::fillWithNoise (buffer, 2, noise, 0.5f);
            processor.processBlock (buffer, midi);

            for (auto channel = 0; channel < 2; ++channel)
                if (!std::isfinite (buffer.getMagnitude (channel, 0, 256)))
                    allFinite.store (false);

            numBlocks.fetch_add (1);
        } });

    std::thread saver ([&]
                       {
        while (running.load())
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            const auto fault = faultOfSavedState (block, checker);

            const std::lock_guard<std::mutex> lock (sharedMutex);

            if (fault.has_value() && !firstFault.has_value())
                firstFault = fault;

            latestSave = block;
            numSaves.fetch_add (1);
        } });

    // A host restores between blocks, not hundreds of times within one; each restore
    // waits for a new block, which keeps the parameter changes that the effect takes
    // in at the start of a block few.
    std::thread restorer ([&]
                          {
        auto lastBlock = -1;

        for (auto round = 0u; running.load(); ++round)
        {
            while (running.load() && numBlocks.load() == lastBlock)
                std::this_thread::yield();

            lastBlock = numBlocks.load();
            juce::MemoryBlock block;

            if (round % 4 == 3)
            {
                const std::lock_guard<std::mutex> lock (sharedMutex);
                block = latestSave;
            }
            else
            {
                block = presets[round % presets.size()];
            }

            if (block.getSize() > 0)
                processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

            numRestores.fetch_add (1);
        } });

    auto& mix = *processor.parameters.getParameter ("mix");
    juce::ParameterAttachment mixGestures (mix, nullptr, &processor.undoManager);
    const auto end = std::chrono::steady_clock::now() + stressDuration;
    auto numResizes = 0;
    auto lastGestureBlock = -1;

    const auto isDone = [&]
    {
        return std::chrono::steady_clock::now() >= end && numResizes >= minimumRounds && numBlocks.load() >= minimumRounds && numSaves.load() >= minimumRounds && numRestores.load() >= minimumRounds;
    };

    for (auto round = 0u; !isDone(); ++round)
    {
        const auto [width, height] = resizedSizes[round % resizedSizes.size()];
        editor->setSize (width, height);

        // A dial gesture (at most one per block, as above), and now and then undo: the
        // undo history lives on this thread.
        if (const auto block = numBlocks.load(); block != lastGestureBlock)
        {
            lastGestureBlock = block;
            mixGestures.setValueAsCompleteGesture (static_cast<float> (round % 100));

            if (round % 4 == 0)
                processor.undoManager.undo();
        }

        if (round % 50 == 49)
        {
            editor.reset();
            editor.reset (processor.createEditor());
        }

        GuiTest::dispatchPendingMessages();
        ++numResizes;
    }

    running.store (false);
    audio.join();
    saver.join();
    restorer.join();
    editor.reset();
    GuiTest::dispatchPendingMessages();

    EXPECT_FALSE (firstFault.has_value()) << firstFault.value_or ("");
    EXPECT_TRUE (allFinite.load());
}

// A save or restore on another thread leaves to the message thread what only that
// thread may do to the tree and the undo history; once it has run, the processor is
// where the same calls on the message thread leave it.
TEST (PluginProcessorConcurrencyTest, StateCallsOnAnotherThreadEndAsOnTheMessageThread)
{
    PluginProcessor processor;
    const auto onAnotherThread = [] (auto&& call)
    { std::thread (call).join(); };
    const auto writtenTree = [] (const juce::MemoryBlock& block)
    { return juce::ValueTree::readFromData (block.getData(), block.getSize() - 8); };

    // The first save writes the default size and a tree without the "editor" child,
    // which the state holds afterwards, empty; later saves write it.
    juce::MemoryBlock first, second;
    onAnotherThread ([&]
                     { processor.getStateInformation (first); });
    GuiTest::dispatchPendingMessages();

    ASSERT_GT (first.getSize(), 8u);
    const auto* trailer = static_cast<const std::uint8_t*> (first.getData()) + first.getSize() - 8;
    EXPECT_EQ (EditorSize (readLittleEndian (trailer), readLittleEndian (trailer + 4)), EditorSize (640, 280));
    EXPECT_TRUE (writtenTree (first).hasType ("Parameters"));
    EXPECT_FALSE (writtenTree (first).getChildWithName ("editor").isValid());

    const auto editor = processor.parameters.state.getChildWithName ("editor");
    ASSERT_TRUE (editor.isValid());
    EXPECT_EQ (editor.getNumProperties(), 0);

    onAnotherThread ([&]
                     { processor.getStateInformation (second); });
    EXPECT_TRUE (writtenTree (second).getChildWithName ("editor").isValid());

    // A restore leaves the undo history empty and the saved size in the state.
    auto& mix = *processor.parameters.getParameter ("mix");
    juce::ParameterAttachment (mix, nullptr, &processor.undoManager).setValueAsCompleteGesture (12.0f);
    ASSERT_TRUE (processor.undoManager.canUndo());

    onAnotherThread ([&]
                     { processor.setStateInformation (first.getData(), static_cast<int> (first.getSize())); });
    GuiTest::dispatchPendingMessages();
    EXPECT_FALSE (processor.undoManager.canUndo());

    const auto restored = processor.parameters.state.getChildWithName ("editor");
    EXPECT_EQ (EditorSize (restored.getProperty ("width"), restored.getProperty ("height")), EditorSize (640, 280));
}
