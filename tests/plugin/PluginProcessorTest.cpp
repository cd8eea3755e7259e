/*
 * Drives the plug-in's processor as a host would, and checks its bus layouts, loop buffer, voice
 * display, level metering, parameter flow, saved state and undo history. The fixture hands each
 * test a new processor that has not been prepared; a test then sets parameters, prepares where it
 * needs to, and passes buffers through processBlock. That call writes its output over its input,
 * so tests copy or refill the buffer around it. A saved state is read here as a parameter tree
 * followed by the editor's width and height, four bytes each, so the tests cut eight bytes off the
 * end to get the tree. The effect inside the processor is examined through getCoreObject, and one
 * test runs a second effect beside it to compare the two bit for bit.
 */
#include "plugin/PluginProcessor.h"

#include "patch/genpatch.h"
#include "plugin/ParameterTable.h"
#include "runtime/DataType.h"
#include "tests/support/EffectParameters.h"
#include "tests/support/FixedPatchRandom.h"
#include "tests/support/MalformedStates.h"
#include "tests/support/ProcessorState.h"
#include "tests/support/ScopedAllocationCounter.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using testsupport::restoreState;
using testsupport::saveState;
using Layout = juce::AudioProcessor::BusesLayout;

// Builds a layout with exactly one bus in each direction. A disabled channel set still adds its
// bus, with no channels, so the number of buses stays one and one.
Layout makeLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    Layout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

// Makes the processor through createPluginFilter, the entry point the plug-in wrapper uses, so the
// tests run the object a host would get. Returns null when the factory gives another type, which
// callers have to check.
std::unique_ptr<PluginProcessor> createProcessor()
{
    // The raw pointer gets an owner at once, so the early return below still deletes the object
    // when the cast fails.
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    auto* processor = dynamic_cast<PluginProcessor*> (created.get());

    if (processor == nullptr)
        return {};

    // Released only after the cast has succeeded. The object then passes to the returned pointer
    // and is never deleted twice.
    created.release();
    return std::unique_ptr<PluginProcessor> (processor);
}

// Takes the value in the parameter's own units, such as 73.5 for the mix, and not as 0 to 1. With
// an unknown id the ASSERT leaves only this helper: the test is marked as failed but its next
// lines still run.
void setParameter (PluginProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    // Notifying is what carries the change further than the parameter object, to its listeners.
    // The conversion can snap the value to the parameter's steps, so reading it back may give a
    // slightly different number.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Returns unnormalised values in the order of parameterTable, so two lists can be compared element
// by element.
std::vector<float> parameterValues (const PluginProcessor& processor)
{
    std::vector<float> values;

    for (const auto& entry : parameterTable)
        values.push_back (processor.parameters.getRawParameterValue (entry.id)->load());

    return values;
}

// Looks the child up without creating it. Before anything has made the child the result is an
// invalid tree, whose properties read as void, and tests rely on that to see whether a save has
// added one.
juce::ValueTree editorChild (PluginProcessor& processor)
{
    return processor.parameters.state.getChildWithName ("editor");
}

/** Sets the editor size in the state, as an open editor does when it is resized. */
void setEditorSize (PluginProcessor& processor, int width, int height)
{
    // No undo manager is passed, so a resize made here leaves nothing to undo.
    auto editor = processor.parameters.state.getOrCreateChildWithName ("editor", nullptr);
    editor.setProperty ("width", width, nullptr);
    editor.setProperty ("height", height, nullptr);
}

/** What a restore may change: the fourteen values and the editor size. */
struct StateSnapshot
{
    std::vector<float> values;
    juce::var width;
    juce::var height;

    // Compares the floats exactly, with no tolerance. That suits its use, where a refused restore
    // must leave the very same values behind.
    bool operator== (const StateSnapshot& other) const
    {
        return values == other.values && width == other.width && height == other.height;
    }
};

// Works without an "editor" child too; width and height are then void.
StateSnapshot snapshot (PluginProcessor& processor)
{
    const auto editor = editorChild (processor);
    return {parameterValues (processor), editor.getProperty ("width"), editor.getProperty ("height")};
}

// Puts the bytes together with the lowest first, so the result does not depend on the byte order
// of the machine: 20 03 00 00 in hexadecimal gives 0x320, which is 800. The caller must leave four
// readable bytes from the offset on, as nothing is checked here.
std::int32_t readInt32 (const juce::MemoryBlock& block, std::size_t offset)
{
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData()) + offset;
    const auto value = static_cast<std::uint32_t> (bytes[0]) | (static_cast<std::uint32_t> (bytes[1]) << 8) | (static_cast<std::uint32_t> (bytes[2]) << 16) | (static_cast<std::uint32_t> (bytes[3]) << 24);
    std::int32_t result = 0;
    // Copying the bits gives negative numbers their sign back without a narrowing conversion from
    // unsigned to signed.
    std::memcpy (&result, &value, sizeof (result));
    return result;
}

// Writes only the tree and adds no editor size, unlike the state the processor saves. Tests use it
// to hand over edited trees or a state that has no size.
juce::MemoryBlock treeBytes (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    tree.writeToStream (stream);
    return block;
}

/** A square wave of full scale on channel 0 and silence on channel 1. */
void fillSquareAndSilence (juce::AudioBuffer<float>& buffer)
{
    buffer.clear();

    // Four samples at 1 and four at -1 repeat every eight samples. Each sample has the magnitude
    // 1, so the RMS of this channel is 1 for any length above zero, also when the last period is
    // cut short.
    for (auto i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, (i / 4) % 2 == 0 ? 1.0f : -1.0f);
}

/** A sine on channel 0 and another, quieter and lower one on channel 1, at 44100 Hz
    from frame startFrame of both on; advances startFrame past the buffer.
*/
void fillTwoSines (juce::AudioBuffer<float>& buffer, std::size_t& startFrame)
{
    // Different frequencies and levels make the channels easy to tell apart: if they were swapped
    // or mixed, a comparison with the input would fail.
    testsupport::fillWithSine (buffer, 0, 440.0, 44100.0, 0.5, startFrame);
    testsupport::fillWithSine (buffer, 1, 105.0, 44100.0, 0.25, startFrame);
    // Going on from the frame after this buffer keeps both sines continuous from block to block.
    // Starting at the same frame each time would put a jump at the block borders.
    startFrame += static_cast<std::size_t> (buffer.getNumSamples());
}

// Gives the RMS of the loudest channel, not an average over the channels, so that it can be
// compared with the processor's own level. For the square wave beside silence the channels give 1
// and 0, and the result is 1.
float rmsOf (const juce::AudioBuffer<float>& buffer)
{
    auto level = 0.0;

    for (auto channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto sum = 0.0;
        // Summed in double so that rounding over a long block stays below what a float comparison
        // notices.
        for (auto i = 0; i < buffer.getNumSamples(); ++i)
            sum += static_cast<double> (buffer.getSample (channel, i) * buffer.getSample (channel, i));
        level = std::max (level, std::sqrt (sum / buffer.getNumSamples()));
    }

    return static_cast<float> (level);
}

class PluginProcessorTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so no parameter, level or undo step
    // carries over from one test to the next. A failed ASSERT here keeps the test body from
    // running with a null processor.
    void SetUp() override
    {
        processor = createProcessor();
        ASSERT_NE (processor, nullptr);
    }

    // Runs the same buffer through the processor several times. Since the output replaces the
    // input, the square wave is written again before each block; with refill false, each block
    // after the first is fed the output of the one before.
    void processBlocks (juce::AudioBuffer<float>& buffer, int numBlocks, bool refill = true)
    {
        for (auto block = 0; block < numBlocks; ++block)
        {
            if (refill)
                fillSquareAndSilence (buffer);

            processor->processBlock (buffer, midi);
        }
    }

    // Not prepared by the fixture. A test that needs a rate or block size calls prepareToPlay
    // itself, and one test replaces the object between its cases.
    std::unique_ptr<PluginProcessor> processor;
    // Stays empty; it is there because processBlock takes a MIDI buffer.
    juce::MidiBuffer midi;
};
} // namespace

