/*
 * Checks, for two subpatcher classes alike, how a parameter report travels upwards.
 * sendParameter() adds the subpatcher's parameterOffset to its local index and hands the result to
 * whatever getPatcher() returns. That is the parent link by default, but a derived class may
 * override it.
 */
#include "patch/Subpatcher_05.h"
#include "patch/Subpatcher_06.h"

#include "tests/support/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

/** A main patch that keeps the parameter reports handed up to it. */
struct ReportedPatch : testsupport::RecordingPatcher
{
    void sendParameter (PRT::ParameterIndex index, bool) override { reported.push_back (index); }
    std::vector<PRT::ParameterIndex> reported;
};

/** A subpatcher whose main patch is chosen by the derived class, not found through its parent link. */
template <typename Subpatcher>
struct RedirectedSubpatcher : Subpatcher
{
    // With this override the report must ignore parentEventTarget, which the test sets to a
    // different patch.
    PRT::PatcherInterface* getPatcher() const override { return mainPatch; }
    PRT::PatcherInterface* mainPatch = nullptr;
};

template <typename Subpatcher>
class SubpatcherBaseTest : public ::testing::Test
{
};

using Subpatchers = ::testing::Types<PRT::Subpatcher_05, PRT::Subpatcher_06>;
// The suite has to be registered before the first TYPED_TEST that names it; each test body then
// runs once per listed type.
TYPED_TEST_SUITE (SubpatcherBaseTest, Subpatchers);

} // namespace

TYPED_TEST (SubpatcherBaseTest, ParameterReportsGoToThePatchThatGetPatcherAnswersOverridesIncluded)
{
    ReportedPatch parent, elsewhere;

    TypeParam plain;
    plain.initialize();
    EXPECT_EQ (plain.getPatcher(), nullptr) << "no parent set";
    plain.parentEventTarget = &parent;
    plain.parameterOffset = 14;
    EXPECT_EQ (plain.getPatcher(), &parent);
    plain.sendParameter (1, false);
    // Local index 1 plus the offset of 14 gives 15 in the parent's numbering.
    EXPECT_EQ (parent.reported, (std::vector<PRT::ParameterIndex>{15}));

    RedirectedSubpatcher<TypeParam> redirected;
    redirected.initialize();
    redirected.parentEventTarget = &parent;
    redirected.parameterOffset = 14;
    redirected.mainPatch = &elsewhere;

    // Only virtual dispatch can reach the override from here, as the static type is the base.
    PRT::SubpatcherBase& base = redirected;
    EXPECT_EQ (base.getPatcher(), &elsewhere) << "a call through the base reaches the override";
    base.sendParameter (2, false);
    EXPECT_EQ (elsewhere.reported, (std::vector<PRT::ParameterIndex>{16}));
    // The count is still the one report from the plain subpatcher, so nothing went to the parent
    // link as well.
    EXPECT_EQ (parent.reported.size(), 1u);
}
