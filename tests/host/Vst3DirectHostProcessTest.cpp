// Process calls and set-ups of shapes that a host should not make, handed to the
// built bundle through its VST3 interfaces: the plug-in refuses them or reads them as
// the interfaces define, and goes on working.

#include "tests/host/DirectHost.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Steinberg;
using corva::test::DirectHostTest;
namespace vst3 = corva::vst3;

namespace
{
constexpr int32 maxBlockSize = 512;

/** One stereo input and one stereo output bus of the given sample type, with the
    input holding a sine and the output a fill value that the plug-in would overwrite.
*/
template <typename Sample>
struct StereoBuses
{
    explicit StereoBuses (Sample outputFill)
    {
        for (std::size_t c = 0; c < 2; ++c)
        {
            inputs[c].resize (maxBlockSize);
            outputs[c].assign (maxBlockSize, outputFill);

            for (std::size_t i = 0; i < inputs[c].size(); ++i)
                inputs[c][i] = static_cast<Sample> (0.5 * std::sin (0.05 * static_cast<double> (i + c)));

            inputPointers[c] = inputs[c].data();
            outputPointers[c] = outputs[c].data();
        }

        input.numChannels = 2;
        output.numChannels = 2;

        if constexpr (sizeof (Sample) == sizeof (double))
        {
            input.channelBuffers64 = inputPointers;
            output.channelBuffers64 = outputPointers;
        }
        else
        {
            input.channelBuffers32 = inputPointers;
            output.channelBuffers32 = outputPointers;
        }
    }

    StereoBuses (const StereoBuses&) = delete;
    StereoBuses& operator= (const StereoBuses&) = delete;

    std::vector<Sample> inputs[2], outputs[2];
    Sample* inputPointers[2]{};
    Sample* outputPointers[2]{};
    Vst::AudioBusBuffers input{}, output{};
};

Vst::ProcessData makeProcessData (int32 sampleSize, int32 numSamples)
{
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = sampleSize;
    data.numSamples = numSamples;
    return data;
}

/** An instance with a stereo input, started for 32-bit samples. */
class Vst3DirectHostProcessTest : public DirectHostTest
{
protected:
    void SetUp() override
    {
        DirectHostTest::SetUp();
        ASSERT_FALSE (HasFatalFailure());

        plugin = createStartedPlugin (maxBlockSize);
        ASSERT_NE (plugin, nullptr);
    }

    void TearDown() override { plugin.reset(); }

    /** A well-formed block still processes, and its output is audio. */
    void expectAnOrdinaryBlockProcesses()
    {
        StereoBuses<float> buses (0.0f);
        auto data = makeProcessData (Vst::kSample32, maxBlockSize);
        data.numInputs = data.numOutputs = 1;
        data.inputs = &buses.input;
        data.outputs = &buses.output;

        ASSERT_EQ (plugin->process (data), kResultOk);

        for (const auto& channel : buses.outputs)
            for (const auto sample : channel)
                ASSERT_TRUE (corva::test::isAudioSample (sample));
    }

    std::unique_ptr<vst3::Vst3Plugin> plugin;
};

//==============================================================================
struct RefusedCallCase
{
    const char* name;
    int32 sampleSize;
    int32 numSamples;
};

template <typename Sample>
bool bytesEqual (const std::vector<Sample>& a, const std::vector<Sample>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (Sample)) == 0;
}

class Vst3DirectHostRefusedProcess : public Vst3DirectHostProcessTest,
                                     public ::testing::WithParamInterface<RefusedCallCase>
{
protected:
    template <typename Sample>
    void expectCallIsRefusedAndTouchesNothing (const RefusedCallCase& call)
    {
        // The output is filled with a value the effect never produces from this input,
        // so that any sample written shows.
        StereoBuses<Sample> buses (static_cast<Sample> (0.125));
        const std::vector<Sample> inputsBefore[] = {buses.inputs[0], buses.inputs[1]};
        const std::vector<Sample> outputsBefore[] = {buses.outputs[0], buses.outputs[1]};

        // Automation in the refused call must not reach the plug-in either.
        const auto mix = vst3::Vst3Plugin::parameterIdFor ("mix");
        const auto mixBefore = plugin->getParameter (mix);
        auto changes = vst3::ComPtr<vst3::ParameterChanges>::adopt (new vst3::ParameterChanges());
        changes->add (mix, 0, mixBefore < 0.5 ? 0.9 : 0.1);

        auto data = makeProcessData (call.sampleSize, call.numSamples);
        data.numInputs = data.numOutputs = 1;
        data.inputs = &buses.input;
        data.outputs = &buses.output;
        data.inputParameterChanges = changes.get();

        EXPECT_NE (plugin->process (data), kResultOk);

        for (std::size_t c = 0; c < 2; ++c)
        {
            EXPECT_TRUE (bytesEqual (buses.outputs[c], outputsBefore[c])) << "output channel " << c << " was written";
            EXPECT_TRUE (bytesEqual (buses.inputs[c], inputsBefore[c])) << "input channel " << c << " was written";
        }

        // What the component holds shows in its saved state, which a new instance
        // restores (the controller's own copy of the value follows it only later).
        auto restored = createPlugin();
        ASSERT_NE (restored, nullptr);
        ASSERT_EQ (restored->loadState (plugin->getState()), kResultOk);
        EXPECT_NEAR (restored->getParameter (mix), mixBefore, 1.0e-6) << "the refused call's parameter change was applied";
    }
};
} // namespace

TEST_P (Vst3DirectHostRefusedProcess, callIsRefusedWithoutTouchingBuffersOrParametersAndTheNextBlockProcesses)
{
    const auto& call = GetParam();

    if (call.sampleSize == Vst::kSample64)
        expectCallIsRefusedAndTouchesNothing<double> (call);
    else
        expectCallIsRefusedAndTouchesNothing<float> (call);

    expectAnOrdinaryBlockProcesses();
}