//==============================================================================
TEST_F (PluginProcessorTest, GivesTheFixedAnswers)
{
    EXPECT_EQ (processor->getName(), "corvaLumTidex");
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_FALSE (processor->isMidiEffect());
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_FALSE (processor->supportsDoublePrecisionProcessing());

    // Both calls come before the checks so that they could do damage: the program must still be 0
    // and its name empty after asking for program 3 and for a new name.
    processor->setCurrentProgram (3);
    processor->changeProgramName (0, "renamed");
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_TRUE (processor->getProgramName (0).isEmpty());
    // An index beyond the single program also gives an empty name.
    EXPECT_TRUE (processor->getProgramName (5).isEmpty());
}

TEST_F (PluginProcessorTest, CreatesAnEditorForItsParameters)
{
    // The test owns the editor. As a local it is destroyed when the body ends, before the fixture
    // lets go of the processor it refers to.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getAudioProcessor(), processor.get());
}

TEST_F (PluginProcessorTest, DeclaresAStereoInputAndAStereoOutputBus)
{
    // The counts are asserted first because getBus returns null for a bus that does not exist, and
    // the pointers below are used without a check.
    ASSERT_EQ (processor->getBusCount (true), 1);
    ASSERT_EQ (processor->getBusCount (false), 1);

    const auto* input = processor->getBus (true, 0);
    const auto* output = processor->getBus (false, 0);
    EXPECT_EQ (input->getName(), "Input");
    EXPECT_EQ (output->getName(), "Output");
    EXPECT_EQ (input->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (output->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (input->isEnabled());
    EXPECT_TRUE (output->isEnabled());
}

TEST_F (PluginProcessorTest, AcceptsMonoOrStereoInWithStereoOutOnly)
{
    // The cases vary one side at a time where they can, so a failure shows which side was judged
    // wrongly. Mono or stereo may come in, but the output has to be exactly stereo, and a disabled
    // bus is refused on either side.
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto disabled = juce::AudioChannelSet::disabled();

    struct Case
    {
        const char* what;
        Layout layout;
        bool isSupported;
    };

    const Case cases[]{
        {"mono in, stereo out", makeLayout (mono, stereo), true},
        {"stereo in, stereo out", makeLayout (stereo, stereo), true},
        {"stereo in, mono out", makeLayout (stereo, mono), false},
        {"mono in, mono out", makeLayout (mono, mono), false},
        {"input disabled", makeLayout (disabled, stereo), false},
        {"output disabled", makeLayout (stereo, disabled), false},
        {"three channels in", makeLayout (juce::AudioChannelSet::createLCR(), stereo), false},
        {"quadraphonic in", makeLayout (juce::AudioChannelSet::quadraphonic(), stereo), false},
        {"5.1 out", makeLayout (stereo, juce::AudioChannelSet::create5point1()), false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor->isBusesLayoutSupported (c.layout), c.isSupported) << c.what;
}

//==============================================================================
TEST_F (PluginProcessorTest, LoopBufferHoldsFiveSecondsAtTheEffectsInitialRate)
{
    // Five seconds at 44100 Hz are 5 * 44100 = 220500 samples.
    EXPECT_EQ (processor->loopBufferLength, 220500);
    EXPECT_EQ (processor->loopBuffer.getNumChannels(), 1);
    EXPECT_EQ (processor->loopBuffer.getNumSamples(), 220500);
    EXPECT_EQ (processor->loopBuffer.findMinMax (0, 0, 220500), juce::Range<float> (0.0f, 0.0f));

    // The address is kept to show that preparing does not reallocate the buffer. Five seconds
    // would be 480000 samples at 96000 Hz and 110250 at 22050 Hz, so a buffer that followed the
    // rate would fail the length checks below as well.
    const auto* samples = processor->loopBuffer.getReadPointer (0);
    processor->prepareToPlay (96000.0, 512);
    processor->releaseResources();
    processor->prepareToPlay (22050.0, 64);

    EXPECT_EQ (processor->loopBufferLength, 220500);
    EXPECT_EQ (processor->loopBuffer.getNumSamples(), 220500);
    EXPECT_EQ (processor->loopBuffer.getReadPointer (0), samples);
}

TEST_F (PluginProcessorTest, CopiesTheLoopBufferForTheEditor)
{
    // A ramp that starts again every 1000 samples puts a known value at each place: sample 99
    // holds 0.099.
    for (auto i = 0; i < processor->loopBufferLength; ++i)
        processor->loopBuffer.setSample (0, i, static_cast<float> (i % 1000) / 1000.0f);

    juce::AudioBuffer<float> whole (1, processor->loopBufferLength);
    whole.clear();
    processor->copyLoopBuffer (whole);

    for (auto i = 0; i < processor->loopBufferLength; ++i)
        ASSERT_EQ (whole.getSample (0, i), processor->loopBuffer.getSample (0, i)) << i;

    // A shorter destination gets what fits; a longer one keeps its tail.
    juce::AudioBuffer<float> shorter (1, 100);
    // Only the first 100 samples fit. The last of them is checked, so a copy that stopped too
    // early would show.
    processor->copyLoopBuffer (shorter);
    EXPECT_EQ (shorter.getSample (0, 99), 0.099f);

    juce::AudioBuffer<float> longer (1, processor->loopBufferLength + 10);
    longer.clear();
    // The marker 7 lies outside the ramp's range of 0 to 0.999 and past the end of the source. It
    // survives only if the copy neither runs on nor clears the rest.
    longer.setSample (0, processor->loopBufferLength + 5, 7.0f);
    processor->copyLoopBuffer (longer);
    EXPECT_EQ (longer.getSample (0, processor->loopBufferLength - 1), processor->loopBuffer.getSample (0, processor->loopBufferLength - 1));
    EXPECT_EQ (longer.getSample (0, processor->loopBufferLength + 5), 7.0f);

    // A default-constructed buffer has no channels and no samples. There is nothing to compare
    // afterwards; the call only has to return without reaching for channel 0.
    juce::AudioBuffer<float> noChannels;
    processor->copyLoopBuffer (noChannels);
}

TEST_F (PluginProcessorTest, StoresTheVoicesDisplayValues)
{
    for (auto voice = 0; voice < PluginProcessor::numVoices; ++voice)
    {
        // Until the first report arrives, each voice reads as position 0 with a closed window.
        EXPECT_EQ (processor->readIndex[static_cast<std::size_t> (voice)].load(), 0.0f);
        EXPECT_EQ (processor->readWindow[static_cast<std::size_t> (voice)].load(), 0.0f);
    }

    // Names count the voices from 1 and the arrays from 0, so "index_3" lands in slot 2 and
    // "win_8" in slot 7. A position loses its fraction towards zero, 812.9 to 812 and -812.9 to
    // -812, while a window keeps its fraction.
    processor->storeDisplayValue ("index_3", 812.9);
    processor->storeDisplayValue ("win_8", 0.37);
    processor->storeDisplayValue ("index_1", -812.9);
    processor->storeDisplayValue ("win_1", 1.0);

    EXPECT_EQ (processor->readIndex[2].load(), 812.0f);
    EXPECT_EQ (processor->readWindow[7].load(), 0.37f);
    EXPECT_EQ (processor->readIndex[0].load(), -812.0f);
    EXPECT_EQ (processor->readWindow[0].load(), 1.0f);

    // Names that are not one of the sixteen change nothing.
    for (const auto* name : {"index_0", "index_9", "index_10", "index_", "win_9", "win_88", "counter", "", "Index_2", "index_2 "})
        processor->storeDisplayValue (name, 123.0);

    // From slot 1 on, only index slot 2 and window slot 7 may differ from 0, because they were
    // stored above. Slot 0 holds the -812 and the 1 from earlier and is not part of this loop.
    for (auto voice = 1; voice < PluginProcessor::numVoices; ++voice)
    {
        EXPECT_EQ (processor->readIndex[static_cast<std::size_t> (voice)].load(), voice == 2 ? 812.0f : 0.0f);
        EXPECT_EQ (processor->readWindow[static_cast<std::size_t> (voice)].load(), voice == 7 ? 0.37f : 0.0f);
    }
}

TEST (PluginProcessorReadPositionTest, TruncatesEveryDoubleWithoutOverflow)
{
    // Converting a double that does not fit into an int is undefined behaviour in C++, so the
    // function has to limit the value first. The cases cover both sides of the range, both
    // infinities and NaN.
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    // A float cannot hold 2147483647 and rounds it to 2147483648. Converting the limit here in the
    // same way gives the expected value that same rounding.
    constexpr auto intMax = static_cast<float> (std::numeric_limits<int>::max());
    constexpr auto intMin = static_cast<float> (std::numeric_limits<int>::min());

    struct Case
    {
        double position;
        float expected;
    };

    // 220499.99 must give 220499, the last sample of the loop buffer; rounding to nearest would
    // point one past its end. NaN has no integer part and counts as 0.
    const Case cases[]{
        {812.9, 812.0f},
        {-0.9, 0.0f},
        {220499.99, 220499.0f},
        {std::numeric_limits<double>::quiet_NaN(), 0.0f},
        {infinity, intMax},
        {-infinity, intMin},
        {1.0e300, intMax},
        {-1.0e300, intMin},
    };

    for (const auto& c : cases)
        EXPECT_EQ (PluginProcessor::truncateReadPosition (c.position), c.expected) << c.position;
}

//==============================================================================
TEST_F (PluginProcessorTest, MeasuresBothLevelsOnEveryThirtiethBlock)
{
    // At this rate the level ramp lasts exactly one block.
    processor->prepareToPlay (640.0, 64);
    // A tenth of a second at 640 Hz is 64 samples, just this buffer's length. A level therefore
    // reaches its new measurement within the block that measured it, and the checks need not wait
    // for a ramp.
    juce::AudioBuffer<float> buffer (2, 64);

    processBlocks (buffer, 29);
    // Full-scale input has been playing all along, but no block up to the twenty-ninth is
    // measured, so both levels are still at their start.
    EXPECT_EQ (processor->getInputLevel(), 0.0f);
    EXPECT_EQ (processor->getOutputLevel(), 0.0f);

    // The larger channel wins: full-scale square on one, silence on the other.
    // The output is measured on the same block, after the effect.
    processBlocks (buffer, 1);
    EXPECT_FLOAT_EQ (processor->getInputLevel(), 1.0f);
    // The buffer now holds the output of the measured block, so its RMS can be worked out here
    // independently.
    EXPECT_FLOAT_EQ (processor->getOutputLevel(), rmsOf (buffer));
    EXPECT_GT (processor->getOutputLevel(), 0.0f);
    // Reading a level through getCurrentLevel has to agree with the named getters.
    EXPECT_FLOAT_EQ (processor->getCurrentLevel (processor->inputLevel), 1.0f);
    EXPECT_FLOAT_EQ (processor->getCurrentLevel (processor->outputLevel), processor->getOutputLevel());

    // Silence is measured again only on the sixtieth block.
    buffer.clear();
    // These are blocks 31 to 59. They start from silence and then run on the effect's own output,
    // and the level stays at 1 because none of them is measured.
    processBlocks (buffer, 29, false);
    EXPECT_FLOAT_EQ (processor->getInputLevel(), 1.0f);
    // Cleared once more because the 29 blocks have left the effect's output in the buffer. The
    // sixtieth block needs an input of exact zeros for its level to be exactly 0.
    buffer.clear();
    processBlocks (buffer, 1, false);
    EXPECT_EQ (processor->getInputLevel(), 0.0f);
    EXPECT_FLOAT_EQ (processor->getOutputLevel(), rmsOf (buffer)) << "the effect's tail, measured after it";
}

TEST_F (PluginProcessorTest, LevelsRampOverATenthOfASecondOncePrepared)
{
    processor->prepareToPlay (48000.0, 480);
    // A tenth of a second at 48000 Hz is 4800 samples, so each of these blocks covers one tenth of
    // the ramp.
    juce::AudioBuffer<float> buffer (2, 480);

    processBlocks (buffer, 30);
    EXPECT_NEAR (processor->getInputLevel(), 0.1f, 1.0e-5f); // 480 of 4800 ramp steps

    // Blocks 31 to 39 measure nothing but still advance the ramp: 480 + 9 * 480 = 4800 steps,
    // which is its end. The tolerance allows for the rounding of many small additions.
    processBlocks (buffer, 9);
    EXPECT_NEAR (processor->getInputLevel(), 1.0f, 1.0e-5f);
}

TEST_F (PluginProcessorTest, LevelsJumpToTheirMeasurementBeforeTheFirstPrepare)
{
    // prepareToPlay is left out on purpose. Without a rate the ramp has no length, so the
    // thirtieth block sets the level to 1 at once.
    juce::AudioBuffer<float> buffer (2, 64);
    processBlocks (buffer, 30);
    EXPECT_FLOAT_EQ (processor->getInputLevel(), 1.0f);
}

TEST_F (PluginProcessorTest, MeasuresABlockOfNoSamplesAsSilence)
{
    processor->prepareToPlay (640.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::AudioBuffer<float> empty (2, 0);

    // The thirtieth of these blocks sets the level to 1 and leaves the next measurement to the
    // sixtieth, which is the empty one.
    processBlocks (buffer, 59);
    ASSERT_FLOAT_EQ (processor->getInputLevel(), 1.0f);

    // The sixtieth block is empty: it measures 0 but advances nothing.
    processBlocks (empty, 1, false);
    EXPECT_FLOAT_EQ (processor->getInputLevel(), 1.0f);

    // Block 61 is full scale but not measured. Its 64 samples only carry the ramp to the 0 that
    // the empty block set as its target, so the level falls to 0 although sound is playing.
    processBlocks (buffer, 1);
    EXPECT_EQ (processor->getInputLevel(), 0.0f);
    EXPECT_EQ (processor->getOutputLevel(), 0.0f);
}

//==============================================================================
TEST_F (PluginProcessorTest, MonoInputReachesBothOutputChannels)
{
    // The layout is set before preparing, so the processor is prepared for the one input channel
    // it will then be given.
    ASSERT_TRUE (processor->setBusesLayout (makeLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
    setParameter (*processor, "mix", 0.0f); // dry only: each output is its input through the output stage
    processor->prepareToPlay (44100.0, 512);

    // The buffer has two channels although the input is mono: it carries the larger of the two
    // channel counts, and the second channel is for output only.
    juce::AudioBuffer<float> buffer (2, 512);
    std::size_t phase = 0;

    // Only the last of twenty blocks is compared. By then 19 * 512 = 9728 samples, about 0.22
    // seconds, have played, so the start of the sound is not judged.
    for (auto block = 0; block < 20; ++block)
    {
        fillTwoSines (buffer, phase);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.75f, 512); // whatever the host left there
        // Copied before the call, as the output overwrites the buffer. The copy's second channel
        // holds the 0.75 filler, so only its first channel serves for comparison.
        const juce::AudioBuffer<float> input (buffer);
        processor->processBlock (buffer, midi);

        if (block < 19)
            continue;

        for (auto i = 0; i < 512; ++i)
        {
            // The two outputs must agree exactly, since they come from the same input. The
            // comparison with the input allows 0.02 for the output stage.
            ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i)) << i;
            ASSERT_NEAR (buffer.getSample (0, i), input.getSample (0, i), 0.02f) << i;
        }
    }
}

TEST_F (PluginProcessorTest, StereoInputKeepsItsChannels)
{
    setParameter (*processor, "mix", 0.0f);
    processor->prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    std::size_t phase = 0;

    for (auto block = 0; block < 20; ++block)
    {
        // The second channel is not overwritten here, so each output is checked against its own
        // sine; a processor that spread the first channel over both would fail on channel 1.
        fillTwoSines (buffer, phase);
        const juce::AudioBuffer<float> input (buffer);
        processor->processBlock (buffer, midi);

        if (block < 19)
            continue;

        for (auto channel = 0; channel < 2; ++channel)
            for (auto i = 0; i < 512; ++i)
                ASSERT_NEAR (buffer.getSample (channel, i), input.getSample (channel, i), 0.02f) << channel << ", " << i;
    }
}

TEST_F (PluginProcessorTest, AnUnknownOrTooSmallBlockSizePlaysEveryBlockAsAPrepareForTheLargestBlockDoes)
{
    // 0 is what a host announces when it does not know its block size yet; 64 is
    // less than the blocks that follow. Either way every block must sound as it does
    // after a prepare for the largest of them: dry, at mix 0.
    struct Case
    {
        const char* what;
        int announcedSize;
    };

    const Case cases[]{{"unknown block size", 0}, {"block size smaller than the blocks", 64}};
    // The sizes jump between the extremes, 1 to 512 to 4096 and back to 1, so the processor has to
    // cope with a block growing beyond the announced size and with a small one following a large
    // one.
    const int blockSizes[]{1, 512, 4096, 1, 4096, 512};
    constexpr int largestBlockSize = 4096;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The reference is made anew for each case, so both processors have the same history when
        // they are compared.
        auto reference = createProcessor();
        ASSERT_NE (reference, nullptr);

        for (auto* p : {processor.get(), reference.get()})
            setParameter (*p, "mix", 0.0f);

        processor->prepareToPlay (44100.0, c.announcedSize);
        reference->prepareToPlay (44100.0, largestBlockSize);

        // Declared outside the loop over the sizes, so the sines run on without a break while the
        // block length changes.
        std::size_t phase = 0;

        for (const auto size : blockSizes)
        {
            SCOPED_TRACE (size);
            juce::AudioBuffer<float> buffer (2, size);
            fillTwoSines (buffer, phase);
            // Copied before either processor runs, so both get the same input.
            juce::AudioBuffer<float> expected (buffer);

            processor->processBlock (buffer, midi);
            reference->processBlock (expected, midi);

            for (auto channel = 0; channel < 2; ++channel)
                for (auto i = 0; i < size; ++i)
                    ASSERT_EQ (buffer.getSample (channel, i), expected.getSample (channel, i)) << channel << ", " << i;
        }

        // And that sound is the dry input, not silence.
        juce::AudioBuffer<float> buffer (2, 512);
        // Two silent processors would also agree with each other, so the output is compared with
        // the input as well. By this point 1 + 512 + 4096 + 1 + 4096 + 512 = 9218 samples have
        // played.
        fillTwoSines (buffer, phase);
        const juce::AudioBuffer<float> input (buffer);
        processor->processBlock (buffer, midi);

        for (auto channel = 0; channel < 2; ++channel)
            for (auto i = 0; i < 512; ++i)
                ASSERT_NEAR (buffer.getSample (channel, i), input.getSample (channel, i), 0.02f) << channel << ", " << i;

        // The next case needs a processor that has not yet seen a large block; otherwise what this
        // case had already set up could hide a failure.
        processor = createProcessor();
        ASSERT_NE (processor, nullptr);
    }
}

TEST_F (PluginProcessorTest, TreeValuesReachTheEffectUnnormalised)
{
    // Two places are read in this test: the core object, which shows a value as soon as it is
    // handed over, and its patcher, which takes the value on when a block runs.
    auto& runtime = processor->getCoreObject();

    // A fresh processor hands the tree's defaults over (the effect snaps them to its own steps).
    for (const auto& entry : parameterTable)
        EXPECT_NEAR (runtime.getParameterValue (static_cast<PRT::ParameterIndex> (entry.runtimeIndex)), entry.defaultValue,
                     0.02 * (entry.maximum - entry.minimum))
            << entry.id;

    // The mix is set to 73.5 in its own units. If the normalised value were handed over by
    // mistake, the effect would show something below 1.
    setParameter (*processor, "octave_onoff", 0.0f);
    setParameter (*processor, "mix", 73.5f);
    // These are the runtime indices of "octave_onoff", 11, and "mix", 0. Both already show the new
    // value although no block has run yet.
    EXPECT_EQ (runtime.getParameterValue (11), 0.0);
    EXPECT_NEAR (runtime.getParameterValue (0), 73.5, 1.0e-4);

    // ...and the effect applies them at the next block.
    processor->prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    processor->processBlock (buffer, midi);
    EXPECT_NEAR (runtime.getPatcher().getParameterValue (0), 73.5, 1.0e-4);
    EXPECT_EQ (runtime.getPatcher().getParameterValue (11), 0.0);
}

namespace
{
/** Moves a parameter as the client layer delivers a host's automation: the value
    stored, then the listeners told, on the calling thread. */
void automate (juce::AudioProcessorParameter& parameter, float value)
{
    // The value is normalised, from 0 to 1. It is stored before the listeners are told, so a
    // listener that reads the parameter back finds the new value and not the previous one.
    parameter.setValue (value);
    parameter.sendValueChangedMessageToListeners (value);
}

// Gives each parameter its own random value. The caller passes the generator in, so one seed
// decides the whole run and a failure can be repeated.
void automateEveryParameter (PluginProcessor& processor, juce::Random& random)
{
    for (const auto& entry : parameterTable)
        automate (*processor.parameters.getParameter (entry.id), random.nextFloat());
}
} // namespace

// While a host bypasses the plug-in it goes on calling process, and the client layer
// runs its own bypass processing instead of processBlock, delivering automation all
// the same. However long that lasts, the changes held for the effect stay one per
// parameter, and the first block after it plays the last values.
TEST_F (PluginProcessorTest, ChangesMadeWhileNoBlockRunsHoldNoMemoryAndTheNextBlockPlaysTheLastOnes)
{
    processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    // One ordinary block runs before counting, so that what the processor sets up in its first
    // block is not charged to the bypassed ones.
    processBlocks (buffer, 1);

    juce::Random random (11);
    // With every parameter moved in each round, a list that kept each change would have to grow
    // over 20000 rounds, and the counter would see the allocations.
    constexpr auto numBypassedBlocks = 20000;
    std::size_t numAllocations = 0;

    {
        const ScopedAllocationCounter counter;

        for (auto block = 0; block < numBypassedBlocks; ++block)
        {
            automateEveryParameter (*processor, random);
            processor->processBlockBypassed (buffer, midi);
        }

        // Read while the counter is still in scope and checked later, so that the test framework's
        // own allocations are not counted.
        numAllocations = counter.getNumAllocations();
    }

    // Counted apart from the bypassed blocks: the first block after them has to take over the
    // collected changes, and it must do so without allocating as well.
    std::size_t numAllocationsOfTheNextBlock = 0;

    {
        const ScopedAllocationCounter counter;
        processBlocks (buffer, 1);
        numAllocationsOfTheNextBlock = counter.getNumAllocations();
    }

    // Where allocations cannot be counted, the two numbers say nothing and are not checked. The
    // comparison of the values below still runs.
    if (ScopedAllocationCounter::isAvailable())
    {
        EXPECT_EQ (numAllocations, 0u) << "while bypassed";
        EXPECT_EQ (numAllocationsOfTheNextBlock, 0u);
    }

    EXPECT_EQ (testsupport::parametersTheEffectHoldsOtherwise (*processor), std::vector<std::string>{});
}

// A change notified late (by a thread that stored its value before another thread
// stored a newer one, and tells the processor after it) lasts no longer than the
// next block.
TEST_F (PluginProcessorTest, ALateNotificationOfAnOlderValueLastsNoLongerThanTheNextBlock)
{
    processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);

    setParameter (*processor, "mix", 73.5f);
    setParameter (*processor, "buff_lock", 1.0f);
    // Plays the part of the slow thread: it reports 20 and 0 when the tree already holds 73.5 and
    // 1. The processor may not take these numbers as the last word.
    processor->parameterChanged ("mix", 20.0f);
    processor->parameterChanged ("buff_lock", 0.0f);

    processBlocks (buffer, 1);
    EXPECT_EQ (testsupport::parametersTheEffectHoldsOtherwise (*processor), std::vector<std::string>{});
    // Read from the patcher, where the value the block really used is found.
    EXPECT_NEAR (processor->getCoreObject().getPatcher().getParameterValue (0), 73.5, 1.0e-4);
}

// The effect receives, from one block to the next, what it would receive if it were
// handed every change in the order the host made it: with automation in every block
// its output is the same to the bit.
TEST (PluginProcessorParameterFlowTest, WithAutomationInEveryBlockTheEffectPlaysAsIfHandedEveryChangeInTheHostsOrder)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int numBlocks = 400;

    // The same random seeds for the processor's effect and the one fed directly.
    const testsupport::FixedPatchRandom fixedRandom;
    // Created after fixedRandom, because the effect is built inside the processor and has to find
    // the fixed words already in place.
    auto processor = createProcessor();
    ASSERT_NE (processor, nullptr);
    processor->prepareToPlay (sampleRate, blockSize);

    // Both effects share this global generator. Its words are set again so that the reference
    // starts from the same ones as the processor's effect, whatever has been drawn since.
    PRT::s_globalRandom.setWords (testsupport::FixedPatchRandom::defaultWords);
    PRT::CoreObject reference (PRT::UniquePtr<PRT::PatcherInterface> (new PRT::genpatch()));
    // The queued interface passes on each change in the order given. This is the plain behaviour
    // that the processor's way of handing over changes is measured against.
    auto everyChange = reference.createParameterInterface (PRT::ParameterEventInterface::MultiProducerQueued, nullptr);
    // Holds zeros at the start and is as long as the processor's loop buffer. The reference needs
    // its own memory, or both effects would record over each other.
    std::vector<float> referenceLoop (static_cast<std::size_t> (processor->loopBufferLength));
    // The length is given in bytes: 220500 floats of four bytes each make 882000.
    reference.setExternalData ("src1", reinterpret_cast<std::uint8_t*> (referenceLoop.data()), referenceLoop.size() * sizeof (float),
                               PRT::DataType{PRT::DataType::float32AudioBuffer, 1, sampleRate});
    reference.prepareToProcess (sampleRate, blockSize, true);

    // Reads the value back from the processor's parameter instead of using the random number, so
    // the reference gets the value after any snapping, converted into the parameter's own units.
    const auto handOver = [&] (const char* id)
    {
        const auto& parameter = *processor->parameters.getParameter (id);
        everyChange->setParameterValue (static_cast<PRT::ParameterIndex> (findParameterSpec (id)->runtimeIndex),
                                        static_cast<double> (parameter.convertFrom0to1 (parameter.getValue())), 0.0);
    };

    // The processor passes the tree's defaults to its effect when it is created. The reference has
    // had no such start, so it gets the full set once before the first block.
    for (const auto& entry : parameterTable)
        handOver (entry.id);

    juce::AudioBuffer<float> buffer (2, blockSize), expected (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (17);
    std::vector<const char*> ids;

    for (const auto& entry : parameterTable)
        ids.push_back (entry.id);

    for (auto block = 0; block < numBlocks; ++block)
    {
        SCOPED_TRACE ("block " + std::to_string (block));

        // A few parameters, in an order of the host's, each moved once; now and then
        // a block without automation, and now and then the clear button.
        std::shuffle (ids.begin(), ids.end(), std::mt19937 (static_cast<unsigned> (block)));
        // Blocks 4, 9, 14 and so on move nothing. In the others nextInt gives 0 up to one less
        // than the number of ids, so from one to all of them move. Taking them from the front of
        // the shuffled list keeps any id from being moved twice.
        const auto numMoved = block % 5 == 4 ? 0 : 1 + random.nextInt (static_cast<int> (ids.size()));

        for (auto i = 0; i < numMoved; ++i)
        {
            auto* parameter = processor->parameters.getParameter (ids[static_cast<std::size_t> (i)]);
            const auto isClear = std::string (ids[static_cast<std::size_t> (i)]) == "buff_clear";
            // The clear button is flipped to its other side each time. A random number would often
            // fall on the side it is already on and change nothing.
            const auto value = isClear ? (parameter->getValue() < 0.5f ? 1.0f : 0.0f) : random.nextFloat();
            // Has to come before handOver, which reads the new value from the parameter.
            automate (*parameter, value);
            handOver (ids[static_cast<std::size_t> (i)]);
        }

        testsupport::fillWithNoise (buffer, 2, random, 0.5f);
        // The copy is taken before the processor overwrites the noise, so both effects get the
        // same samples.
        expected.makeCopyOf (buffer);
        processor->processBlock (buffer, midi);

        {
            // Flushes very small numbers to zero for the reference, which is called here without a
            // processor around it. Handling them differently in the two runs could be enough to
            // break a comparison of bits.
            const juce::ScopedNoDenormals noDenormals;
            auto* const* channels = expected.getArrayOfWritePointers();
            reference.process (channels, 2, channels, 2, blockSize);
        }

        // Comparing memory is stricter than comparing floats, as it also tells 0 from -0. One
        // change in a wrong order or one block late can thus show up, even where it would not be
        // heard.
        for (auto channel = 0; channel < 2; ++channel)
            ASSERT_EQ (std::memcmp (buffer.getReadPointer (channel), expected.getReadPointer (channel), sizeof (float) * blockSize), 0)
                << "channel " << channel;
    }
}

TEST_F (PluginProcessorTest, TheEffectRecordsIntoTheProcessorsLoopBufferAndReportsItsVoices)
{
    processor->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random random (7);

    // Rounds down to whole blocks of 512 samples, counted at 44100 Hz: 1.5 seconds are 129.2
    // blocks, so 129 run.
    const auto runSeconds = [&] (double seconds)
    {
        for (auto block = 0; block < static_cast<int> (seconds * 44100.0 / 512.0); ++block)
        {
            testsupport::fillWithNoise (buffer, 2, random, 0.5f);
            processor->processBlock (buffer, midi);
        }
    };

    runSeconds (1.5);

    // The buffer was silent when the processor was created, so a spread between its lowest and
    // highest sample can only come from what the effect recorded.
    const auto range = processor->loopBuffer.findMinMax (0, 0, processor->loopBufferLength);
    EXPECT_GT (range.getLength(), 0.1f) << "the lent loop buffer holds the recording";

    // Collects position and window for each voice and checks their ranges on the way. A position
    // has to stay below the buffer's length, as it names a sample in it, while a window may reach
    // 1 itself.
    const auto displayValues = [this]
    {
        std::vector<float> values;
        for (auto voice = 0; voice < PluginProcessor::numVoices; ++voice)
        {
            const auto index = processor->readIndex[static_cast<std::size_t> (voice)].load();
            const auto window = processor->readWindow[static_cast<std::size_t> (voice)].load();
            EXPECT_GE (index, 0.0f);
            EXPECT_LT (index, static_cast<float> (processor->loopBufferLength));
            EXPECT_GE (window, 0.0f);
            EXPECT_LE (window, 1.0f);
            values.push_back (index);
            values.push_back (window);
        }
        return values;
    };

    const auto before = displayValues();
    EXPECT_NE (before, std::vector<float> (before.size(), 0.0f)) << "voices have started";

    // Released and prepared again: the handler keeps hearing the effect.
    processor->releaseResources();
    processor->prepareToPlay (48000.0, 256);
    // The buffer still has 512 samples, twice the announced 256. The 86 blocks counted at 44100 Hz
    // are 44032 samples, about 0.92 seconds at the new rate.
    runSeconds (1.0);
    EXPECT_NE (displayValues(), before);
}

TEST_F (PluginProcessorTest, ProcessingAllocatesNothingAfterTheFirstBlock)
{
    // Without a working counter the zero expected below would prove nothing, so the test is
    // skipped and does not pass by accident.
    if (!ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is replaced by the sanitizer";

    {
        // The counter sees the allocations it is meant to catch.
        const ScopedAllocationCounter counter;
        // The block, the vector object and the vector's elements each ask for memory. At least two
        // of these requests must be counted before a count of zero further down can be believed.
        juce::HeapBlock<float> samples (64);
        auto list = std::make_unique<std::vector<int>> (8);
        ASSERT_GE (counter.getNumAllocations(), 2u);
    }

    // Both input layouts are run because a mono input has to be spread over two outputs, which is
    // extra work that could allocate.
    for (const auto& input : {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono()})
    {
        ASSERT_TRUE (processor->setBusesLayout (makeLayout (input, juce::AudioChannelSet::stereo())));
        processor->prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        fillSquareAndSilence (buffer);
        // The first block after preparing is left out of the count.
        processor->processBlock (buffer, midi);

        std::size_t numAllocations = 0;
        {
            // The buffer is not refilled, so the effect goes on processing its own output. Any 65
            // blocks in a row include at least two that are measured, since every thirtieth is.
            const ScopedAllocationCounter counter;

            // Enough blocks to include measured ones.
            for (auto block = 0; block < 65; ++block)
                processor->processBlock (buffer, midi);

            numAllocations = counter.getNumAllocations();
        }

        EXPECT_EQ (numAllocations, 0u) << input.getDescription();
    }
}

//==============================================================================
TEST_F (PluginProcessorTest, StateRoundTripsIntoAFreshProcessor)
{
    // The values are a mix of kinds: two amounts, a switch, and one close to 1, where a loss of
    // digits in the saved text or number would show.
    setParameter (*processor, "mix", 73.5f);
    setParameter (*processor, "octave_onoff", 0.0f);
    setParameter (*processor, "modRate", 2.5f);
    setParameter (*processor, "shape", 0.999f);
    setEditorSize (*processor, 800, 350);

    const auto block = saveState (*processor);
    ASSERT_GE (block.getSize(), 8u);
    // The last eight bytes are the width and then the height, so they are found by counting from
    // the end whatever the length of the tree.
    EXPECT_EQ (readInt32 (block, block.getSize() - 8), 800);
    EXPECT_EQ (readInt32 (block, block.getSize() - 4), 350);

    auto restored = createProcessor();
    // Puts one step into the undo history, and the assertion proves it is there. Only then does
    // the empty history at the end show that restoring clears it.
    restored->undoManager.beginNewTransaction();
    restored->parameters.state.setProperty ("touched", true, &restored->undoManager);
    ASSERT_TRUE (restored->undoManager.canUndo());

    restoreState (*restored, block);

    EXPECT_EQ (parameterValues (*restored), parameterValues (*processor));
    EXPECT_FLOAT_EQ (restored->parameters.getRawParameterValue ("mix")->load(), 73.5f);
    EXPECT_EQ (static_cast<int> (editorChild (*restored).getProperty ("width")), 800);
    EXPECT_EQ (static_cast<int> (editorChild (*restored).getProperty ("height")), 350);
    EXPECT_FALSE (restored->undoManager.canUndo());
}

TEST_F (PluginProcessorTest, FirstSaveWithoutAnEditorWritesTheDefaultSize)
{
    // The starting point matters: no editor has been opened, so the state has no size to save and
    // 640 by 280 is written in its place.
    ASSERT_FALSE (editorChild (*processor).isValid());

    const auto block = saveState (*processor);
    EXPECT_EQ (readInt32 (block, block.getSize() - 8), 640);
    EXPECT_EQ (readInt32 (block, block.getSize() - 4), 280);

    // The eight size bytes are cut off, so only the tree is parsed.
    const auto written = juce::ValueTree::readFromData (block.getData(), block.getSize() - 8);
    EXPECT_TRUE (written.hasType ("Parameters"));
    // The live state has the child after the save but the written tree does not, so the child is
    // added only once the tree has been taken. It is added without properties: the default size
    // goes into the bytes and not into the state.
    EXPECT_FALSE (written.getChildWithName ("editor").isValid());

    const auto editor = editorChild (*processor);
    ASSERT_TRUE (editor.isValid());
    EXPECT_EQ (editor.getNumProperties(), 0);

    // Later saves hold the child.
    const auto second = saveState (*processor);
    const auto rewritten = juce::ValueTree::readFromData (second.getData(), second.getSize() - 8);
    EXPECT_TRUE (rewritten.getChildWithName ("editor").isValid());
}

TEST_F (PluginProcessorTest, SavingAppendsToWhatTheBlockHolds)
{
    // The first save differs from later ones, which contain the extra child. It is thrown away so
    // that the two saves compared below come from the same state and have the same length.
    saveState (*processor); // from now on the state holds the "editor" child
    const auto alone = saveState (*processor);

    juce::MemoryBlock block ("0123456789", 10);
    // Called directly on a block that already has content. The ten bytes must stay in front and
    // the state must follow them unchanged.
    processor->getStateInformation (block);

    ASSERT_EQ (block.getSize(), 10 + alone.getSize());
    EXPECT_EQ (std::memcmp (block.getData(), "0123456789", 10), 0);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (block.getData()) + 10, alone.getData(), alone.getSize()), 0);
}

