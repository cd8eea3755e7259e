// The built corvaLumTidex.vst3 seen from a host: loaded from disk through JUCE's VST3
// hosting, described, configured, driven with audio and asked to save and restore state.

#include "tests/host/BundleUnderTest.h"
#include "tests/support/MalformedStates.h"
#include "tests/support/ScopedAllocationCounter.h"
#include "tests/support/ScopedWatchdog.h"
#include "tests/support/TestSignals.h"
#include "tools/host/HostedPlugin.h"

#include <gtest/gtest.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace juce
{
// JUCE's own message dispatch, which its dispatch loops use; declared here because
// the public loop that runs for a while is compiled out without modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

using corva::host::HostedPlugin;
using testsupport::fillWithNoise;

namespace
{

//==============================================================================
struct ExpectedParameter
{
    const char* id;
    const char* name;
    bool isSwitch;
    float minimum, maximum, defaultValue; // in the parameter's own units
    const char* minimumText;
    const char* maximumText;
    const char* defaultText;
    float probe;           // a value inside the range
    const char* probeText; // what a user types for it
};

// In the order in which the plug-in lists them.
const ExpectedParameter expectedParameters[] = {
    {"buff_lock", "bufferLock", true, 0.0f, 1.0f, 0.0f, "Off", "On", "Off", 1.0f, "on"},
    {"buff_clear", "buffClear", true, 0.0f, 1.0f, 0.0f, "Off", "On", "Off", 1.0f, "On"},
    {"octave_onoff", "octave_onoff", true, 0.0f, 1.0f, 1.0f, "Off", "On", "On", 0.0f, "off"},
    {"mix", "mix", false, 0.0f, 100.0f, 50.0f, "0.00 %", "100 %", "50.0 %", 12.5f, "12.5 %"},
    {"fbc", "recirculation", false, 0.0f, 100.0f, 0.0f, "0.00 %", "100 %", "0.00 %", 73.5f, "73.5"},
    {"baseDelay", "baseDelay", false, 1.0f, 1000.0f, 999.0f, "1.0 ms", "1000 ms", "999 ms", 250.0f, "250 ms"},
    {"duration", "mLoopSize", false, 500.0f, 5000.0f, 5000.0f, "500 ms", "5000 ms", "5000 ms", 1234.5f, "1234.5 ms"},
    {"damp", "damping", false, 0.0f, 100.0f, 20.0f, "0.00 %", "100 %", "20.0 %", 5.25f, "5.25 %"},
    {"modulation", "modAmount", false, 0.0f, 100.0f, 20.0f, "0.00 %", "100 %", "20.0 %", 99.0f, "99"},
    {"fx_mix", "mLoopMix", false, 0.0f, 100.0f, 40.0f, "0.00 %", "100 %", "40.0 %", 60.0f, "60 %"},
    {"modRate", "modRate", false, 0.0f, 5.0f, 0.1f, "0.0 hz", "5.0 hz", "0.1 hz", 2.5f, "2.5 hz"},
    {"gain", "delayFdbck", false, 0.0f, 1.0f, 0.54f, "0.00", "1.00", "0.54", 0.25f, "0.25"},
    {"spread", "delaySpread", false, 0.001f, 1.0f, 0.01f, "0.001", "1.000", "0.010", 0.5f, "0.5"},
    {"shape", "mLoopShape", false, 0.001f, 0.999f, 0.01f, "0.001", "0.999", "0.010", 0.5f, "0.500"},
};

constexpr int numPluginParameters = 14;

float normalised (const ExpectedParameter& p, float value)
{
    return (value - p.minimum) / (p.maximum - p.minimum);
}

/** Runs check on every expected parameter and the plug-in's parameter of its id. */
template <typename Check>
void forEachExpectedParameter (HostedPlugin& plugin, Check&& check)
{
    for (const auto& p : expectedParameters)
    {
        SCOPED_TRACE (p.id);
        auto* parameter = plugin.findParameter (p.id);
        ASSERT_NE (parameter, nullptr);
        check (p, *parameter);
    }
}

//==============================================================================
// Blocks of these sizes are given one after another, so that every size follows
// another: the smallest, odd ones, common ones and the largest a host announces.
constexpr int maxTestBlockSize = 4096;
const int blockSizes[] = {1, 4096, 2, 512, 3, 17, 441, 1000, 64, 4095, 128, 1, 1, 256, 2048, 480, 7, 4096};

/** Largest magnitude of the buffer's samples, or infinity when one is not finite. */
float worstMagnitude (const juce::AudioBuffer<float>& buffer)
{
    float worst = 0.0f;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto sample = buffer.getSample (channel, i);

            if (!std::isfinite (sample))
                return std::numeric_limits<float>::infinity();

            worst = std::max (worst, std::abs (sample));
        }

    return worst;
}

/** Processes the given number of seconds of noise in blocks of varying sizes and
    returns the worst output magnitude seen.
*/
float processNoise (HostedPlugin& plugin, double sampleRate, double seconds, juce::Random& random)
{
    juce::AudioBuffer<float> buffer (2, maxTestBlockSize);
    const auto total = static_cast<int> (seconds * sampleRate);
    float worst = 0.0f;
    size_t next = 0;

    for (int done = 0; done < total;)
    {
        const auto length = std::min (blockSizes[next++ % std::size (blockSizes)], total - done);
        buffer.setSize (2, length, false, false, true);
        fillWithNoise (buffer, plugin.getNumInputChannels(), random, 0.9f);
        plugin.process (buffer);
        worst = std::max (worst, worstMagnitude (buffer));
        done += length;
    }

    return worst;
}

double rms (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
{
    double sum = 0.0;

    for (int i = start; i < start + length; ++i)
        sum += static_cast<double> (buffer.getSample (channel, i)) * buffer.getSample (channel, i);

    return std::sqrt (sum / length);
}

std::unique_ptr<HostedPlugin> loadBundle (double sampleRate = 48000.0, int maxBlockSize = 512)
{
    juce::String error;
    auto plugin = HostedPlugin::load (corva::test::getBundleUnderTest(), sampleRate, maxBlockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

// Settings that push the effect hardest, and the quietest ones.
void setAllParameters (HostedPlugin& plugin, bool toMaximum)
{
    for (const auto& p : expectedParameters)
        if (std::strcmp (p.id, "buff_clear") != 0)
            plugin.findParameter (p.id)->setValueNotifyingHost (toMaximum ? 1.0f : 0.0f);
}

//==============================================================================
/** The processor's part of the component state, or the whole state when it has no
    client tail that fits (see testsupport::clientTailMarker).
*/
juce::MemoryBlock withoutClientTail (const juce::MemoryBlock& componentState)
{
    using testsupport::clientTailMarker, testsupport::clientTailMarkerSize;
    const auto size = componentState.getSize();
    const auto* bytes = static_cast<const char*> (componentState.getData());

    if (size < clientTailMarkerSize + 16 || std::memcmp (bytes + size - clientTailMarkerSize, clientTailMarker, clientTailMarkerSize) != 0)
        return componentState;

    juce::uint64 privateSize = 0;
    std::memcpy (&privateSize, bytes + size - clientTailMarkerSize - 8, 8);

    if (privateSize > size - clientTailMarkerSize - 16)
        return componentState;

    return {bytes, static_cast<size_t> (size - clientTailMarkerSize - 16 - privateSize)};
}

/** Every parameter's normalised value (to nine digits) and value text, one line each. */
std::vector<std::string> snapshot (HostedPlugin& plugin)
{
    std::vector<std::string> lines;

    for (auto* parameter : plugin.getInstance().getParameters())
    {
        char value[32];
        std::snprintf (value, sizeof (value), "%.9g", static_cast<double> (parameter->getValue()));
        lines.push_back (parameter->getName (100).toStdString() + " = " + value + " (" + parameter->getCurrentValueAsText().toStdString() + ")");
    }

    return lines;
}

/** Sets every parameter to its probe value but the clear button, which stays off. */
void setSomeNonDefaultValues (HostedPlugin& plugin)
{
    for (const auto& p : expectedParameters)
        plugin.setParameterFromText (p.id, p.probeText);

    plugin.findParameter ("buff_clear")->setValueNotifyingHost (0.0f);
}

/** Sets some values that are not the defaults and saves once: the first save of an
    instance may complete its state with defaults.
*/
void setSomeNonDefaultValuesAndSaveOnce (HostedPlugin& plugin)
{
    setSomeNonDefaultValues (plugin);
    plugin.getState();
}

/** Restores a component state and answers the component state that the restore
    leaves. A restore writes the editor's size into the state, so restoring what this
    answers again gives back the same bytes.
*/
juce::MemoryBlock restoreAndSaveAgain (HostedPlugin& plugin, const juce::MemoryBlock& componentState)
{
    plugin.setComponentState (componentState.getData(), componentState.getSize());
    return plugin.getComponentState();
}

//==============================================================================
class Vst3Bundle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = loadBundle();
        ASSERT_NE (plugin, nullptr);
    }

    std::unique_ptr<HostedPlugin> plugin;
};

} // namespace

//==============================================================================
TEST (Vst3BundleFactory, offersOneEffectClassNamedAfterThePlugInWithVendorVersionAndFxCategory)
{
    const auto descriptions = HostedPlugin::describe (corva::test::getBundleUnderTest());
    ASSERT_EQ (descriptions.size(), 1);

    const auto& description = *descriptions.getFirst();
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.name, "corvaLumTidex");
    EXPECT_EQ (description.manufacturerName, "Quillon Audio");
    EXPECT_EQ (description.version, "1.0");
    EXPECT_TRUE (description.category.contains ("Fx")) << description.category;
    EXPECT_FALSE (description.isInstrument);
}

TEST_F (Vst3Bundle, reportsNoMidiAndNoTail)
{
    auto& instance = plugin->getInstance();
    EXPECT_EQ (instance.getName(), "corvaLumTidex");
    EXPECT_FALSE (instance.acceptsMidi());
    EXPECT_FALSE (instance.producesMidi());
    EXPECT_EQ (instance.getTailLengthSeconds(), 0.0);
}

TEST_F (Vst3Bundle, listsTheFourteenParametersInOrderFollowedByTheClientLayersBypass)
{
    const auto& parameters = plugin->getInstance().getParameters();
    ASSERT_EQ (parameters.size(), numPluginParameters + 1);

    for (int i = 0; i < numPluginParameters; ++i)
    {
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), HostedPlugin::vst3IdFor (expectedParameters[i].id))
            << "parameter " << i << " should be " << expectedParameters[i].id;
    }

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, parameters[numPluginParameters]);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_EQ (bypass->getDefaultValue(), 0.0f);
    EXPECT_EQ (bypass->getNumSteps(), 2);
}

TEST_F (Vst3Bundle, eachParameterHasItsNameRangeDefaultAndValueTexts)
{
    forEachExpectedParameter (*plugin, [] (const ExpectedParameter& p, juce::AudioProcessorParameter& parameter)
                              {
        EXPECT_EQ (parameter.getName (100), p.name);
        EXPECT_TRUE (parameter.isAutomatable());
        EXPECT_NEAR (parameter.getDefaultValue(), normalised (p, p.defaultValue), 1.0e-6);
        EXPECT_NEAR (parameter.getValue(), normalised (p, p.defaultValue), 1.0e-6);

        // The two ends of the normalised range show the range's ends in its own units.
        EXPECT_EQ (parameter.getText (0.0f, 1024), p.minimumText);
        EXPECT_EQ (parameter.getText (1.0f, 1024), p.maximumText);
        EXPECT_EQ (parameter.getText (parameter.getDefaultValue(), 1024), p.defaultText);

        if (p.isSwitch)
        {
            EXPECT_EQ (parameter.getNumSteps(), 2);
        } });
}

