// The built bundle driven through its VST3 interfaces, with nothing in between.

#include "tests/host/DirectHost.h"

#include <cmath>
#include <vector>

using namespace Steinberg;
using corva::test::DirectHostTest;
namespace vst3 = corva::vst3;

namespace
{
using Vst3DirectHost = DirectHostTest;
} // namespace

TEST_F (Vst3DirectHost, anInstanceStartsProcessesAndItsStateRestoresIntoAnother)
{
    auto plugin = createPlugin();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->setBuses (2), kResultTrue);
    ASSERT_EQ (plugin->start (48000.0, 512), kResultOk);

    std::vector<float> left (512), right (512);

    for (int block = 0; block < 20; ++block)
    {
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = 0.5f * std::sin (0.05f * static_cast<float> (block * 512 + static_cast<int> (i)));

        ASSERT_EQ (plugin->processStereo (left.data(), right.data(), 512), kResultOk);

        for (std::size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE (std::isfinite (left[i]) && std::abs (left[i]) <= 1.0f);
    }

    const auto mix = vst3::Vst3Plugin::parameterIdFor ("mix");
    ASSERT_EQ (plugin->getController().setParamNormalized (mix, 0.25), kResultOk);

    // The controller's value reaches the component with the host's next block.
    auto changes = vst3::ComPtr<vst3::ParameterChanges>::adopt (new vst3::ParameterChanges());
    changes->add (mix, 0, 0.25);
    ASSERT_EQ (plugin->processStereo (left.data(), right.data(), 512, changes.get()), kResultOk);

    EXPECT_NEAR (plugin->getParameter (mix), 0.25, 1.0e-6);
    const auto saved = plugin->getState();
    ASSERT_FALSE (saved.empty());

    auto fresh = createPlugin();
    ASSERT_NE (fresh, nullptr);
    ASSERT_EQ (fresh->loadState (saved), kResultOk);
    EXPECT_NEAR (fresh->getParameter (mix), 0.25, 1.0e-6);
}