TEST_F (PluginProcessorTest, TreeWithoutTheSizeRestoresParametersAndAZeroSize)
{
    setParameter (*processor, "fbc", 12.0f);
    const auto tree = treeBytes (processor->parameters.copyState());

    auto restored = createProcessor();
    restoreState (*restored, tree);

    EXPECT_FLOAT_EQ (restored->parameters.getRawParameterValue ("fbc")->load(), 12.0f);
    // The state ends with the tree, so there is no size to read. Restoring writes 0 for both
    // values and still takes the parameters over.
    EXPECT_EQ (static_cast<int> (editorChild (*restored).getProperty ("width")), 0);
    EXPECT_EQ (static_cast<int> (editorChild (*restored).getProperty ("height")), 0);

    // Only a width: the height reads as 0.
    auto withWidth = tree;
    // The first four bytes are 800 with the lowest byte first. The fifth is a single byte of a
    // height that needs four, so the height is treated as absent and reads as 0.
    withWidth.append ("\x20\x03\x00\x00\x5e", 5);
    restoreState (*restored, withWidth);
    EXPECT_EQ (static_cast<int> (editorChild (*restored).getProperty ("width")), 800);
    EXPECT_EQ (static_cast<int> (editorChild (*restored).getProperty ("height")), 0);
}