TEST_F (Vst3Bundle, textTypedInUnitsBecomesTheMatchingValueOnALinearRange)
{
    forEachExpectedParameter (*plugin, [] (const ExpectedParameter& p, juce::AudioProcessorParameter& parameter)
                              {
        EXPECT_NEAR (parameter.getValueForText (p.probeText), normalised (p, p.probe), 1.0e-5);
        EXPECT_NEAR (parameter.getValueForText (p.minimumText), 0.0f, 1.0e-5);
        EXPECT_NEAR (parameter.getValueForText (p.maximumText), 1.0f, 1.0e-5); });
}

TEST_F (Vst3Bundle, aParameterSetByTheHostShowsItsNewValueAsText)
{
    ASSERT_TRUE (plugin->setParameterFromText ("mix", "73.5"));
    ASSERT_TRUE (plugin->setParameterFromText ("baseDelay", "42"));
    ASSERT_TRUE (plugin->setParameterFromText ("octave_onoff", "off"));

    EXPECT_EQ (plugin->findParameter ("mix")->getCurrentValueAsText(), "73.5 %");
    EXPECT_EQ (plugin->findParameter ("baseDelay")->getCurrentValueAsText(), "42.0 ms");
    EXPECT_EQ (plugin->findParameter ("octave_onoff")->getCurrentValueAsText(), "Off");
    EXPECT_FALSE (plugin->setParameterFromText ("noSuchParameter", "1"));
}

//==============================================================================
TEST_F (Vst3Bundle, acceptsMonoOrStereoInWithStereoOutAndNothingElse)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        Set input, output;
        bool accepted;
    };

    // A host cannot ask for a disabled bus through this client layer (it reports
    // every bus activation as done), so only channel counts are tried here.
    const Case cases[] = {
        {Set::mono(), Set::stereo(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::stereo(), Set::mono(), false},
        {Set::mono(), Set::mono(), false},
        {Set::createLCR(), Set::stereo(), false},
        {Set::quadraphonic(), Set::stereo(), false},
        {Set::stereo(), Set::createLCR(), false},
        {Set::stereo(), Set::create5point1(), false},
        {Set::mono(), Set::quadraphonic(), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.input.getDescription() + " in, " + c.output.getDescription() + " out").toStdString());

        // Start each case from stereo to stereo, so that a refused layout is seen to
        // leave the previous one in place.
        ASSERT_TRUE (plugin->setMainBusLayout (Set::stereo(), Set::stereo()));
        EXPECT_EQ (plugin->setMainBusLayout (c.input, c.output), c.accepted);

        const auto& expectedInput = c.accepted ? c.input : Set::stereo();
        const auto& expectedOutput = c.accepted ? c.output : Set::stereo();
        EXPECT_EQ (plugin->getInstance().getChannelLayoutOfBus (true, 0), expectedInput);
        EXPECT_EQ (plugin->getInstance().getChannelLayoutOfBus (false, 0), expectedOutput);
    }
}

//==============================================================================
TEST_F (Vst3Bundle, outputStaysFiniteAndWithinFullScaleAtEveryRateBlockSizeAndSetting)
{
    using Set = juce::AudioChannelSet;
    juce::Random random (7);

    struct Setting
    {
        const char* name;
        int extreme; // -1 all parameters at minimum, 0 defaults, 1 all at maximum
    };

    const Setting settings[] = {{"defaults", 0}, {"all at maximum", 1}, {"all at minimum", -1}};

    for (const auto& input : {Set::mono(), Set::stereo()})
    {
        ASSERT_TRUE (plugin->setMainBusLayout (input, Set::stereo()));

        for (const auto& setting : settings)
        {
            if (setting.extreme != 0)
                setAllParameters (*plugin, setting.extreme > 0);

            // The same instance is prepared again for every rate, as a host does when
            // its audio device changes.
            for (const auto sampleRate : {44100.0, 48000.0, 96000.0, 192000.0})
            {
                SCOPED_TRACE (input.getDescription().toStdString() + " in, " + setting.name + ", " + std::to_string (sampleRate) + " Hz");
                plugin->prepare (sampleRate, maxTestBlockSize);
                EXPECT_LE (processNoise (*plugin, sampleRate, 1.0, random), 1.0f);
            }
        }
    }
}

TEST_F (Vst3Bundle, monoInputReachesBothOutputs)
{
    ASSERT_TRUE (plugin->setMainBusLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()));

    // Short delays, so that the wet signal builds up within the measured time.
    ASSERT_TRUE (plugin->setParameterFromText ("baseDelay", "50"));

    struct Case
    {
        const char* mix;
        double minimumLevel; // of each output channel, relative to the input's level
    };

    // Fully dry, the input passes at full level; the wet path only has to be there.
    const Case cases[] = {{"0", 0.5}, {"50", 0.2}, {"100", 0.02}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("mix ") + c.mix);
        ASSERT_TRUE (plugin->setParameterFromText ("mix", c.mix));
        plugin->prepare (48000.0, 512);

        // Two seconds of noise; the second one is measured, once the effect's delays
        // and any parameter ramps have had time to settle.
        constexpr int blockSize = 512;
        constexpr int numBlocks = 2 * 48000 / blockSize;
        juce::Random random (3);
        juce::AudioBuffer<float> recorded (2, numBlocks * blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        double inputRms = 0.0;

        for (int start = 0; start < recorded.getNumSamples(); start += blockSize)
        {
            block.clear();
            fillWithNoise (block, 1, random, 0.5f);

            // Whatever the host leaves in the second channel must not matter.
            block.getWritePointer (1)[0] = 0.99f;

            inputRms = rms (block, 0, 0, blockSize);
            plugin->process (block);

            for (int channel = 0; channel < 2; ++channel)
                recorded.copyFrom (channel, start, block, channel, 0, blockSize);
        }

        const auto half = recorded.getNumSamples() / 2;
        EXPECT_GT (rms (recorded, 0, half, half), c.minimumLevel * inputRms);
        EXPECT_GT (rms (recorded, 1, half, half), c.minimumLevel * inputRms);
        EXPECT_LE (worstMagnitude (recorded), 1.0f);
    }
}

