// The built bundle driven through its VST3 interfaces, with nothing in between.

#include "patch/PatchParameters.h"
#include "tests/host/DirectHost.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

//==============================================================================
namespace
{
/** The bytes the process's allocator has handed out and not taken back, where the
    allocator tells (glibc); empty elsewhere. */
std::optional<std::size_t> allocatedBytes()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    return mallinfo2().uordblks;
#else
    return std::nullopt;
#endif
}

struct BypassCase
{
    const char* name;
    double lastMix; // normalised: 0 dry, 1 wet
};

class Vst3DirectHostBypass : public DirectHostTest,
                             public ::testing::WithParamInterface<BypassCase>
{
};
} // namespace

// A host that bypasses the plug-in through its bypass parameter goes on calling
// process and sending automation. However long that lasts, the plug-in holds no more
// for it than one change per parameter, and once the host un-bypasses it the effect
// plays the values sent last.
TEST_P (Vst3DirectHostBypass, automationWhileBypassedHoldsNoMemoryAndTheEffectThenPlaysTheLastValuesSent)
{
    constexpr int32 blockSize = 256;
    constexpr int numBypassedBlocks = 20000;
    constexpr std::size_t heldAtMost = 256 * 1024; // the changes held on main took about 15 MB

    auto plugin = createStartedPlugin (blockSize);
    ASSERT_NE (plugin, nullptr);
    corva::test::Player player (*plugin, blockSize);
    auto changes = vst3::ComPtr<vst3::ParameterChanges>::adopt (new vst3::ParameterChanges());

    const auto playWith = [&] (auto addChanges)
    {
        addChanges();
        const auto result = plugin->processStereo (player.left.data(), player.right.data(), blockSize, changes.get());
        changes->clear();
        return result;
    };

    // The loop locked and filled with more than its five seconds of a sine, so that
    // the wet signal is never silent.
    std::vector<double> defaults;

    for (const auto& parameter : PRT::patchParameters)
        defaults.push_back (plugin->getParameter (vst3::Vst3Plugin::parameterIdFor (parameter.id)));

    ASSERT_EQ (playWith ([&]
                         { changes->add (vst3::Vst3Plugin::parameterIdFor ("buff_lock"), 0, 1.0); }),
               kResultOk);

    for (int block = 0; block < 1000; ++block)
        ASSERT_TRUE (player.playBlock());

    // Bypassed: every parameter but the two switches of the loop moves in every block;
    // in the last, each goes back to its default but the mix to the case's value.
    const auto allocatedBefore = allocatedBytes();

    for (int block = 0; block < numBypassedBlocks; ++block)
    {
        const auto isLast = block == numBypassedBlocks - 1;

        ASSERT_EQ (playWith ([&]
                             {
                                 if (block == 0)
                                     changes->add (vst3::Vst3Plugin::bypassParameterId, 0, 1.0);

                                 for (std::size_t i = 0; i < PRT::patchParameters.size(); ++i)
                                 {
                                     const std::string id = PRT::patchParameters[i].id;

                                     if (id == "buff_lock" || id == "buff_clear")
                                         continue;

                                     const auto moving = 0.5 + 0.4 * std::sin (0.01 * block + static_cast<double> (i));
                                     const auto value = isLast ? (id == "mix" ? GetParam().lastMix : defaults[i]) : moving;
                                     changes->add (vst3::Vst3Plugin::parameterIdFor (id), 0, value);
                                 } }),
                   kResultOk);
    }

    const auto allocatedAfter = allocatedBytes();

    if (allocatedBefore.has_value() && allocatedAfter.has_value())
    {
        EXPECT_LT (*allocatedAfter, *allocatedBefore + heldAtMost) << "held after " << numBypassedBlocks << " bypassed blocks";
    }

    ASSERT_EQ (playWith ([&]
                         { changes->add (vst3::Vst3Plugin::bypassParameterId, 0, 0.0); }),
               kResultOk);

    // The second block of silence after the mix has moved: the dry signal alone is
    // silent, the wet one is not.
    ASSERT_TRUE (player.playBlock (true));
    ASSERT_TRUE (player.playBlock (true));
    ASSERT_TRUE (player.playBlock (true));

    if (GetParam().lastMix == 0.0)
        EXPECT_LT (player.loudestOutput, 0.01f);
    else
        EXPECT_GT (player.loudestOutput, 0.01f);

    // What the plug-in holds is what the host sent last.
    auto restored = createPlugin();
    ASSERT_NE (restored, nullptr);
    ASSERT_EQ (restored->loadState (plugin->getState()), kResultOk);
    EXPECT_NEAR (restored->getParameter (vst3::Vst3Plugin::parameterIdFor ("mix")), GetParam().lastMix, 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (, Vst3DirectHostBypass,
                          ::testing::Values (BypassCase{"lastSentDry", 0.0}, BypassCase{"lastSentWet", 1.0}),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });
