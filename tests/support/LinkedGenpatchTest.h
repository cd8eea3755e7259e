#pragma once

#include "tests/support/FixedPatchRandom.h"
#include "tests/support/GenpatchRunner.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

namespace testsupport
{

/**
    A test fixture on one initialised LinkedGenpatch with repeatable seeding,
    its patch and recording engine at hand as patch and engine. Derived
    fixtures prepare or start it in their SetUp() as their tests need.
*/
class LinkedGenpatchTest : public ::testing::Test
{
protected:
    explicit LinkedGenpatchTest (PRT::MillisecondTime engineTime = 0.0)
        : linked (engineTime)
    {
    }

    FixedPatchRandom fixedRandom; // before the patch, which seeds itself on initialisation
    LinkedGenpatch linked;
    RecordingEngine& engine = linked.engine;
    PRT::genpatch& patch = linked.patch;
};

} // namespace testsupport