//==============================================================================
TEST_F (Vst3Bundle, savedComponentStateBeginsWithTheParameterTree)
{
    const auto processorState = withoutClientTail (plugin->getComponentState());
    juce::MemoryInputStream stream (processorState, false);
    const auto tree = juce::ValueTree::readFromStream (stream);

    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getType().toString(), "Parameters");

    for (const auto& p : expectedParameters)
        EXPECT_TRUE (tree.getChildWithProperty ("id", p.id).isValid()) << p.id;
}

TEST_F (Vst3Bundle, stateRestoredIntoAFreshInstanceGivesTheSameParametersAndTheSameState)
{
    setSomeNonDefaultValues (*plugin);
    plugin->getBypassParameter()->setValueNotifyingHost (1.0f);
    const auto saved = plugin->getState();
    const auto before = snapshot (*plugin);

    auto restored = loadBundle();
    ASSERT_NE (restored, nullptr);
    restored->setState (saved);
    EXPECT_EQ (snapshot (*restored), before);

    // Saving and restoring again changes nothing more: the state has settled.
    const auto savedAgain = restored->getState();
    auto third = loadBundle();
    ASSERT_NE (third, nullptr);
    third->setState (savedAgain);
    EXPECT_EQ (snapshot (*third), before);
    EXPECT_EQ (third->getState(), savedAgain);
}

TEST_F (Vst3Bundle, aStateRestoredOverValuesBetweenStepsGivesBackTheSavedValuesAndSwitchesExactlyOnOrOff)
{
    juce::Random random (4711);
    const auto setAllBetweenSteps = [&]
    {
        for (const auto& p : expectedParameters)
            plugin->findParameter (p.id)->setValueNotifyingHost (random.nextFloat());
    };

    for (auto round = 0; round < 10; ++round)
    {
        setAllBetweenSteps();
        const auto saved = plugin->getState();

        // What the saved state holds, as a fresh instance restores it.
        auto fresh = loadBundle();
        ASSERT_NE (fresh, nullptr);
        fresh->setState (saved);

        setAllBetweenSteps();
        plugin->setState (saved);
        EXPECT_EQ (snapshot (*plugin), snapshot (*fresh)) << "round " << round;

        for (const auto& p : expectedParameters)
        {
            if (!p.isSwitch)
                continue;

            const auto value = plugin->findParameter (p.id)->getValue();
            EXPECT_TRUE (value == 0.0f || value == 1.0f) << p.id << " = " << value << " in round " << round;
        }
    }
}

namespace
{
/** Runs the host's message loop for a while, as a host's UI thread does between its
    calls into a plug-in: whatever the plug-in or the hosting layer left queued for it
    runs now.
*/
void runMessageLoopFor (std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;

    while (std::chrono::steady_clock::now() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** While it lives, the C library overwrites every block of memory it frees (where
    the library offers that), as memory checkers do.
*/
struct ScopedFreedMemoryFill
{
#if defined(__GLIBC__)
    ScopedFreedMemoryFill()
    {
        mallopt (M_PERTURB, 0x5a);
    }
    ~ScopedFreedMemoryFill() { mallopt (M_PERTURB, 0); }
#endif
};

/** The plug-in's audio component, as the hosting layer holds it. */
Steinberg::Vst::IComponent* findComponent (HostedPlugin& plugin)
{
    struct Finder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    };

    Finder finder;
    plugin.getInstance().getExtensions (finder);
    return finder.component;
}

/** Counts the host's notices that an instance's parameter values may all have
    changed, and on which thread they came.
*/
struct ValueRestartListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (!details.programChanged)
            return;

        ++numNotices;
        allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    }

    std::atomic<int> numNotices{0};
    std::atomic<bool> allOnMessageThread{true};
};
} // namespace

TEST (Vst3BundleRestart, aStateRestoreTellsTheHostOnItsOwnThreadBeforeTheRestoreReturns)
{
    auto source = loadBundle();
    ASSERT_NE (source, nullptr);
    setSomeNonDefaultValues (*source);
    const auto saved = source->getState();

    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    runMessageLoopFor (std::chrono::milliseconds (50));

    ValueRestartListener listener;
    plugin->getInstance().addListener (&listener);
    plugin->setState (saved);

    // Told inside the restore, on the thread that restored: a host built on this
    // hosting layer reads the values back there, before it goes on.
    EXPECT_EQ (listener.numNotices.load(), 1);
    EXPECT_TRUE (listener.allOnMessageThread.load());
    EXPECT_EQ (snapshot (*plugin), snapshot (*source));

    // And nothing more arrives later from any other thread.
    runMessageLoopFor (std::chrono::milliseconds (200));
    EXPECT_EQ (listener.numNotices.load(), 1);
    EXPECT_TRUE (listener.allOnMessageThread.load());
    plugin->getInstance().removeListener (&listener);
}

TEST (Vst3BundleRestart, anInstanceDestroyedRightAfterAStateRestoreLeavesTheHostNothingThatReachesIt)
{
    auto source = loadBundle();
    ASSERT_NE (source, nullptr);
    setSomeNonDefaultValues (*source);
    const auto saved = source->getState();
    source.reset();

    // As a validator does between its tests: restore, destroy at once, then go on
    // servicing the message loop. The hosting layer's context of an instance lives
    // as long as anything holds it: here the plug-in's component, held a little
    // longer than the instance (as a host's own objects may hold it), keeps it. A
    // restart that reaches that context from another thread is parked in the host's
    // message loop and runs there after the instance has gone. Freed memory is
    // overwritten, so that a use of the freed instance fails at once rather than
    // reading what happened to stay there.
    const ScopedFreedMemoryFill fill;

    for (auto round = 0; round < 8; ++round)
    {
        auto plugin = loadBundle();
        ASSERT_NE (plugin, nullptr);

        auto* component = findComponent (*plugin);
        ASSERT_NE (component, nullptr);
        component->addRef();

        plugin->setState (saved);

        // The host's thread is busy for a moment after the restore, as with a host's
        // own work: a plug-in that tells the host later, from a thread of its own,
        // has done so by now, and the host's loop has not yet run.
        juce::Thread::sleep (20);
        plugin.reset();
        runMessageLoopFor (std::chrono::milliseconds (20));
        component->release();
    }
}

TEST_F (Vst3Bundle, brokenOrForeignStateChangesNothingAndCrashesNothing)
{
    setSomeNonDefaultValuesAndSaveOnce (*plugin);

    // Restored once, the state holds the editor size as every restore leaves it,
    // so that a tree that is read but whose values are all refused leaves the
    // same bytes as well.
    const auto processorPart = withoutClientTail (plugin->getComponentState());
    const auto good = restoreAndSaveAgain (*plugin, processorPart);
    const auto before = snapshot (*plugin);

    for (const auto& c : testsupport::makeMalformedStates (processorPart))
    {
        SCOPED_TRACE (c.name);
        plugin->setComponentState (c.bytes.getData(), c.bytes.getSize());
        EXPECT_EQ (snapshot (*plugin), before);
        EXPECT_EQ (plugin->getComponentState(), good);
    }

    // And it still plays.
    juce::Random noise (5);
    plugin->prepare (48000.0, maxTestBlockSize);
    EXPECT_LE (processNoise (*plugin, 48000.0, 0.2, noise), 1.0f);
}