// The instance is set up for 32-bit samples (it refuses 64-bit ones in
// setupProcessing); each call below disagrees with that set-up or is malformed.
INSTANTIATE_TEST_SUITE_P (, Vst3DirectHostRefusedProcess,
                          ::testing::Values (RefusedCallCase{"sixtyFourBitSamplesAfterA32BitSetUp", Vst::kSample64, maxBlockSize},
                                             RefusedCallCase{"aSampleSizeOfNeitherKind", 7, maxBlockSize},
                                             RefusedCallCase{"aSampleCountOfMinusOne", Vst::kSample32, -1},
                                             RefusedCallCase{"theMostNegativeSampleCount", Vst::kSample32, std::numeric_limits<int32>::min()}),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

//==============================================================================
struct MissingBusArrayCase
{
    const char* name;
    int32 numInputs;
    bool hasInputArray;
    int32 numOutputs;
    bool hasOutputArray;
    int32 numSamples;
};

class Vst3DirectHostMissingBusArrays : public Vst3DirectHostProcessTest,
                                       public ::testing::WithParamInterface<MissingBusArrayCase>
{
};

TEST_P (Vst3DirectHostMissingBusArrays, countWithoutItsArrayIsReadAsNoBusesAndTheNextBlockProcesses)
{
    const auto& call = GetParam();
    StereoBuses<float> buses (0.125f);

    auto data = makeProcessData (Vst::kSample32, call.numSamples);
    data.numInputs = call.numInputs;
    data.numOutputs = call.numOutputs;
    data.inputs = call.hasInputArray ? &buses.input : nullptr;
    data.outputs = call.hasOutputArray ? &buses.output : nullptr;

    EXPECT_EQ (plugin->process (data), kResultOk);

    // An output bus that is there gets audio: the effect's answer to no input.
    if (call.hasOutputArray && call.numOutputs > 0)
    {
        for (const auto& channel : buses.outputs)
            for (const auto sample : channel)
                ASSERT_TRUE (corva::test::isAudioSample (sample));
    }

    expectAnOrdinaryBlockProcesses();
}

INSTANTIATE_TEST_SUITE_P (, Vst3DirectHostMissingBusArrays,
                          ::testing::Values (MissingBusArrayCase{"inputCountWithoutInputs", 1, false, 1, true, maxBlockSize},
                                             MissingBusArrayCase{"outputCountWithoutOutputs", 1, true, 1, false, maxBlockSize},
                                             MissingBusArrayCase{"bothCountsWithoutEitherArray", 1, false, 1, false, maxBlockSize},
                                             MissingBusArrayCase{"bothCountsWithoutEitherArrayInAFlush", 1, false, 1, false, 0},
                                             MissingBusArrayCase{"negativeCountsWithArrays", -1, true, -1, true, maxBlockSize}),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

//==============================================================================
namespace
{
struct ImpossibleRateCase
{
    const char* name;
    double sampleRate;
};

class Vst3DirectHostImpossibleRate : public Vst3DirectHostProcessTest,
                                     public ::testing::WithParamInterface<ImpossibleRateCase>
{
protected:
    /** Plays blocks of a sine through the instance and answers whether every output
        sample is audio and the output is not silent (the dry signal alone is not). */
    static bool playsAudio (vst3::Vst3Plugin& instance, int numBlocks)
    {
        corva::test::Player player (instance, maxBlockSize);
        auto isAudible = false;

        for (int block = 0; block < numBlocks; ++block)
        {
            if (!player.playBlock())
                return false;

            isAudible = isAudible || player.loudestOutput > 0.01f;
        }

        return isAudible;
    }

    /** Hands the instance a set-up for 32-bit samples at the given rate and answers what
        setupProcessing answered. */
    static tresult setUp (vst3::Vst3Plugin& instance, double sampleRate)
    {
        Vst::ProcessSetup setup{};
        setup.processMode = Vst::kRealtime;
        setup.symbolicSampleSize = Vst::kSample32;
        setup.maxSamplesPerBlock = maxBlockSize;
        setup.sampleRate = sampleRate;
        return instance.getProcessor().setupProcessing (setup);
    }

    /** Stops the playing instance, sets it up at the given rate and starts it again, as
        a host does; answers what setupProcessing answered. */
    tresult setUpAgain (double sampleRate)
    {
        plugin->getProcessor().setProcessing (false);
        plugin->getComponent().setActive (false);
        const auto result = setUp (*plugin, sampleRate);
        EXPECT_EQ (plugin->getComponent().setActive (true), kResultOk);
        EXPECT_EQ (plugin->getProcessor().setProcessing (true), kResultOk);
        return result;
    }

    static bool isRefused (tresult result) { return result != kResultOk && result != kResultTrue; }
};
} // namespace

TEST_P (Vst3DirectHostImpossibleRate, setUpIsRefusedAndTheInstancePlaysOnAsItWasAndAfterAValidSetUp)
{
    const auto rate = GetParam().sampleRate;

    // A new instance's first set-up, activated all the same, then a valid one.
    auto fresh = createPlugin();
    ASSERT_NE (fresh, nullptr);
    ASSERT_EQ (fresh->setBuses (2), kResultTrue);
    ASSERT_EQ (fresh->activateMainBuses(), kResultOk);
    const auto firstResult = setUp (*fresh, rate);
    EXPECT_TRUE (isRefused (firstResult)) << "a first set-up answered " << firstResult;
    ASSERT_EQ (fresh->getComponent().setActive (true), kResultOk);
    EXPECT_TRUE (playsAudio (*fresh, 20)) << "after a refused first set-up";
    fresh->getComponent().setActive (false);
    ASSERT_EQ (fresh->start (48000.0, maxBlockSize), kResultOk);
    EXPECT_TRUE (playsAudio (*fresh, 20)) << "after a valid set-up that followed";

    // An instance that has played, set up again.
    ASSERT_TRUE (playsAudio (*plugin, 20));
    const auto result = setUpAgain (rate);
    EXPECT_TRUE (isRefused (result)) << "a later set-up answered " << result;
    EXPECT_TRUE (playsAudio (*plugin, 20)) << "after a refused later set-up";
    ASSERT_EQ (setUpAgain (44100.0), kResultOk);
    EXPECT_TRUE (playsAudio (*plugin, 20)) << "after a valid set-up that followed";
}

INSTANTIATE_TEST_SUITE_P (, Vst3DirectHostImpossibleRate,
                          ::testing::Values (ImpossibleRateCase{"notANumber", std::numeric_limits<double>::quiet_NaN()},
                                             ImpossibleRateCase{"positiveInfinity", std::numeric_limits<double>::infinity()},
                                             ImpossibleRateCase{"negativeInfinity", -std::numeric_limits<double>::infinity()},
                                             ImpossibleRateCase{"zero", 0.0},
                                             ImpossibleRateCase{"negative", -48000.0}),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });
