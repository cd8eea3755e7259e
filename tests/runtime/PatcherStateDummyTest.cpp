/*
 * Checks a patcher state that stores nothing and answers defaults. Adds must leave ownership with
 * the caller, in contrast to the storing state, which empties the references and holders it is
 * given. Reads of unknown keys give zero, null or empty values and do not throw, and substate
 * requests lead back to the same object.
 */
#include "runtime/PatcherStateDummy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

TEST (PatcherStateDummyTest, IgnoresEveryAddAndLeavesTheArgumentUntouched)
{
    PRT::PatcherStateDummy dummy;

    dummy.add ("d", 1.0);
    dummy.add ("s", "text");
    dummy.add ("l", PRT::list{1.0});

    PRT::DataRef ref;
    ref.resizeInBytes (16);
    auto* block = ref.getData();
    dummy.add ("ref", ref);
    // The same block address after the add shows that the memory was neither taken over nor
    // reallocated.
    EXPECT_EQ (ref.getData(), block);
    EXPECT_TRUE (ref.isAllocated());

    PRT::HolderPtr<PRT::ExternalBase> external;
    dummy.add ("ext", external);

    // The dummy must not keep or free this pointer, because the test frees it itself right after
    // the add.
    auto* signal = static_cast<double*> (std::malloc (4 * sizeof (double)));
    dummy.add ("sig", signal);
    std::free (signal); // still the caller's

    EXPECT_TRUE (dummy.isEmpty());
    EXPECT_FALSE (dummy.containsValue ("d"));
}

TEST (PatcherStateDummyTest, AnswersDefaultsAndIsItsOwnSubstate)
{
    PRT::PatcherStateDummy dummy;
    const auto& constDummy = dummy;

    // Mutable and const forms, plain and indexed, must all give the dummy's own address, so nested
    // reads work to whatever depth.
    EXPECT_EQ (&dummy.getSubState ("any"), &dummy);
    EXPECT_EQ (&dummy.getSubStateAt ("any", 42), &dummy);
    EXPECT_EQ (&constDummy.getSubState ("any"), &dummy);
    EXPECT_EQ (&constDummy.getSubStateAt ("any", 42), &dummy);

    EXPECT_EQ (dummy.getFloat ("k"), 0.0f);
    EXPECT_EQ (dummy.getDouble ("k"), 0.0);
    EXPECT_EQ (dummy.getInt ("k"), 0);
    EXPECT_EQ (dummy.getUInt32 ("k"), 0u);
    EXPECT_EQ (dummy.getUInt64 ("k"), 0u);
    EXPECT_FALSE (dummy.getBool ("k"));
    EXPECT_EQ (dummy.getExternalPtr ("k"), nullptr);
    EXPECT_EQ (dummy.getEventTarget ("k"), nullptr);
    EXPECT_EQ (dummy.getSignal ("k"), nullptr);
    EXPECT_STREQ (dummy.getString ("k"), "");
    EXPECT_EQ (dummy.getList ("k").size(), 0u);

    // The reference-returning getters hand out the dummy's own empty members.
    EXPECT_EQ (&dummy.getDataRef ("a"), &dummy.getDataRef ("b"));
    EXPECT_EQ (dummy.getDataRef ("a").getData(), nullptr);
    EXPECT_EQ (dummy.getMultiDataRef ("a").size(), 0u);
    EXPECT_EQ (dummy.getBuffer ("a").getSizeInBytes(), 0u);
    EXPECT_TRUE (dummy.isEmpty());
}
