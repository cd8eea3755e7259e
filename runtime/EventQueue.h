#pragma once

// The queues order their element hand-over with standalone fences. GCC has no
// __has_feature, so the queue library cannot see ThreadSanitizer there and the
// fences would go unnoticed by it; these two hooks tell the sanitizer about
// them. They must be defined before the library's headers are read.
#if defined(__SANITIZE_THREAD__) && !defined(AE_TSAN_ANNOTATE_RELEASE)
extern "C" void AnnotateHappensBefore (const char*, int, void*);
extern "C" void AnnotateHappensAfter (const char*, int, void*);

namespace PRT::detail
{
inline int queueFenceSync = 0;
}

#define AE_TSAN_ANNOTATE_RELEASE() AnnotateHappensBefore (__FILE__, __LINE__, &::PRT::detail::queueFenceSync)
#define AE_TSAN_ANNOTATE_ACQUIRE() AnnotateHappensAfter (__FILE__, __LINE__, &::PRT::detail::queueFenceSync)
#endif

#include <concurrentqueue/concurrentqueue.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <cstddef>
#include <utility>

namespace PRT
{

/**
    A lock-free queue of elements between threads, behind a small virtual
    interface so that the owner need not know which kind of queue it holds.
*/
template <typename T>
class EventQueueBase
{
public:
    virtual ~EventQueueBase() = default;

    /** Copies the element in. Grows the queue when it is full (allocating);
        answers false, queuing nothing, only when memory runs out.
    */
    virtual bool enqueue (const T& element) = 0;

    /** Moves the oldest element into the given variable (whose old content
        goes first); answers false, leaving it alone, when the queue is empty.
        Never allocates.
    */
    virtual bool dequeue (T& element) = 0;
};

namespace detail
{
/** How many elements a queue is made with. */
template <typename Q>
struct InitialQueueCapacity;

template <typename T, std::size_t maxBlockSize>
struct InitialQueueCapacity<moodycamel::ReaderWriterQueue<T, maxBlockSize>>
{
    // A first block of 256; further blocks double up to maxBlockSize.
    static constexpr std::size_t value = 256;
};

template <typename T, typename Traits>
struct InitialQueueCapacity<moodycamel::ConcurrentQueue<T, Traits>>
{
    // A first pool of four blocks of the library's default size (32).
    static constexpr std::size_t value = 4 * Traits::BLOCK_SIZE;
};
} // namespace detail

/**
    An EventQueueBase over a queue Q of the moodycamel library, held by value.
    Nothing is ever dropped while memory lasts.

    Thread rules are those of Q: a ReaderWriterQueue takes one producer and one
    consumer at a time, a ConcurrentQueue any number of producers and one
    consumer. Whoever switches the producing or consuming thread must order the
    switch (a mutex, or a handshake on atomics).
*/
template <typename T, typename Q>
class EventQueue : public EventQueueBase<T>
{
public:
    /** Makes the queue with its first block(s); throws std::bad_alloc when they cannot be had. */
    EventQueue()
        : queue (detail::InitialQueueCapacity<Q>::value)
    {
    }

    bool enqueue (const T& element) override { return queue.enqueue (element); }
    bool dequeue (T& element) override { return queue.try_dequeue (element); }

private:
    Q queue;
};

/**
    A multi-producer queue that its owner feeds through a producer token of its
    own, one thread at a time (the audio thread, for what a patch sends out),
    while other threads could still produce without the token. The token's
    blocks are reused once they have been read, and the first blocks come from
    a pool made with the queue, so after the largest burst so far the owner's
    enqueue allocates nothing.
*/
template <typename T>
class OwnedProducerEventQueue : public EventQueueBase<T>
{
public:
    /** Room for initialCapacity elements before any allocation; throws std::bad_alloc. */
    explicit OwnedProducerEventQueue (std::size_t initialCapacity = 64 * moodycamel::ConcurrentQueueDefaultTraits::BLOCK_SIZE)
        : queue (initialCapacity)
        , token (queue)
    {
    }

    bool enqueue (const T& element) override { return queue.enqueue (token, element); }
    bool dequeue (T& element) override { return queue.try_dequeue (element); }

private:
    moodycamel::ConcurrentQueue<T> queue;
    moodycamel::ProducerToken token;
};

/** One producer thread at a time, one consumer: blocks of at most 512 elements, the first of 256. */
template <typename T>
using SingleProducerEventQueue = EventQueue<T, moodycamel::ReaderWriterQueue<T, 512>>;

/** Any number of producer threads, one consumer. */
template <typename T>
using MultiProducerEventQueue = EventQueue<T, moodycamel::ConcurrentQueue<T>>;

} // namespace PRT
