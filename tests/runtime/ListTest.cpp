/*
 * Checks the growable list by its visible effects: how capacity follows length, what bad indices
 * do, and how splicing and copying move elements. Storage comes in blocks of eight, so the
 * expected capacities are multiples of eight except for the list that holds its single element
 * inline. Bad accesses share one flag per module tag, the third template argument, and
 * captureStdout shows whether that flag let a message through. The flag lasts beyond a single
 * list, so a test that expects a message needs a tag whose flag is still clear.
 */
#include "runtime/List.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Each test that counts messages uses a module tag of its own, so that the
// one-time flag starts clear whatever ran before.
struct ModuleA
{
};
struct ModuleB
{
};
struct ModuleThreads
{
};

// Runs fn and returns what it printed, so that a whole output can be compared; an empty string
// means that fn was silent.
template <typename Fn>
std::string captureStdout (Fn&& fn)
{
    // Text still buffered from earlier would otherwise be flushed into the capture and be taken
    // for fn's own.
    std::fflush (stdout);
    testing::internal::CaptureStdout();
    fn();
    std::fflush (stdout);
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST (ListTest, PushingNineValuesGrowsFromEightToSixteenKeepingTheFirstEight)
{
    PRT::list l;
    EXPECT_EQ (l.getCapacity(), 0u);

    for (int i = 0; i < 8; ++i)
    {
        l.push (i + 0.5);
        EXPECT_EQ (l.getCapacity(), 8u);
    }

    // The ninth value does not fit in the full block, so the elements must survive a move to
    // larger storage.
    l.push (8.5);
    EXPECT_EQ (l.getCapacity(), 16u);
    ASSERT_EQ (l.length, 9u);

    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (l[static_cast<std::size_t> (i)], i + 0.5);
}

TEST (ListTest, LengthAssignmentEnsuresCapacityInBlocksOfEight)
{
    struct Case
    {
        std::size_t newLength, expectedCapacity;
    };

    // The expected capacity is (length / 8 + 1) * 8 in whole division: 7 gives 8, while 8 already
    // gives 16. Assigning a length of 8 thus leaves room to spare, unlike eight pushes, which stay
    // at 8.
    for (auto c : {Case{1, 8}, Case{7, 8}, Case{8, 16}, Case{15, 16}, Case{16, 24}})
    {
        PRT::list l;
        l.length = c.newLength;
        EXPECT_EQ (l.getCapacity(), c.expectedCapacity) << "length " << c.newLength;
        EXPECT_EQ (l.length, c.newLength);

        // New storage is zero-filled.
        for (std::size_t i = 0; i < c.newLength; ++i)
            EXPECT_EQ (l[i], 0.0);
    }
}

TEST (ListTest, CapacityNeverShrinks)
{
    PRT::list l;
    l.length = 20;
    l.length = 2;
    // 20 / 8 + 1 makes three blocks, so the 24 dates from the first assignment.
    EXPECT_EQ (l.getCapacity(), 24u);
    EXPECT_EQ (l.length, 2u);
}

TEST (ListTest, OutOfRangeReadsYieldZeroAndPrintOncePerModule)
{
    PRT::listbase<double, 0, ModuleA> a{1.0, 2.0, 3.0};
    PRT::listbase<double, 0, ModuleB> b{1.0};

    auto out = captureStdout ([&]
                              { EXPECT_EQ (a[5], 0.0); });
    EXPECT_EQ (out, "list index out of range\n");

    out = captureStdout ([&]
                         { EXPECT_EQ (a[3], 0.0); });
    EXPECT_EQ (out, "") << "a second bad access of the same module is silent";

    out = captureStdout ([&]
                         { EXPECT_EQ (b[1], 0.0); });
    EXPECT_EQ (out, "list index out of range\n") << "another module reports once too";
}

TEST (ListTest, OutOfRangeWriteIsLostAndTheListUnchanged)
{
    PRT::listbase<double, 0, ModuleA> a{1.0, 2.0};
    // The captured text is not compared: whether the message appears depends on whether ModuleA's
    // flag is set already.
    captureStdout ([&]
                   {
        a[2] = 99.0;
        EXPECT_EQ (a[2], 0.0); });
    EXPECT_EQ (a.length, 2u);
    EXPECT_EQ (a[0], 1.0);
    EXPECT_EQ (a[1], 2.0);
}

TEST (ListTest, ConcurrentFirstErrorsPrintOneMessage)
{
    // Eight threads each make 100 bad reads on an empty list of their own, so the module's flag is
    // what they compete for.
    auto out = captureStdout ([]
                              {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back ([] {
                PRT::listbase<double, 0, ModuleThreads> l;
                for (int i = 0; i < 100; ++i)
                    (void) l[static_cast<std::size_t> (i)];
            });
        // Joined inside the captured call, so that no thread can print after the capture has
        // ended.
        for (auto& t : threads)
            t.join(); });
    EXPECT_EQ (out, "list index out of range\n");
}

TEST (ListTest, SpliceFromTheFront)
{
    PRT::list seven{0, 1, 2, 3, 4, 5, 6};
    auto head = seven.splice (0, 3);
    ASSERT_EQ (head.length, 3u);
    EXPECT_EQ (head[0], 0.0);
    EXPECT_EQ (head[2], 2.0);
    ASSERT_EQ (seven.length, 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ (seven[i], static_cast<double> (i + 3));

    PRT::list two{7, 8};
    // A count beyond the end is cut to what is there: 3 asked of 2 elements takes both.
    auto both = two.splice (0, 3);
    EXPECT_EQ (both.length, 2u);
    EXPECT_EQ (both[1], 8.0);
    EXPECT_EQ (two.length, 0u);

    PRT::list empty;
    auto none = empty.splice (0, 3);
    EXPECT_EQ (none.length, 0u);
    EXPECT_EQ (none.getCapacity(), 0u) << "splicing an empty list allocates nothing";
}

TEST (ListTest, SplicedElementsGetABlockOfEightThatGrowsOnlyWhenMoreAreTaken)
{
    struct Case
    {
        std::size_t length, deleteCount, expectedCapacity;
    };

    // The count taken is rounded up to whole blocks: 8 elements fit in 8, 9 need 16. Assigning a
    // length differs, as 8 gives 16 there.
    for (const auto& c : {Case{7, 3, 8}, Case{10, 8, 8}, Case{12, 9, 16}, Case{20, 17, 24}})
    {
        SCOPED_TRACE ("splice (0, " + std::to_string (c.deleteCount) + ") of " + std::to_string (c.length));

        PRT::list source;
        for (std::size_t i = 0; i < c.length; ++i)
            source.push (static_cast<double> (i));

        const auto removed = source.splice (0, c.deleteCount);
        EXPECT_EQ (removed.getCapacity(), c.expectedCapacity);
        ASSERT_EQ (removed.size(), c.deleteCount);

        for (std::size_t i = 0; i < c.deleteCount; ++i)
            EXPECT_EQ (removed[i], static_cast<double> (i));

        ASSERT_EQ (source.size(), c.length - c.deleteCount);
        EXPECT_EQ (source[0], static_cast<double> (c.deleteCount));
    }
}

TEST (ListTest, OneElementListLivesInline)
{
    PRT::listbase<double, 1> one (4.25);
    EXPECT_EQ (one.length, 1u);
    EXPECT_EQ (one.getCapacity(), 1u);
    EXPECT_EQ (one[0], 4.25);

    PRT::list target;
    target.length = 5;
    ASSERT_EQ (target.getCapacity(), 8u);

    target = one;
    EXPECT_EQ (target.length, 1u);
    EXPECT_EQ (target.getCapacity(), 8u) << "no reallocation for a smaller source";
    EXPECT_EQ (target[0], 4.25);
}

TEST (ListTest, CopiesAreIndependentAndSelfAssignmentChangesNothing)
{
    PRT::list a{1, 2, 3};
    PRT::list b (a);
    b[0] = 10;
    EXPECT_EQ (a[0], 1.0);
    EXPECT_EQ (b[0], 10.0);

    // The reference makes this a true self-assignment, where clearing the target before reading
    // the source would lose the values.
    auto& alias = a;
    a = alias;
    EXPECT_EQ (a.length, 3u);
    EXPECT_EQ (a[2], 3.0);
}

TEST (ListTest, IndexListsPushUnsignedValues)
{
    PRT::indexlist order;
    order.push (3);
    order.push (1);
    EXPECT_EQ (order.length, 2u);
    EXPECT_EQ (order[0], 3u);
    EXPECT_EQ (order[1], 1u);
}