TEST_F (Vst3Bundle, aDamagedSizeInTheClientLayersTailCrashesNothingAndTheParametersStillRestore)
{
    setSomeNonDefaultValuesAndSaveOnce (*plugin);

    // Restored once, the state holds the editor size as every restore leaves it, so
    // that restoring the same processor part again leaves the same bytes.
    const auto sound = restoreAndSaveAgain (*plugin, plugin->getComponentState());
    const auto saved = snapshot (*plugin);

    // Another state, restored before each damaged one, so that the damaged one is
    // seen to bring back the saved values.
    setAllParameters (*plugin, true);
    const auto other = plugin->getComponentState();
    ASSERT_NE (snapshot (*plugin), saved);

    juce::Random noise (31);

    for (const auto& c : testsupport::makeDamagedTailStates (sound))
    {
        SCOPED_TRACE (c.name);
        plugin->setComponentState (other.getData(), other.getSize());
        ASSERT_NE (snapshot (*plugin), saved);

        plugin->setComponentState (c.bytes.getData(), c.bytes.getSize());
        EXPECT_EQ (snapshot (*plugin), saved);

        // It still plays.
        plugin->prepare (48000.0, maxTestBlockSize);
        const auto worst = processNoise (*plugin, 48000.0, 0.1, noise);
        EXPECT_GT (worst, 0.0f);
        EXPECT_LE (worst, 1.0f);

        // And its next save is a valid state: the tail fits, and a fresh instance
        // restores the same values from it. A tail whose size cannot fit is refused
        // as a whole, so the processor's part, which comes first, restores byte for
        // byte; a wrong size that fits cuts that part short (by one byte here, inside
        // the editor's height).
        const auto next = plugin->getComponentState();

        if (!c.isSizeInsideTheBlock)
        {
            EXPECT_EQ (next, sound);
        }

        EXPECT_LT (withoutClientTail (next).getSize(), next.getSize());
        auto fresh = loadBundle();
        ASSERT_NE (fresh, nullptr);
        fresh->setComponentState (next.getData(), next.getSize());
        EXPECT_EQ (snapshot (*fresh), saved);
    }
}

TEST_F (Vst3Bundle, damagedPrivateDataInTheClientLayersTailIsRefusedAtOnceAndTheProcessorsPartStillRestores)
{
    setSomeNonDefaultValuesAndSaveOnce (*plugin);

    // Restored once, the processor's part holds the editor size as every restore
    // leaves it, so that restoring it again gives back the same bytes.
    const auto processorPart = withoutClientTail (restoreAndSaveAgain (*plugin, withoutClientTail (plugin->getComponentState())));

    // Another state, restored before each case with the bypass switch at a known
    // value, so that the case is seen to bring back the saved values.
    setAllParameters (*plugin, true);
    const auto otherPart = withoutClientTail (plugin->getComponentState());
    ASSERT_NE (otherPart, processorPart);

    struct Case
    {
        std::string name;
        juce::MemoryBlock privateData;
        std::optional<bool> bypassAfter; // none: the switch keeps its value
    };

    std::vector<Case> cases{{"bypass on, as the client layer writes it", testsupport::makeClientPrivateData (true), true},
                            {"bypass off, as the client layer writes it", testsupport::makeClientPrivateData (false), false}};

    for (auto& damaged : testsupport::makeDamagedPrivateData())
        cases.push_back ({damaged.name, std::move (damaged.bytes), std::nullopt});

    const auto isBypassed = [this]
    { return plugin->getBypassParameter()->getValue() >= 0.5f; };

    for (const auto& c : cases)
    {
        for (const auto bypassBefore : {false, true})
        {
            SCOPED_TRACE (c.name + (bypassBefore ? ", bypassed before" : ", not bypassed before"));
            const auto other = testsupport::withClientTail (otherPart, testsupport::makeClientPrivateData (bypassBefore));
            plugin->setComponentState (other.getData(), other.getSize());
            ASSERT_EQ (isBypassed(), bypassBefore);
            ASSERT_EQ (withoutClientTail (plugin->getComponentState()), otherPart);

            const auto state = testsupport::withClientTail (processorPart, c.privateData);
            std::size_t largestAllocation = 0;

            {
                // A broken reader loops for minutes or recurses until the stack runs
                // out; the limit is far above what any build needs.
                const testsupport::ScopedWatchdog watchdog (std::chrono::seconds (30), "restoring " + c.name);
                const ScopedAllocationCounter allocations;
                plugin->setComponentState (state.getData(), state.getSize());
                largestAllocation = allocations.getLargestAllocation();
            }

            EXPECT_EQ (withoutClientTail (plugin->getComponentState()), processorPart);
            EXPECT_EQ (isBypassed(), c.bypassAfter.value_or (bypassBefore));

            // The hosting layer and the client layer copy the block on the way, once as
            // base-64 text; a reader that trusts the counts asks for gigabytes.
            if (ScopedAllocationCounter::isAvailable())
            {
                EXPECT_LE (largestAllocation, 4 * state.getSize() + 65536) << "a restore of " << state.getSize() << " bytes";
            }
        }
    }
}

