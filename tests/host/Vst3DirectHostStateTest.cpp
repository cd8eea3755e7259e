// The built bundle's state saved and restored through its VST3 interfaces directly:
// host streams that return fewer bytes than asked for, restores from two threads.

#include "tests/host/DirectHost.h"
#include "tests/host/DirectHostStates.h"

#include <string>
#include <vector>

using namespace Steinberg;
using corva::test::DirectHostTest;
namespace vst3 = corva::vst3;

namespace
{
using Vst3DirectHostState = DirectHostTest;
using Vst3DirectHostStateConcurrency = DirectHostTest;
} // namespace

TEST_F (Vst3DirectHostState, aStreamThatReturnsShortReadsRestoresWhatTheWholeBlockRestores)
{
    auto source = createPlugin();
    ASSERT_NE (source, nullptr);
    ASSERT_EQ (source->start (48000.0, 512), kResultOk);
    const auto saved = corva::test::makeState (*source, corva::test::someValues);
    ASSERT_FALSE (saved.empty());

    // What the state restores to, read from a stream that hands out all of it at once.
    auto whole = createPlugin();
    ASSERT_NE (whole, nullptr);
    const auto untouched = whole->getState();
    ASSERT_EQ (whole->setState (saved), kResultTrue);
    const auto expected = whole->getState();
    ASSERT_FALSE (expected == untouched);

    for (const auto maxBytesPerRead : {1, 7, 100})
    {
        SCOPED_TRACE (std::to_string (maxBytesPerRead) + " bytes per read");
        auto plugin = createPlugin();
        ASSERT_NE (plugin, nullptr);

        vst3::MemoryStream::Options options;
        options.maxBytesPerRead = maxBytesPerRead;
        EXPECT_EQ (plugin->setState (saved, options), kResultTrue);
        EXPECT_TRUE (plugin->getState() == expected) << "the restore differs from the whole block's";
    }
}

//==============================================================================
TEST_F (Vst3DirectHostStateConcurrency, twoRestoresAtOnceReportNoEditsToTheHost)
{
    auto plugin = createPlugin();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->start (48000.0, 64), kResultOk);

    const auto first = corva::test::makeState (*plugin, corva::test::someValues);
    const auto second = corva::test::makeState (*plugin, corva::test::otherValues);
    ASSERT_FALSE (first.empty());
    ASSERT_FALSE (second.empty());
    ASSERT_FALSE (first == second);

    // A restore changes every parameter that differs, and the client layer holds
    // those changes back from the host, which reads the restored values itself. A
    // change it lets through travels to the host as an edit of the plug-in's own, in
    // the next block's output parameter changes.
    std::vector<float> left (64), right (64);
    auto edits = vst3::ComPtr<vst3::OutputParameterChanges>::adopt (new vst3::OutputParameterChanges());
    const auto numEditsAfterTheNextBlock = [&]
    {
        edits->clear();
        EXPECT_EQ (plugin->processStereo (left.data(), right.data(), 64, nullptr, edits.get()), kResultTrue);
        return edits->getPoints().size();
    };

    ASSERT_EQ (numEditsAfterTheNextBlock(), 0u);
    ASSERT_EQ (plugin->setState (first), kResultTrue);
    ASSERT_EQ (numEditsAfterTheNextBlock(), 0u);

    corva::test::restoreTwoAtOnce (*plugin, first, second, 20);
    EXPECT_EQ (numEditsAfterTheNextBlock(), 0u);
}
