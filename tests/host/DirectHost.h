#pragma once

// Shared set-up of the tests that drive the built bundle through its VST3
// interfaces directly (tools/vst3).

#include "tools/vst3/Vst3Module.h"
#include "tools/vst3/Vst3Plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace corva::test
{

/** The .vst3 bundle under test: the one the build produced, unless the environment
    variable CORVA_TEST_VST3_BUNDLE names another.
*/
inline std::string getDirectBundlePath()
{
    const auto* fromEnvironment = std::getenv ("CORVA_TEST_VST3_BUNDLE");
    return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : CORVA_TEST_VST3_BUNDLE;
}

/** Opens the bundle's module once for a test; instances come from it. */
class DirectHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        module = vst3::Vst3Module::open (getDirectBundlePath(), error);
        ASSERT_NE (module, nullptr) << error;
    }

    std::unique_ptr<vst3::Vst3Plugin> createPlugin (vst3::Vst3Plugin::Connection connection = vst3::Vst3Plugin::Connection::direct,
                                                    const std::string& hostName = vst3::HostApplication::defaultName)
    {
        std::string error;
        auto plugin = vst3::Vst3Plugin::create (*module, error, connection, hostName);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    /** An instance with a stereo input and its main buses active, started for
        playing at 48 kHz; null (with a failure added) when a step failed.
    */
    std::unique_ptr<vst3::Vst3Plugin> createStartedPlugin (Steinberg::int32 maxBlockSize)
    {
        auto plugin = createPlugin();

        if (plugin == nullptr)
            return nullptr;

        if (plugin->setBuses (2) != Steinberg::kResultTrue || plugin->activateMainBuses() != Steinberg::kResultOk || plugin->start (48000.0, maxBlockSize) != Steinberg::kResultOk)
        {
            ADD_FAILURE() << "the instance did not start";
            return nullptr;
        }

        return plugin;
    }

    std::unique_ptr<vst3::Vst3Module> module;
};

/** Whether an output sample is audio the effect can produce: finite and within the
    bound of its recirculating paths.
*/
inline bool isAudioSample (float sample)
{
    return std::isfinite (sample) && std::abs (sample) <= 4.0f;
}

/** Feeds one started instance (with a stereo input) blocks of a sine, or of
    silence, and checks what comes back. */
struct Player
{
    Player (vst3::Vst3Plugin& pluginToPlay, Steinberg::int32 blockSizeToUse)
        : plugin (pluginToPlay)
        , blockSize (blockSizeToUse)
        , left (static_cast<std::size_t> (blockSizeToUse))
        , right (static_cast<std::size_t> (blockSizeToUse))
    {
    }

    /** One block; false when the call failed or the output is not audio. Afterwards
        loudestOutput is the block's loudest output sample. */
    bool playBlock (bool isSilent = false)
    {
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = isSilent ? 0.0f : 0.5f * std::sin (0.03f * static_cast<float> (numSamplesPlayed++ % 100000));

        if (plugin.processStereo (left.data(), right.data(), blockSize) != Steinberg::kResultOk)
            return false;

        loudestOutput = 0.0f;

        for (std::size_t i = 0; i < left.size(); ++i)
        {
            if (!isAudioSample (left[i]) || !isAudioSample (right[i]))
                return false;

            loudestOutput = std::max ({loudestOutput, std::abs (left[i]), std::abs (right[i])});
        }

        return true;
    }

    vst3::Vst3Plugin& plugin;
    const Steinberg::int32 blockSize;
    std::vector<float> left, right;
    long numSamplesPlayed = 0;
    float loudestOutput = 0.0f;
};

} // namespace corva::test