//==============================================================================
TEST_F (Vst3Bundle, blocksLongerThanTheHostAnnouncedPlayAsAfterAPrepareForThem)
{
    // A host announces 0 when it does not know its block size yet; another announces
    // 64 and sends more. Either way the client layer gets blocks longer than it was
    // set up for; under the address sanitizer any write past its buffers stops the
    // test.
    struct Case
    {
        const char* what;
        int announcedSize;
    };

    const Case cases[] = {{"unknown block size", 0}, {"announced 64", 64}};
    const int hostBlockSizes[] = {1, 512, 4096, 64, 4096};
    constexpr int largestBlockSize = 4096;
    constexpr double sampleRate = 48000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto reference = loadBundle();
        ASSERT_NE (reference, nullptr);

        for (auto* p : {plugin.get(), reference.get()})
            ASSERT_TRUE (p->setParameterFromText ("mix", "0"));

        plugin->prepare (sampleRate, c.announcedSize);
        reference->prepare (sampleRate, largestBlockSize);

        std::size_t phase = 0;

        for (const auto size : hostBlockSizes)
        {
            SCOPED_TRACE (size);
            juce::AudioBuffer<float> buffer (2, size);
            testsupport::fillWithSine (buffer, 0, 440.0, sampleRate, 0.5, phase);
            testsupport::fillWithSine (buffer, 1, 105.0, sampleRate, 0.25, phase);
            phase += static_cast<std::size_t> (size);

            const juce::AudioBuffer<float> input (buffer);
            auto expected = buffer;
            plugin->process (buffer);
            reference->process (expected);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < size; ++i)
                    ASSERT_EQ (buffer.getSample (channel, i), expected.getSample (channel, i)) << channel << ", " << i;

            // Dry: the input through the output stage, not silence.
            if (phase > static_cast<std::size_t> (largestBlockSize))
            {
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < size; ++i)
                        ASSERT_NEAR (buffer.getSample (channel, i), input.getSample (channel, i), 0.02f) << channel << ", " << i;
            }
        }

        plugin = loadBundle();
        ASSERT_NE (plugin, nullptr);
    }
}

//==============================================================================
// What the VST3 client layer of this JUCE version allocates by itself for every
// processed block: it copies its input channel mapping into a new array, once per
// block. The plug-in's own processBlock is checked to allocate nothing in its unit
// tests; here the whole path through the client layer is held to exactly that figure
// (seeing it also shows that allocations inside the loaded module are counted).
constexpr size_t clientLayerAllocationsPerBlock = 1;

TEST_F (Vst3Bundle, processingAllocatesOnlyTheClientLayersFixedFigurePerBlockOnceRunning)
{
    if (!ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations cannot be counted in this build";

    struct Case
    {
        const char* name;
        juce::AudioChannelSet input;
        bool varySize;
        bool automate;
    };

    using Set = juce::AudioChannelSet;
    const Case cases[] = {
        {"stereo, fixed size", Set::stereo(), false, false},
        {"mono, fixed size", Set::mono(), false, false},
        {"stereo, varying sizes", Set::stereo(), true, false},
        {"stereo, automated", Set::stereo(), false, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (plugin->setMainBusLayout (c.input, Set::stereo()));
        plugin->prepare (48000.0, maxTestBlockSize);

        juce::AudioBuffer<float> buffer (2, maxTestBlockSize);
        juce::Random random (13);
        auto* mix = plugin->findParameter ("mix");

        auto runBlock = [&] (int index)
        {
            const auto length = c.varySize ? blockSizes[static_cast<size_t> (index) % std::size (blockSizes)] : 512;
            buffer.setSize (2, length, false, false, true);
            fillWithNoise (buffer, 2, random, 0.5f);

            if (c.automate)
                mix->setValueNotifyingHost (static_cast<float> (index % 100) / 100.0f);

            const ScopedAllocationCounter count;
            plugin->process (buffer);
            return count.getNumAllocations();
        };

        // The first blocks may set things up (buffers sized on first use).
        for (int i = 0; i < 40; ++i)
            runBlock (i);

        std::vector<size_t> counts;

        for (int i = 0; i < 200; ++i)
            counts.push_back (runBlock (i));

        for (size_t i = 0; i < counts.size(); ++i)
            ASSERT_EQ (counts[i], clientLayerAllocationsPerBlock) << "block " << i;
    }
}