TEST_F (PluginProcessorTest, BadStateChangesNothing)
{
    // Values are set first, so a restore that fell back to the defaults would be noticed as well
    // as one that took over bad data.
    setParameter (*processor, "mix", 12.25f);
    setParameter (*processor, "buff_lock", 1.0f);
    setEditorSize (*processor, 700, 306);

    const auto valid = saveState (*processor);
    // The broken states are derived from a valid one. The size limit is passed along so that the
    // cases can be built around it.
    const auto cases = testsupport::makeMalformedStates (valid, static_cast<std::size_t> (PluginProcessor::maximumStateBytes));

    // Taken once, after the save. All cases run on the same processor and are compared with this
    // one snapshot, so a change that crept in with one case cannot become the reference for the
    // next.
    const auto before = snapshot (*processor);
    ASSERT_EQ (static_cast<int> (before.width), 700);

    for (const auto& c : cases)
    {
        restoreState (*processor, c.bytes);
        ASSERT_TRUE (snapshot (*processor) == before) << c.name;
    }

    // A null pointer with a positive size, and good data with a negative size. Both calls have to
    // be turned away before any byte is read.
    processor->setStateInformation (nullptr, 100);
    processor->setStateInformation (valid.getData(), -1);
    EXPECT_TRUE (snapshot (*processor) == before);
}

