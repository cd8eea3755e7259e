/*
 * Checks the reference counting by which DataViewRef holders share a view and delete it once the
 * last of them lets go. CountingView tallies its destructor calls, so the tests can see at which
 * step a view dies. The last test makes the same round trips with a real audio buffer view.
 */
#include "runtime/DataViewRef.h"

#include "runtime/InterleavedAudioBuffer.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{

/** A view that counts its deletions, to see when a holder lets go of it. */
class CountingView : public PRT::DataView<double, PRT::DataRef>
{
public:
    explicit CountingView (PRT::DataRef& ref)
        : DataView (ref)
    {
    }

    ~CountingView() override { ++deleted; }

    void updateCachedSize() override {}
    CountingView* allocateIfNeeded() override { return this; }
    void reInit() override {}
    // Hands back the view itself, so that holder = holder->setSize (...) assigns a holder the view
    // it already has.
    CountingView* setSize (PRT::Index) override { return this; }
    CountingView* setChannels (PRT::Index) override { return this; }

    // Static, as the count has to outlive the views; the tests share it, so each one that reads it
    // sets it to 0 first.
    static inline int deleted = 0;
};

using CountingRef = PRT::DataViewRef<double, CountingView>;

} // namespace

TEST (DataViewRefTest, ReleasingTheLastHolderDeletesTheView)
{
    PRT::DataRef ref;
    CountingView::deleted = 0;

    {
        CountingRef first (ref);
        EXPECT_EQ (first->getRefCount(), 1);

        {
            CountingRef second (first);
            EXPECT_EQ (first->getRefCount(), 2);
        }

        EXPECT_EQ (CountingView::deleted, 0);
        EXPECT_EQ (first->getRefCount(), 1);
    }

    EXPECT_EQ (CountingView::deleted, 1);
}

TEST (DataViewRefTest, HandingTheSameViewBackKeepsItAlive)
{
    PRT::DataRef ref;
    CountingView::deleted = 0;
    CountingRef holder (ref);
    auto* view = holder.get();

    // Letting go of the old view before taking the new one would drop the count from 1 to 0 and
    // delete the very view being assigned.
    holder = holder->setSize (16);
    holder = holder.get();
    // The alias makes the next line a copy assignment of the holder to itself.
    const auto& self = holder;
    holder = self;

    EXPECT_EQ (CountingView::deleted, 0);
    EXPECT_EQ (holder.get(), view);
    EXPECT_EQ (view->getRefCount(), 1);

    holder.reset();
    EXPECT_EQ (CountingView::deleted, 1);
    EXPECT_FALSE (holder);
}

TEST (DataViewRefTest, GivingAHolderAnotherViewReleasesTheOldOne)
{
    PRT::DataRef ref;
    CountingView::deleted = 0;
    CountingRef a (ref);
    CountingRef b (ref);
    auto* viewB = b.get();

    // The first view had no holder but a, so it goes; the view of b now has two.
    a = b;
    EXPECT_EQ (CountingView::deleted, 1);
    EXPECT_EQ (viewB->getRefCount(), 2);

    // A move passes the hold on without adding one: b and c now share the view.
    CountingRef c (std::move (a));
    EXPECT_FALSE (a);
    EXPECT_EQ (viewB->getRefCount(), 2);

    // A fresh view replaces the held one: made as a new holder and moved in.
    b = CountingRef (ref);
    // Only c still holds it, which is why the deletion count stays at 1.
    EXPECT_EQ (viewB->getRefCount(), 1);
    EXPECT_EQ (CountingView::deleted, 1);
}

TEST (DataViewRefTest, AudioBufferViewsRoundTripThroughTheirHolders)
{
    PRT::DataRef ref;
    ref.setType ({PRT::DataType::float32AudioBuffer, 1, 48000.0});
    PRT::DataViewRef<float, PRT::Float32Buffer> holder (ref);

    holder = holder->setSize (240000);
    EXPECT_EQ (holder->getSize(), 240000u);
    // The rate comes from the type set on the reference before the view was made.
    EXPECT_EQ (holder->getSampleRate(), 48000.0);
    EXPECT_EQ (holder->getRefCount(), 1);

    holder = holder->setChannels (2);
    EXPECT_EQ (holder->getChannels(), 2u);
    EXPECT_EQ (holder->getRefCount(), 1);
}
