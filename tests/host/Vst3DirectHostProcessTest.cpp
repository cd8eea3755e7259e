// Process calls of shapes that a host should not make, handed to the built bundle
// through its VST3 interfaces: the plug-in refuses them or reads them as the
// interfaces define, and goes on working.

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
