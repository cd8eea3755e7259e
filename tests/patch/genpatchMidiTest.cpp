#include "patch/genpatch.h"

#include "tests/support/FixedPatchRandom.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

using namespace PRT;
using testsupport::FixedPatchRandom;
using testsupport::RecordingEngine;

namespace
{

/** An initialised patch whose parameters hold their start-up values. */
class GenpatchMidiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        patch.engine = &engine;
        patch.initialize();
        patch.prepareToProcess (44100.0, 64, true);

        for (ParameterIndex i = 0; i < genpatch::numParameters; ++i)
            patch.processParameterBangEvent (i, 0.0);

        engine.notifications.clear();
    }

    void send (std::vector<std::uint8_t> bytes, MillisecondTime time = 0.0)
    {
        patch.processMidiEvent (time, 0, bytes.data(), bytes.size());
    }

    std::array<double, genpatch::numParameters> values()
    {
        std::array<double, genpatch::numParameters> result{};
        for (ParameterIndex i = 0; i < genpatch::numParameters; ++i)
            result[i] = patch.getParameterValue (i);
        return result;
    }

    FixedPatchRandom fixedRandom;
    RecordingEngine engine;
    genpatch patch;
};

/** The parameters steered by control change 0, in the order they are set. */
const std::vector<ParameterIndex> steeredParameters{
    PatchParameterIndex::damp,
    PatchParameterIndex::baseDelay,
    PatchParameterIndex::mix,
    PatchParameterIndex::fxMix,
    PatchParameterIndex::gain,
    PatchParameterIndex::modRate,
    PatchParameterIndex::spread,
    PatchParameterIndex::modulation,
    PatchParameterIndex::fbc,
    PatchParameterIndex::octaveOnOff,
    PatchParameterIndex::buffLock,
};

} // namespace

//==============================================================================
TEST_F (GenpatchMidiTest, ControlChangeZeroAtFullScaleSetsElevenTargetsNearTheirMaxima)
{
    const auto before = values();
    send ({0xBF, 0, 127}, 3.0); // channel 16

    const double n = 0.999999999996;
    EXPECT_NEAR (patch.getParameterValue (PatchParameterIndex::mix), 99.9999999996, 1e-10);
    EXPECT_NEAR (patch.getParameterValue (PatchParameterIndex::damp), 100.0 * n, 1e-10);
    EXPECT_NEAR (patch.getParameterValue (PatchParameterIndex::fxMix), 100.0 * n, 1e-10);
    EXPECT_NEAR (patch.getParameterValue (PatchParameterIndex::fbc), 100.0 * n, 1e-10);
    EXPECT_NEAR (patch.getParameterValue (PatchParameterIndex::gain), 0.999999999996, 1e-12);
    EXPECT_NEAR (patch.getParameterValue (PatchParameterIndex::modRate), 5.0 * n, 1e-10);
    EXPECT_NEAR (patch.getParameterValue (PatchParameterIndex::spread), 0.001 + 0.999 * n, 1e-12);
    EXPECT_EQ (patch.getParameterValue (PatchParameterIndex::baseDelay), 1000.0) << "top step";
    EXPECT_EQ (patch.getParameterValue (PatchParameterIndex::modulation), 100.0) << "top step";
    EXPECT_EQ (patch.getParameterValue (PatchParameterIndex::octaveOnOff), 1.0);
    EXPECT_EQ (patch.getParameterValue (PatchParameterIndex::buffLock), 1.0);

    // The set paths ran: the record state follows "buff_lock".
    EXPECT_EQ (patch.recordGainTarget, 0.0);
    EXPECT_EQ (patch.overdubGainTarget, 1.0);

    // Untouched: the three parameters without a controller.
    for (auto index : {PatchParameterIndex::shape, PatchParameterIndex::duration, PatchParameterIndex::buffClear})
        EXPECT_EQ (patch.getParameterValue (index), before[index]);

    ASSERT_EQ (engine.notifications.size(), 11u);
    for (std::size_t i = 0; i < steeredParameters.size(); ++i)
        EXPECT_EQ (engine.notifications[i].index, steeredParameters[i]);

    EXPECT_EQ (patch.getPatcherTime(), 3.0);

    for (const auto& input : patch.controlChangeInputs)
    {
        EXPECT_EQ (input.lastValue, 127.0);
        EXPECT_NEAR (input.normalisedValue, n, 1e-15);
    }
}

TEST_F (GenpatchMidiTest, ControlChangeZeroAtZeroSetsTheMinimaNotZero)
{
    send ({0xB0, 0, 0});

    EXPECT_EQ (patch.getParameterValue (PatchParameterIndex::spread), 0.001);
    EXPECT_EQ (patch.getParameterValue (PatchParameterIndex::baseDelay), 1.0);
    EXPECT_EQ (patch.getParameterValue (PatchParameterIndex::mix), 0.0);
    EXPECT_EQ (patch.getParameterValue (PatchParameterIndex::buffLock), 0.0);
    EXPECT_EQ (engine.notifications.size(), 11u);
}

TEST_F (GenpatchMidiTest, EveryChannelIsHeard)
{
    for (std::uint8_t channel = 0; channel < 16; ++channel)
    {
        engine.notifications.clear();
        send ({static_cast<std::uint8_t> (0xB0 | channel), 0, channel});
        EXPECT_EQ (engine.notifications.size(), 11u) << int (channel);
        EXPECT_DOUBLE_EQ (patch.getParameterValue (PatchParameterIndex::gain), channel * ControlChangeInput::defaultFactor);
    }
}

TEST_F (GenpatchMidiTest, OtherMessagesAndOtherControllersChangeNothing)
{
    const auto before = values();

    const std::vector<std::vector<std::uint8_t>> ignored{
        {0xB0, 7, 100}, // another controller
        {0x90, 0, 100}, // note-on
        {0x80, 0, 0},   // note-off
        {0xE0, 0, 127}, // pitch bend
        {0xC0, 0},      // program change
        {0xF8},         // clock tick
        {0xB0, 0},      // a control change cut short
        {0xB0},         // only its status
        {},             // nothing at all
    };

    for (const auto& message : ignored)
    {
        // On the heap with exactly its own length, so that a read past its end is caught.
        auto bytes = std::make_unique<std::uint8_t[]> (message.size());
        std::copy (message.begin(), message.end(), bytes.get());
        patch.processMidiEvent (1.0, 0, bytes.get(), message.size());
    }

    patch.processMidiEvent (2.0, 0, nullptr, 3);

    EXPECT_EQ (values(), before);
    EXPECT_TRUE (engine.notifications.empty());
    EXPECT_EQ (patch.getPatcherTime(), 2.0) << "the time is stamped all the same";
}

TEST_F (GenpatchMidiTest, ALongerMessageIsReadByItsFirstThreeBytes)
{
    send ({0xB3, 0, 64, 0xB0, 7, 1});
    EXPECT_NEAR (patch.getParameterValue (PatchParameterIndex::gain), 64 * ControlChangeInput::defaultFactor, 1e-15);
    EXPECT_EQ (engine.notifications.size(), 11u);
}
