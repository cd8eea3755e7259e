#pragma once

// Shared set-up of the tests that drive the built bundle through its VST3
// interfaces directly (tools/vst3).

#include "tools/vst3/Vst3Module.h"
#include "tools/vst3/Vst3Plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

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

    std::unique_ptr<vst3::Vst3Plugin> createPlugin (vst3::Vst3Plugin::Connection connection = vst3::Vst3Plugin::Connection::direct)
    {
        std::string error;
        auto plugin = vst3::Vst3Plugin::create (*module, error, connection);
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

        if (plugin->setBuses (2) != Steinberg::kResultTrue || plugin->activateMainBuses() != Steinberg::kResultOk
            || plugin->start (48000.0, maxBlockSize) != Steinberg::kResultOk)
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

} // namespace corva::test
