#include "plugin/PluginProcessor.h"

#include "plugin/ParameterTable.h"
#include "plugin/detail/ValueTreeValidator.h"
#include "tests/support/EffectParameters.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ProcessorState.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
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
using testsupport::restoreState;
using testsupport::saveState;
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

    // Restored on this thread, the checker's tree takes the size on the message thread;
    // its next save holds it at once.
    juce::MemoryBlock resaved;
    checker.getStateInformation (resaved);

    if (resaved.getSize() < 8)
        return "the restored state does not save";

    const auto* resavedTrailer = static_cast<const std::uint8_t*> (resaved.getData()) + resaved.getSize() - 8;

    if (EditorSize{readLittleEndian (resavedTrailer), readLittleEndian (resavedTrailer + 4)} != size)
        return "the saved size " + sizeText + " does not restore";

    return std::nullopt;
}

/** A state of donor with each parameter at the normalised value that valueOf gives
    for its table entry, and the given editor size.
*/
template <typename ValueOf>
juce::MemoryBlock makeStateWith (PluginProcessor& donor, EditorSize size, ValueOf&& valueOf)
{
    for (const auto& entry : parameterTable)
        donor.parameters.getParameter (entry.id)->setValueNotifyingHost (valueOf (entry));

    auto editor = donor.parameters.state.getOrCreateChildWithName ("editor", nullptr);
    editor.setProperty ("width", size.first, nullptr);
    editor.setProperty ("height", size.second, nullptr);
    return saveState (donor);
}

/** A state of donor with random parameter values and the given editor size. */
juce::MemoryBlock makeState (PluginProcessor& donor, EditorSize size, juce::Random& random)
{
    return makeStateWith (donor, size, [&random] (const auto&)
                          { return random.nextFloat(); });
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

//==============================================================================
namespace
{
/** Two states of donor that differ in every parameter and in the editor size. */
std::pair<juce::MemoryBlock, juce::MemoryBlock> makeTwoDifferentStates (PluginProcessor& donor)
{
    const auto makeWith = [&donor] (float normalisedValue, EditorSize size)
    {
        return makeStateWith (donor, size, [normalisedValue] (const auto& entry)
                              { return entry.kind == ParameterKind::toggle ? std::round (normalisedValue) : normalisedValue; });
    };

    return {makeWith (0.2f, restoredSizes[0]), makeWith (0.9f, restoredSizes[1])};
}

} // namespace

// A save that meets a restore on another thread holds the state before it or the
// state after it, never some values of the one and some of the other.
TEST (PluginProcessorConcurrencyTest, ASaveDuringARestoreOnAnotherThreadHoldsOneWholeState)
{
    PluginProcessor donor;
    const auto states = makeTwoDifferentStates (donor);
    const auto& first = states.first;
    const auto& second = states.second;

    // What a save writes after each restore, when nothing else runs.
    PluginProcessor processor;
    restoreState (processor, second);
    const auto savedSecond = saveState (processor);
    restoreState (processor, first);
    const auto savedFirst = saveState (processor);
    ASSERT_NE (savedFirst, savedSecond);

    constexpr auto numRestores = 400;
    std::atomic<bool> restoring{true};

    std::thread restorer ([&]
                          {
        for (auto round = 0; round < numRestores; ++round)
            restoreState (processor, round % 2 == 0 ? second : first);

        restoring.store (false); });

    auto numSaves = 0, numMixed = 0;

    while (restoring.load())
    {
        const auto saved = saveState (processor);
        numMixed += saved != savedFirst && saved != savedSecond ? 1 : 0;
        ++numSaves;
    }

    restorer.join();
    GuiTest::dispatchPendingMessages();

    EXPECT_EQ (numMixed, 0) << "of " << numSaves << " saves";
    EXPECT_EQ (saveState (processor), savedFirst);
}

//==============================================================================
namespace
{
thread_local bool isAudioThread = false;

/** Stands in for a host behind the plug-in client layer, which listens to the
    processor: it hears every parameter change the processor reports and, on every
    thread but the audio thread, takes a snapshot of the state from inside that
    notification, as undo systems and autosaves do in their edit handlers. Counts
    the snapshots and those that are not a whole saved state. */
class SnapshottingHost final : public juce::AudioProcessorListener
{
public:
    explicit SnapshottingHost (PluginProcessor& processorToUse)
        : processor (processorToUse)
    {
        processor.addListener (this);
    }

    ~SnapshottingHost() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
    {
        if (isAudioThread)
            return;

        juce::MemoryBlock block;
        processor.getStateInformation (block);

        const auto treeBytes = ValueTreeValidator::measureTree (static_cast<const std::uint8_t*> (block.getData()), block.getSize(), "Parameters");

        if (!treeBytes.has_value() || *treeBytes + 8 != block.getSize())
            numBadSnapshots.fetch_add (1);

        numSnapshots.fetch_add (1);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::atomic<int> numSnapshots{0};
    std::atomic<int> numBadSnapshots{0};

private:
    PluginProcessor& processor;
};

/** Watches counters of progress on a thread of its own. When one of them stands
    still for longer than the limit, the threads that move it are taken to be
    deadlocked: the watchdog names the counter and ends the process, since threads
    that wait on each other can be neither released nor joined. */
class DeadlockWatchdog
{
public:
    using Counters = std::vector<std::pair<const char*, const std::atomic<int>*>>;

    DeadlockWatchdog (Counters countersToWatch, std::chrono::seconds stallLimit)
        : counters (std::move (countersToWatch))
        , watcher ([this, stallLimit]
                   { watch (stallLimit); })
    {
    }

    ~DeadlockWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            isStopping = true;
        }

        wake.notify_one();
        watcher.join();
    }

private:
    void watch (std::chrono::seconds stallLimit)
    {
        std::vector<int> last (counters.size(), -1);
        std::vector<std::chrono::steady_clock::time_point> lastMove (counters.size(), std::chrono::steady_clock::now());
        std::unique_lock<std::mutex> lock (mutex);

        while (!wake.wait_for (lock, std::chrono::milliseconds (100), [this]
                               { return isStopping; }))
        {
            const auto now = std::chrono::steady_clock::now();

            for (std::size_t i = 0; i < counters.size(); ++i)
            {
                if (const auto value = counters[i].second->load(); value != last[i])
                {
                    last[i] = value;
                    lastMove[i] = now;
                }
                else if (now - lastMove[i] > stallLimit)
                {
                    std::fprintf (stderr, "Deadlock: '%s' has not moved for %lld s (stuck at %d)\n", counters[i].first,
                                  static_cast<long long> (stallLimit.count()), value);
                    std::fflush (stderr);
                    std::_Exit (EXIT_FAILURE);
                }
            }
        }
    }

    const Counters counters;
    std::mutex mutex;
    std::condition_variable wake;
    bool isStopping = false;
    std::thread watcher;
};
} // namespace

// A host takes a snapshot of the state inside its handler of an edit, while the user
// drags the mix dial on the message thread, another thread restores presets and the
// audio thread delivers automation of the same dial. Nothing may wait for ever: a
// restore must not hold what the snapshot waits for while it tells the host (and so
// waits for the dial's listeners).
TEST (PluginProcessorConcurrencyTest, AHostSavesInsideADialDragWhileAnotherThreadRestoresAndAudioAutomatesTheDial)
{
    constexpr auto stressDuration = std::chrono::seconds (2);
    constexpr auto minimumRounds = 100;

    PluginProcessor donor;
    const auto states = makeTwoDifferentStates (donor);
    const auto& first = states.first;
    const auto& second = states.second;

    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    auto& processor = dynamic_cast<PluginProcessor&> (*created);
    processor.prepareToPlay (48000.0, 256);
    auto& mix = *processor.parameters.getParameter ("mix");

    SnapshottingHost host (processor);
    std::atomic<bool> running{true};
    std::atomic<int> numBlocks{0}, numRestores{0}, numDrags{0};

    const DeadlockWatchdog watchdog ({{"audio blocks", &numBlocks}, {"restores", &numRestores}, {"dial drags", &numDrags}},
                                     std::chrono::seconds (30));

    std::thread audio ([&]
                       {
        isAudioThread = true;
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random noise (3);

        for (auto block = 0; running.load(); ++block)
        {
            // Automation as the client layer delivers it on the audio thread.
            const auto value = static_cast<float> (block % 100) / 100.0f;
            mix.setValue (value);
            mix.sendValueChangedMessageToListeners (value);

            testsupport::fillWithNoise (buffer, 2, noise, 0.5f);
            processor.processBlock (buffer, midi);
            numBlocks.fetch_add (1);
        } });

    std::thread restorer ([&]
                          {
        for (auto round = 0; running.load(); ++round)
        {
            restoreState (processor, round % 2 == 0 ? first : second);
            numRestores.fetch_add (1);
        } });

    const auto end = std::chrono::steady_clock::now() + stressDuration;
    const auto isDone = [&]
    {
        return std::chrono::steady_clock::now() >= end && numDrags.load() >= minimumRounds && numRestores.load() >= minimumRounds && numBlocks.load() >= minimumRounds;
    };

    for (auto round = 0; !isDone(); ++round)
    {
        mix.beginChangeGesture();

        for (auto step = 0; step < 4; ++step)
            mix.setValueNotifyingHost (static_cast<float> ((round * 4 + step) % 100) / 100.0f);

        mix.endChangeGesture();
        numDrags.fetch_add (1);

        if (round % 16 == 0)
            GuiTest::dispatchPendingMessages();
    }

    running.store (false);
    audio.join();
    restorer.join();
    GuiTest::dispatchPendingMessages();

    EXPECT_GT (host.numSnapshots.load(), 0);
    EXPECT_EQ (host.numBadSnapshots.load(), 0);
}

//==============================================================================
namespace
{
/** Runs the two calls on two threads, as close together as the threads allow, or the
    second only once the first has returned; returns when both have. */
template <typename First, typename Second>
void runOnTwoThreads (bool atOnce, First&& first, Second&& second)
{
    std::atomic<int> numReady{0};
    std::atomic<bool> go{false}, firstDone{false};

    std::thread one ([&]
                     {
        ++numReady;

        while (!go.load())
            std::this_thread::yield();

        first();
        firstDone.store (true); });

    std::thread two ([&]
                     {
        ++numReady;

        while (!go.load() || (!atOnce && !firstDone.load()))
            std::this_thread::yield();

        second(); });

    while (numReady.load() < 2)
        std::this_thread::yield();

    go.store (true);
    one.join();
    two.join();
}
} // namespace

// Changes that threads make in turn or at once may reach the effect in another
// order than they reached the parameters; one block later the effect must still be
// on each parameter's own value.
TEST (PluginProcessorConcurrencyTest, OneBlockAfterChangesFromTwoThreadsTheEffectHoldsEachParametersOwnValue)
{
    PluginProcessor donor;
    const auto states = makeTwoDifferentStates (donor);

    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    auto& processor = dynamic_cast<PluginProcessor&> (*created);
    processor.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random noise (7);

    const auto playBlock = [&]
    {
        testsupport::fillWithNoise (buffer, 2, noise, 0.5f);
        processor.processBlock (buffer, midi);
    };

    /** Every parameter set to one value after another, as an editor or a host moves
        them; each thread ends on values of its own. */
    const auto moveEveryParameter = [&processor] (int seed)
    {
        return [&processor, seed]
        {
            juce::Random random (seed);

            for (auto step = 0; step < 8; ++step)
                for (const auto& entry : parameterTable)
                    processor.parameters.getParameter (entry.id)->setValueNotifyingHost (random.nextFloat());
        };
    };

    struct Case
    {
        const char* name;
        bool atOnce;
        bool restores; // else every parameter moves
    };

    const Case cases[] = {
        {"two restores, one after the other", false, true},
        {"two restores at the same moment", true, true},
        {"every parameter moved on two threads at once", true, false},
    };

    constexpr auto numRounds = 200;
    playBlock();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto numChecks = 0, numOther = 0;

        for (auto round = 0; round < numRounds; ++round)
        {
            const auto& first = round % 2 == 0 ? states.first : states.second;
            const auto& second = round % 2 == 0 ? states.second : states.first;

            if (c.restores)
                runOnTwoThreads (
                    c.atOnce, [&]
                    { restoreState (processor, first); },
                    [&]
                    { restoreState (processor, second); });
            else
                runOnTwoThreads (c.atOnce, moveEveryParameter (2 * round), moveEveryParameter (2 * round + 1));

            playBlock();
            numOther += static_cast<int> (testsupport::parametersTheEffectHoldsOtherwise (processor).size());
            numChecks += static_cast<int> (std::size (parameterTable));

            if (round % 16 == 0)
                GuiTest::dispatchPendingMessages();
        }

        EXPECT_EQ (numOther, 0) << "of " << numChecks << " checks";
    }

    GuiTest::dispatchPendingMessages();
}
