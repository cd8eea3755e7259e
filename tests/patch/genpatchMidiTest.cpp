#include "patch/genpatch.h"

#include "tests/support/GenpatchRunner.h"
#include "tests/support/LinkedGenpatchTest.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace PRT;
using testsupport::GenpatchRunner;

namespace
{

/** An initialised, prepared and started patch: its parameters hold their start-up values. */
class GenpatchMidiTest : public testsupport::LinkedGenpatchTest
{
protected:
    void SetUp() override
    {
        linked.prepare();
        linked.startUp();
        linked.clearRecords();
    }

    void send (std::vector<std::uint8_t> bytes, MillisecondTime time = 0.0)
    {
        patch.processMidiEvent (time, 0, bytes.data(), bytes.size());
    }

    double valueOf (const std::string& id)
    {
        for (ParameterIndex i = 0; i < patch.getNumParameters(); ++i)
            if (id == patch.getParameterId (i))
                return patch.getParameterValue (i);

        ADD_FAILURE() << "no parameter " << id;
        return std::numeric_limits<double>::quiet_NaN();
    }

    /** The ids of the parameters the engine was told about, in order. */
    std::vector<std::string> notifiedIds() const
    {
        std::vector<std::string> ids;
        for (const auto& notification : engine.notifications)
            ids.emplace_back (patch.getParameterId (notification.index));
        return ids;
    }
};

/** A controller value of 127 scaled by 0.007874015748, a constant slightly below 1/127. */
constexpr double fullScale = 0.999999999996;

struct SteeredParameter
{
    const char* id;
    double atZero;      // after control change 0 with value 0
    double atFullScale; // ... with value 127
};

/** What control change 0 steers, in the order in which the patch's eleven
    controller inputs take the message: the controller's share of the range,
    on the nearest step for the stepped parameters.
*/
const SteeredParameter steeredParameters[] = {
    {"damp", 0.0, 100.0 * fullScale},
    {"baseDelay", 1.0, 1000.0}, // 999 steps: the top one
    {"mix", 0.0, 100.0 * fullScale},
    {"fx_mix", 0.0, 100.0 * fullScale},
    {"gain", 0.0, fullScale},
    {"modRate", 0.0, 5.0 * fullScale},
    {"spread", 0.001, 0.001 + 0.999 * fullScale},
    {"modulation", 0.0, 100.0}, // 100 steps: the top one
    {"fbc", 0.0, 100.0 * fullScale},
    {"octave_onoff", 0.0, 1.0},
    {"buff_lock", 0.0, 1.0},
};

/** The parameters no controller input steers. */
const char* const unsteeredParameters[] = {"shape", "duration", "buff_clear"};

std::vector<std::string> steeredIds()
{
    std::vector<std::string> ids;
    for (const auto& steered : steeredParameters)
        ids.emplace_back (steered.id);
    return ids;
}

} // namespace

//==============================================================================
TEST_F (GenpatchMidiTest, ControlChangeZeroSetsItsElevenParametersFromTheControllerValueInTheirOrder)
{
    struct Case
    {
        std::uint8_t status, value;
    };

    // Full scale on channel 16, then zero on channel 1: the minima of "spread"
    // and "baseDelay" are not 0.
    for (const auto c : {Case{0xBF, 127}, Case{0xB0, 0}})
    {
        SCOPED_TRACE (testing::Message() << "value " << int (c.value));
        engine.notifications.clear();

        std::vector<double> unsteeredBefore;
        for (const char* id : unsteeredParameters)
            unsteeredBefore.push_back (valueOf (id));

        send ({c.status, 0, c.value}, 3.0);

        for (const auto& steered : steeredParameters)
            EXPECT_NEAR (valueOf (steered.id), c.value == 0 ? steered.atZero : steered.atFullScale, 1e-10) << steered.id;

        for (std::size_t i = 0; i < std::size (unsteeredParameters); ++i)
            EXPECT_EQ (valueOf (unsteeredParameters[i]), unsteeredBefore[i]) << unsteeredParameters[i];

        EXPECT_EQ (notifiedIds(), steeredIds());
        EXPECT_EQ (patch.getPatcherTime(), 3.0);
    }
}

TEST_F (GenpatchMidiTest, EveryChannelIsHeard)
{
    for (std::uint8_t channel = 0; channel < 16; ++channel)
    {
        engine.notifications.clear();
        send ({static_cast<std::uint8_t> (0xB0 | channel), 0, channel});
        EXPECT_EQ (notifiedIds(), steeredIds()) << int (channel);
        EXPECT_NEAR (valueOf ("gain"), channel * fullScale / 127.0, 1e-15);
    }
}

TEST_F (GenpatchMidiTest, OtherMessagesAndOtherControllersChangeNothing)
{
    const auto before = testsupport::parameterValues (patch);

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

    EXPECT_EQ (testsupport::parameterValues (patch), before);
    EXPECT_TRUE (engine.notifications.empty());
    EXPECT_EQ (patch.getPatcherTime(), 2.0) << "the time is stamped all the same";
}

TEST_F (GenpatchMidiTest, ALongerMessageIsReadByItsFirstThreeBytes)
{
    send ({0xB3, 0, 64, 0xB0, 7, 1});
    EXPECT_NEAR (valueOf ("gain"), 64.0 * fullScale / 127.0, 1e-15);
    EXPECT_EQ (notifiedIds(), steeredIds());
}

//==============================================================================
TEST (GenpatchMidiLockTest, AControlChangeRunsTheWholeSetPathOfTheLoopLock)
{
    // Full scale switches "buff_lock" on: the recorder's gains then glide to
    // keep the old content and record nothing, so the loop stops changing.
    // Zero switches it off and recording resumes.
    GenpatchRunner runner;
    const auto seconds = [&runner] (double s)
    { return static_cast<std::size_t> (s * runner.sampleRate); };
    const auto sendControlChangeZero = [&runner] (std::uint8_t value)
    {
        const std::uint8_t bytes[] = {0xB0, 0, value};
        runner.patch->processMidiEvent (runner.core->getCurrentTime(), 0, bytes, 3);
    };

    runner.run (testsupport::makeNoise (seconds (1.0), 0.5, 1));
    sendControlChangeZero (127);
    runner.run (testsupport::makeNoise (seconds (2.0), 0.5, 2));

    const auto locked = runner.loopBuffer();
    runner.run (testsupport::makeNoise (seconds (1.0), 0.5, 3));
    EXPECT_TRUE (runner.loopBuffer() == locked);

    sendControlChangeZero (0);
    runner.run (testsupport::makeNoise (seconds (1.0), 0.5, 4));
    EXPECT_FALSE (runner.loopBuffer() == locked);
}