TEST_F (PluginProcessorTest, NonFiniteValueLeavesOnlyThatParameterUnchanged)
{
    setParameter (*processor, "mix", 30.0f);
    setParameter (*processor, "damp", 60.0f);
    // A deep copy, so editing it below does not move the live parameters.
    auto state = processor->parameters.copyState().createCopy();

    for (auto child : state)
    {
        if (child.getProperty ("id") == "mix")
            child.setProperty ("value", std::numeric_limits<double>::quiet_NaN(), nullptr);
        else if (child.getProperty ("id") == "damp")
            child.setProperty ("value", 70.0, nullptr);
    }

    // Moved again after the copy was made. A result of 45 can then only mean that the parameter
    // was left alone, as the tree was saved with 30 before NaN took its place.
    setParameter (*processor, "mix", 45.0f);
    restoreState (*processor, treeBytes (state));

    EXPECT_FLOAT_EQ (processor->parameters.getRawParameterValue ("mix")->load(), 45.0f);
    EXPECT_FLOAT_EQ (processor->parameters.getRawParameterValue ("damp")->load(), 70.0f);
}

// A restored tree may hold more than this version writes (a later version's
// properties and children) and may lack a parameter (an earlier version's): the extra
// content comes back in every later save, and a missing parameter takes its default.
// Each restore replaces what the previous one brought.
TEST_F (PluginProcessorTest, ARestoredTreeKeepsItsOtherContentAndResetsTheParametersItLacks)
{
    setParameter (*processor, "mix", 30.0f);
    auto tree = processor->parameters.copyState().createCopy();
    tree.setProperty ("version", "9.1", nullptr);
    // Stands for a state from before this parameter existed.
    tree.removeChild (tree.getChildWithProperty ("id", "fbc"), nullptr);
    tree.getChildWithProperty ("id", "mix").setProperty ("value", 55.0, nullptr);

    // The same child type the parameter tree uses for its own parameters, but with an id that no
    // parameter has. It has to be kept and not mistaken for a live one.
    juce::ValueTree retired ("PARAM");
    retired.setProperty ("id", "retired", nullptr).setProperty ("value", 5.0, nullptr);
    tree.appendChild (retired, nullptr);

    // Has a child of its own, so the test also shows that nested content survives and not just the
    // top level.
    juce::ValueTree preset ("preset");
    preset.setProperty ("name", "Warm", nullptr);
    preset.appendChild (juce::ValueTree ("tag").setProperty ("text", "pad", nullptr), nullptr);
    tree.appendChild (preset, nullptr);

    auto restored = createProcessor();
    // Set away from the default, so the reset of the missing parameter can be seen.
    setParameter (*restored, "fbc", 80.0f);
    restoreState (*restored, treeBytes (tree));

    const auto* fbc = restored->parameters.getParameter ("fbc");
    EXPECT_EQ (restored->parameters.getRawParameterValue ("fbc")->load(), fbc->convertFrom0to1 (fbc->getDefaultValue()));
    EXPECT_EQ (restored->parameters.getRawParameterValue ("mix")->load(), 55.0f);

    // Saves and parses again on each call, so it shows what a host would store at that moment and
    // not the live tree.
    const auto savedTree = [&restored]
    {
        const auto block = saveState (*restored);
        return juce::ValueTree::readFromData (block.getData(), block.getSize() - 8);
    };

    const auto saved = savedTree();
    EXPECT_EQ (saved.getProperty ("version").toString(), "9.1");
    EXPECT_TRUE (saved.getChildWithName ("preset").isEquivalentTo (preset));
    EXPECT_TRUE (saved.getChildWithProperty ("id", "retired").isEquivalentTo (retired));
    // The parameter missing from the restored tree is back in the next save, with its default.
    EXPECT_EQ (static_cast<float> (saved.getChildWithProperty ("id", "fbc").getProperty ("value")), restored->parameters.getRawParameterValue ("fbc")->load());
    EXPECT_EQ (static_cast<double> (saved.getChildWithProperty ("id", "mix").getProperty ("value")), 55.0);

    // Each parameter's child holds just its id and value. More than two properties would mean that
    // a restore had left something extra on it.
    for (const auto& entry : parameterTable)
        EXPECT_EQ (saved.getChildWithProperty ("id", juce::String (entry.id)).getNumProperties(), 2) << entry.id;

    // A restore of this version's own save leaves none of it behind.
    restoreState (*restored, saveState (*processor));
    // This save came from the first processor, which never saw the added content. If restoring
    // merged trees instead of replacing them, the older content would still be here.
    const auto replaced = savedTree();
    EXPECT_FALSE (replaced.hasProperty ("version"));
    EXPECT_FALSE (replaced.getChildWithName ("preset").isValid());
    EXPECT_FALSE (replaced.getChildWithProperty ("id", "retired").isValid());
    // One child for each parameter and one for the editor.
    EXPECT_EQ (replaced.getNumChildren(), static_cast<int> (numParameters) + 1);
}

TEST_F (PluginProcessorTest, AValueThatIsNotFiniteLeavesEveryParameterAtItsLastFiniteValue)
{
    const float nonFiniteValues[]{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity()};
    auto& runtime = processor->getCoreObject();

    for (const auto& entry : parameterTable)
    {
        auto* parameter = processor->parameters.getParameter (entry.id);
        ASSERT_NE (parameter, nullptr) << entry.id;

        // A finite value away from the default and from both ends of the range.
        parameter->setValueNotifyingHost (entry.kind == ParameterKind::toggle ? 1.0f - parameter->getDefaultValue() : 0.37f);
        // Read back after setting, because the parameter may have snapped the number. These
        // readings are taken once, before the six attempts below (three values, two ways each), so
        // even a small drift from one attempt to the next would be found.
        const auto lastValue = parameter->getValue();
        const auto lastText = parameter->getCurrentValueAsText();
        const auto lastUnnormalised = parameter->convertFrom0to1 (lastValue);
        const auto runtimeIndex = static_cast<PRT::ParameterIndex> (entry.runtimeIndex);
        const auto lastRuntimeValue = runtime.getParameterValue (runtimeIndex); // snapped to the effect's own steps

        for (const auto value : nonFiniteValues)
        {
            // The two calls take different routes: setValue reaches only the parameter, while the
            // other also tells the listeners, and so could carry a bad number on to the tree and
            // the effect.
            for (const auto notifiesHost : {false, true})
            {
                SCOPED_TRACE (std::string (entry.id) + " given " + std::to_string (value) + (notifiesHost ? " notifying the host" : ""));

                if (notifiesHost)
                    parameter->setValueNotifyingHost (value);
                else
                    parameter->setValue (value);

                EXPECT_EQ (parameter->getValue(), lastValue);
                EXPECT_EQ (parameter->getCurrentValueAsText(), lastText);

                // A host that kept the value it sent asks for its text: it sees the parameter's.
                if (entry.kind == ParameterKind::continuous)
                {
                    EXPECT_EQ (parameter->getText (value, 0), lastText);
                }

                // The same value is kept in three more places besides the parameter: the raw
                // value, the effect and the saved state. Each has to show the last finite value.
                EXPECT_EQ (processor->parameters.getRawParameterValue (entry.id)->load(), lastUnnormalised);
                EXPECT_EQ (runtime.getParameterValue (runtimeIndex), lastRuntimeValue);

                const auto block = saveState (*processor);
                const auto saved = juce::ValueTree::readFromData (block.getData(), block.getSize() - 8);
                EXPECT_EQ (static_cast<float> (saved.getChildWithProperty ("id", entry.id).getProperty ("value")), lastUnnormalised);
            }
        }
    }
}

