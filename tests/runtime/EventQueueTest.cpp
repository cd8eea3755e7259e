/*
 * Checks that both event queues hand out events in the order they were put in and lose none. The
 * single producer queue is filled far past its first block before it is read; the other one is
 * read while four threads write to it.
 */
#include "runtime/EventQueue.h"

#include "runtime/Events.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace PRT;

TEST (EventQueueTest, SingleProducerQueueKeepsEveryEventInOrderWhenItHasToGrow)
{
    SingleProducerEventQueue<EventVariant> queue;
    constexpr int numEvents = 3000; // several blocks beyond the first

    // Nothing is taken out until all events are in, which forces the queue to grow.
    for (int i = 0; i < numEvents; ++i)
        ASSERT_TRUE (queue.enqueue (ParameterEvent{0, static_cast<double> (i), static_cast<double> (i)}));

    EventVariant event;
    for (int i = 0; i < numEvents; ++i)
    {
        ASSERT_TRUE (queue.dequeue (event));
        EXPECT_EQ (std::get<ParameterEvent> (event).value, i);
    }

    EXPECT_FALSE (queue.dequeue (event));
    EXPECT_EQ (std::get<ParameterEvent> (event).value, numEvents - 1) << "an empty queue leaves the variable alone";
}

TEST (EventQueueTest, MultiProducerQueueDeliversEveryEventOfEveryThreadInEachThreadsOrder)
{
    MultiProducerEventQueue<EventVariant> queue;
    constexpr int numThreads = 4;
    constexpr int perThread = 2000;

    std::vector<std::thread> producers;
    for (int t = 0; t < numThreads; ++t)
        producers.emplace_back ([&queue, t]
                                {
            for (int i = 0; i < perThread; ++i)
                queue.enqueue (ParameterEvent{static_cast<ParameterIndex> (t), 0.0, static_cast<double> (i)}); });

    // Holds the value expected next from each thread. Order is promised only within a thread, so
    // one common counter would not do.
    std::vector<int> next (numThreads, 0);
    int received = 0;
    EventVariant event;

    // The consumer runs while the producers do.
    while (received < numThreads * perThread)
    {
        // Empty means only that the producers have not caught up, so the loop ends on the count
        // and not on a failed dequeue.
        if (!queue.dequeue (event))
            continue;

        const auto& change = std::get<ParameterEvent> (event);
        // Checked first because the index picks the element of next on the following line.
        ASSERT_LT (change.index, static_cast<ParameterIndex> (numThreads));
        EXPECT_EQ (change.value, next[change.index]++);
        ++received;
    }

    for (auto& producer : producers)
        producer.join();

    EXPECT_FALSE (queue.dequeue (event));
}