TEST_F (PluginProcessorTest, RestoringBringsEveryParameterBackToItsSavedValueWhateverItHeldBefore)
{
    // A host may give any parameter a normalised value between its steps; a switch
    // keeps such a value as it is. Restoring must bring back what was saved, exactly
    // 0 or 1 for the switches, in any order of values.
    juce::Random random (4711);

    // Draws anywhere from 0 up to 1, so switches also get values such as 0.37 that lie between
    // their two positions.
    const auto setAllBetweenSteps = [&]
    {
        for (const auto& entry : parameterTable)
            processor->parameters.getParameter (entry.id)->setValueNotifyingHost (random.nextFloat());
    };

    for (auto round = 0; round < 50; ++round)
    {
        setAllBetweenSteps();
        // The raw values are noted and not the normalised ones, because for a switch the raw value
        // is already a clean 0 or 1 while the normalised one can lie between them.
        std::vector<float> saved;

        for (const auto& entry : parameterTable)
            saved.push_back (processor->parameters.getRawParameterValue (entry.id)->load());

        const auto block = saveState (*processor);
        // Scrambled again after saving, so each round restores over different values. A restore
        // that skipped a parameter because it seemed not to have changed would be caught in one of
        // the fifty rounds.
        setAllBetweenSteps();
        restoreState (*processor, block);

        for (std::size_t i = 0; i < numParameters; ++i)
        {
            const auto& entry = parameterTable[i];
            const auto* parameter = processor->parameters.getParameter (entry.id);
            SCOPED_TRACE (std::string (entry.id) + " in round " + std::to_string (round));

            if (entry.kind == ParameterKind::toggle)
            {
                ASSERT_TRUE (saved[i] == 0.0f || saved[i] == 1.0f) << saved[i];
                // Stricter than the raw value alone. A switch left at 0.37 could read as the right
                // raw value and still not be at 0 or 1.
                EXPECT_EQ (parameter->getValue(), saved[i]);
            }
            else
            {
                // A continuous parameter may come back up to one step away in its normalised form.
                // Its raw value is compared exactly below.
                EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), saved[i], entry.step);
            }

            EXPECT_EQ (processor->parameters.getRawParameterValue (entry.id)->load(), saved[i]);
        }
    }
}

//==============================================================================
namespace
{
/** Moves every parameter but the excluded one to a random value, as a host's
    automation does between blocks, then flushes the values into the parameter tree
    as the tree's own timer does. */
void automateAndFlush (PluginProcessor& processor, juce::Random& random, const juce::String& excludedId = {})
{
    // The notifying call stands for the host's automation, and copyState at the end is called for
    // its side effect of writing pending values into the tree. Its result is not needed.
    for (const auto& entry : parameterTable)
        if (excludedId != entry.id)
            processor.parameters.getParameter (entry.id)->setValueNotifyingHost (random.nextFloat());

    (void) processor.parameters.copyState();
}

// Leaves out the same parameter as automateAndFlush, so that lists taken before and after an undo
// cover the same parameters in the same order.
std::vector<float> normalisedValues (const PluginProcessor& processor, const juce::String& excludedId)
{
    std::vector<float> values;

    for (const auto& entry : parameterTable)
        if (excludedId != entry.id)
            values.push_back (processor.parameters.getParameter (entry.id)->getValue());

    return values;
}
} // namespace

TEST_F (PluginProcessorTest, HostAutomationLeavesNothingInTheUndoHistoryHoweverLongItPlays)
{
    processor->prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::Random random (17);

    // Each round changes all parameters and flushes them to the tree, where a tree connected to
    // the undo manager would record them. 5000 rounds would make even a slow build-up visible.
    for (auto flush = 0; flush < 5000; ++flush)
    {
        automateAndFlush (*processor, random);
        processBlocks (buffer, 1);
    }

    EXPECT_FALSE (processor->undoManager.canUndo());
    // canUndo alone could miss actions that are stored but not offered, so the current transaction
    // and the space taken up are checked too.
    EXPECT_EQ (processor->undoManager.getNumActionsInCurrentTransaction(), 0);
    EXPECT_EQ (processor->undoManager.getNumberOfUnitsTakenUpByStoredCommands(), 0);
}

TEST_F (PluginProcessorTest, AnEditorGestureIsOneUndoableStepThatLeavesTheHostsAutomationAlone)
{
    auto& mix = *processor->parameters.getParameter ("mix");
    juce::Random random (23);
    automateAndFlush (*processor, random);
    // Read after the flush, so it is the value the tree holds when the drag starts and the one an
    // undo has to return to.
    const auto mixBefore = mix.getValue();

    // A drag on the editor's mix dial, as its attachment makes it, while the host
    // keeps automating everything else and the tree flushes several times.
    juce::ParameterAttachment attachment (mix, nullptr, &processor->undoManager);
    attachment.beginGesture();

    // A flush falls between any two moves of the drag. If flushing opened a transaction or added
    // actions, the gesture would break into several undo steps.
    for (const auto value : {10.0f, 20.0f, 30.0f, 42.0f})
    {
        attachment.setValueAsPartOfGesture (value);
        automateAndFlush (*processor, random, "mix");
    }

    attachment.endGesture();
    automateAndFlush (*processor, random, "mix");
    const auto mixAfter = mix.getValue();
    ASSERT_FLOAT_EQ (mix.convertFrom0to1 (mixAfter), 42.0f);

    // One description belongs to one transaction, so the four moves have been joined into one
    // step.
    EXPECT_EQ (processor->undoManager.getUndoDescriptions().size(), 1);

    // Noted just before the undo. The other parameters must keep these later automated values and
    // not return to those they had when the drag began.
    const auto automated = normalisedValues (*processor, "mix");
    ASSERT_TRUE (processor->undoManager.undo());
    // Goes back to the value from before the drag and not to 30, the move before the last.
    EXPECT_EQ (mix.getValue(), mixBefore);
    EXPECT_EQ (normalisedValues (*processor, "mix"), automated);
    // The undo has to reach the effect as well, not only the parameter.
    EXPECT_NEAR (processor->getCoreObject().getParameterValue (0), mix.convertFrom0to1 (mixBefore), 0.01);
    EXPECT_FALSE (processor->undoManager.canUndo());

    // Automation between undo and redo is the critical case: any new action put into the undo
    // manager would discard the step waiting to be redone, and redo would then fail.
    automateAndFlush (*processor, random, "mix");
    const auto automatedLater = normalisedValues (*processor, "mix");
    ASSERT_TRUE (processor->undoManager.redo());
    EXPECT_EQ (mix.getValue(), mixAfter);
    EXPECT_EQ (normalisedValues (*processor, "mix"), automatedLater);
    EXPECT_NEAR (processor->getCoreObject().getParameterValue (0), 42.0, 0.01);

    // Undone again after more automation, the step still moves only the mix.
    automateAndFlush (*processor, random, "mix");
    // Checks that the step stores only the mix's two values. Had it taken in the other parameters,
    // undoing it here would pull them back over the newer automation.
    const auto automatedLast = normalisedValues (*processor, "mix");
    ASSERT_TRUE (processor->undoManager.undo());
    EXPECT_EQ (mix.getValue(), mixBefore);
    EXPECT_EQ (normalisedValues (*processor, "mix"), automatedLast);
}
