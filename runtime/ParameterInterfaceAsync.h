#pragma once

#include "runtime/EventQueue.h"
#include "runtime/ParameterEventInterface.h"
#include "runtime/detail/CallWatch.h"

#include <atomic>
#include <memory>
#include <vector>

namespace PRT
{

class Engine;
class EventHandler;

/**
    The last value an interface knows of one parameter, for an interface whose
    writers take turns on one thread at a time. An atomic, so that a reader on
    any other thread sees a whole value and no data race arises; a relaxed
    store, because nothing else is published with it. When the producing
    thread and the draining thread differ, each write is whole but nothing
    orders one thread's writes against the other's: the later store wins.
*/
class ShadowValue
{
public:
    ParameterValue load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (ParameterValue newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

    // In one order with the marks of ShadowValueArray::storeMarked().
    ParameterValue loadInOrder() const noexcept { return value.load(); }
    void storeInOrder (ParameterValue newValue) noexcept { value.store (newValue); }
    bool replaceInOrder (ParameterValue expected, ParameterValue newValue) noexcept { return value.compare_exchange_strong (expected, newValue); }

private:
    std::atomic<ParameterValue> value{0.0};
};

/** A shadow value that several threads may write at once: every write is an atomic exchange. */
class AtomicShadowValue
{
public:
    ParameterValue load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (ParameterValue newValue) noexcept { value.exchange (newValue, std::memory_order_relaxed); }

    // In one order with the marks of ShadowValueArray::storeMarked().
    ParameterValue loadInOrder() const noexcept { return value.load(); }
    void storeInOrder (ParameterValue newValue) noexcept { value.exchange (newValue); }
    bool replaceInOrder (ParameterValue expected, ParameterValue newValue) noexcept { return value.compare_exchange_strong (expected, newValue); }

private:
    std::atomic<ParameterValue> value{0.0};
};

static_assert (std::atomic<ParameterValue>::is_always_lock_free, "shadow values are read and written on the audio thread");

/**
    The shadow values of one interface: an array that threads read and write
    at any time while the engine may replace it by one of another length
    (when a patch exchange changes the parameter count).

    Readers and writers of values pin the array for the few instructions of
    their access (an atomic count) and never wait. A replaced array is freed
    only once nothing can still be using it: by the replacement itself when
    no access is under way at that moment, else by a later replacement or
    with the whole object. So a thread that reads a value during an exchange
    sees a whole value of the old or the new array, never freed memory.

    load() and store() are lock-free and allocate nothing, on any thread.
    resize() allocates, and must not run on two threads at once (the engine
    calls it when it makes the interface and during patch exchanges).
*/
template <typename S>
class ShadowValueArray
{
public:
    ShadowValueArray();
    ~ShadowValueArray();

    ShadowValueArray (const ShadowValueArray&) = delete;
    ShadowValueArray& operator= (const ShadowValueArray&) = delete;

    /** Reads the value at index into `value` and answers true, or answers false when there is no such index. */
    bool load (Index index, ParameterValue& value) const noexcept;

    /** Writes the value at index; answers false, writing nothing, when there is no such index. */
    bool store (Index index, ParameterValue value) noexcept;

    /** Writes the value at index and marks it as one for takeMarked() to hand on;
        answers false, writing nothing, when there is no such index. Any thread. */
    bool storeMarked (Index index, ParameterValue value) noexcept;

    /** Calls take (index, value) with the present value of every index marked
        since the last call, in index order, and clears the marks. A value stored
        with its mark before the call is handed on by it, or a newer one. One
        thread at a time. */
    template <typename Take>
    void takeMarked (Take&& take);

    /** Writes the value at index, unless a value stored with storeMarked() waits
        there for takeMarked() or is being stored: answers whether it wrote. On the
        thread that calls takeMarked(). */
    bool storeUnlessMarked (Index index, ParameterValue value) noexcept;

    /** Makes the array newSize long. A new array starts with every value 0; the same length keeps the array. */
    void resize (Index newSize);

private:
    /** The state of one value's mark. */
    struct Mark
    {
        std::atomic<bool> isSet{false};     // a value waits for takeMarked()
        std::atomic<int> numBeingStored{0}; // storeMarked() calls under way
    };

    struct Array
    {
        explicit Array (Index sizeToUse);

        const Index size;
        const std::unique_ptr<S[]> values;
        const std::unique_ptr<Mark[]> marks;
    };

    /** Keeps the current array from being freed while it lives. */
    class Pin
    {
    public:
        explicit Pin (const ShadowValueArray& ownerToUse) noexcept;
        ~Pin();

        Pin (const Pin&) = delete;
        Pin& operator= (const Pin&) = delete;

        Array* operator->() const noexcept { return array; }

    private:
        const ShadowValueArray& owner;
        Array* array;
    };

    mutable std::atomic<int> numPins{0};
    std::atomic<Array*> current{nullptr};
    std::vector<std::unique_ptr<Array>> arrays; // every array not yet freed, the current one last; resize() only
};

/**
    A queued parameter interface, shared between its caller's handle and the
    engine that made it.

    Callers set parameters and schedule events into `incoming`; the audio
    thread moves them into the engine's event list at the start of the next
    block. What the patch sends out is queued on `outgoing` (when there is a
    handler) and handed to the handler by drainEvents(). Changes the patch makes
    are published at most once per pushInterval milliseconds of engine time,
    with the latest value of each changed parameter.

    Values set with setParameterValue() are queued as events (every change,
    with its time), or, for an interface made to keep only the latest value
    (it has no handler), written to the shadow with a mark: the next block
    hands each marked parameter's value then in force to the patch, once, at
    its start, and the time given is not kept. So however many changes come
    before a block, and from however many threads, such an interface holds one
    per parameter, and the patch receives the one stored last; the patch's
    reports of older values do not replace a marked one. Events scheduled with
    scheduleEvent() are queued in either case, and reach the patch after the
    marked values of the same block.

    S is ShadowValue for a single producer with a handler, AtomicShadowValue
    otherwise. Producers of `incoming`: one thread at a time (single-producer
    queues) or any number (multi-producer queues). The audio thread is the only
    consumer of `incoming` and producer of `outgoing`; drainEvents() is the only
    consumer of `outgoing` and runs on one thread at a time.

    The parameter count and the shadow array change only when the engine
    refreshes the interface (when it is made, and during a patcher exchange);
    the shadows may be read and written on any thread meanwhile. The
    operations that read the installed patch (names, infos, conversions,
    setParameterValue's constraining) must not overlap a patcher exchange.

    An interface made while blocks run starts from the values the engine
    published at the end of a block; at its first block the audio thread
    compares them with the patch's and reports every parameter that changed
    in between as a change of the patch, so that it misses none.
*/
template <typename S>
class ParameterInterfaceAsyncImpl : public ParameterEventInterfaceImpl
{
public:
    using Queue = EventQueueBase<EventVariant>;

    /** Made active, without parameters: the engine refreshes it from the patch, then registers it. */
    ParameterInterfaceAsyncImpl (Engine& engineToUse, std::unique_ptr<Queue> incomingQueue,
                                 std::unique_ptr<Queue> outgoingQueue, EventHandler* handlerToUse,
                                 QueuedValues valuesToQueue = QueuedValues::everyChange);
    ~ParameterInterfaceAsyncImpl() override;

    ParameterInterfaceAsyncImpl (const ParameterInterfaceAsyncImpl&) = delete;
    ParameterInterfaceAsyncImpl& operator= (const ParameterInterfaceAsyncImpl&) = delete;

    Index getNumParameters() const override;
    const char* getParameterName (ParameterIndex index) const override;
    const char* getParameterId (ParameterIndex index) const override;
    void getParameterInfo (ParameterIndex index, ParameterInfo* info) const override;

    /** The shadow value: what the caller set last or was told last; 0 for an index without a parameter. Any thread. */
    ParameterValue getParameterValue (ParameterIndex index) override;

    /** Constrains the value by the patch's rule, keeps it as the shadow and queues the
        change, or marks the shadow for the next block (see the class). */
    void setParameterValue (ParameterIndex index, ParameterValue value, MillisecondTime time) override;

    ParameterValue convertToNormalizedParameterValue (ParameterIndex index, ParameterValue value) const override;
    ParameterValue convertFromNormalizedParameterValue (ParameterIndex index, ParameterValue normalizedValue) const override;
    ParameterValue constrainParameterValue (ParameterIndex index, ParameterValue value) const override;

    /** Queues a copy of the event; a parameter event's value (unconstrained) becomes the shadow first. */
    void scheduleEvent (EventVariant event) override;

    /** Hands the queued outgoing events to the handler, leaving out the patch's mere echoes of this interface's own changes. */
    void drainEvents() override;

    // Engine-facing side: called on the audio thread, or by the engine while no block runs.
    void refreshParameterCountAndValues() override;
    void notifyParameterValueChanged (const ParameterEvent& sourceEvent, ParameterIndex index, ParameterValue value) override;
    void drainIncomingQueueToEventList (EventList<EventVariant>& eventList, MillisecondTime now) override;
    void pushDirtyParameters (MillisecondTime now) override;
    void pushOutgoingEvent (EventVariant event) override;

    /** Calls the handler's eventsAvailable() when the block queued something, unless the caller's handle is gone. */
    void notifyOutgoingEvents() override;

    bool isActive() override { return active.load(); }
    void deactivate() override { active.exchange (false); }

    /**
        The caller's handle is going: no callback reaches the handler from now
        on, and the engine is asked to drop the interface at its next block.
        Waits (yielding) while the engine's thread is inside the handler's
        eventsAvailable(), which may still use the handle, unless called from
        inside that call.
    */
    void notifyParameterInterfaceDeleted() override;

    /** The caller's handle: events it names as their source count as this interface's own. */
    void setHandle (const ParameterInterface* handleToUse) noexcept { handle = handleToUse; }

    /**
        Takes the parameter count and the values from a copy of the patch's
        values that may be older than the patch's own (the engine's published
        ones); the first block that serves the interface reports what changed
        since. For the engine, before the interface is registered. Allocates.
    */
    void startFromPublishedValues (std::vector<ParameterValue> publishedValues);

    /** Milliseconds of engine time between two publications of changes. */
    static constexpr MillisecondTime defaultPushInterval = 15.0;

private:
    /** Reports the parameters whose patch value differs from the published one the interface started from. */
    void reportChangesSincePublishedValues (MillisecondTime now);

    /** A caller names this interface by its handle; the interface itself names itself. */
    bool isOwnSource (const ParameterInterface* source) const noexcept { return source == this || (source != nullptr && source == handle); }

    Engine& engine;
    std::unique_ptr<Queue> incoming;
    std::unique_ptr<Queue> outgoing;
    EventHandler* handler;
    const bool keepsLatestValues;
    std::atomic<bool> active{true};
    ShadowValueArray<S> shadowValues;
    std::vector<ParameterEvent> dirtyParameters; // latest unpublished change of each parameter; index invalid when clean
    std::vector<ParameterValue> startValues;     // the published values the interface started from, until its first block
    bool hasUncheckedStartValues = false;
    MillisecondTime pushInterval = defaultPushInterval;
    MillisecondTime lastPushTime = -1.0; // negative: publish at the next chance
    const ParameterInterface* lastDrainedSource = this;
    ParameterIndex lastDrainedIndex = invalidIndex;
    const ParameterInterface* handle = nullptr; // only compared, never followed

    // The handle's end and the handler's eventsAvailable(): the handle's
    // destructor waits for a call under way to end.
    std::atomic<bool> isHandleGone{false};
    detail::CallWatch handlerCalls;
};

extern template class ParameterInterfaceAsyncImpl<ShadowValue>;
extern template class ParameterInterfaceAsyncImpl<AtomicShadowValue>;

/**
    The handle a caller owns for a queued interface: forwards every operation
    to the implementation, which it shares with the engine.

    Destroying the handle stops the callbacks to its handler (waiting for one
    under way on the engine's thread, unless destroyed from inside it) and
    asks the audio thread to drop the interface (at the next block); when the
    engine is already gone it touches nothing of it.
*/
class ParameterInterfaceAsync : public ParameterEventInterface
{
public:
    /** Shares the implementation and makes itself known to it. */
    template <typename S>
    explicit ParameterInterfaceAsync (std::shared_ptr<ParameterInterfaceAsyncImpl<S>> implToUse) noexcept
        : impl (implToUse)
    {
        implToUse->setHandle (this);
    }

    ~ParameterInterfaceAsync() override;

    ParameterInterfaceAsync (const ParameterInterfaceAsync&) = delete;
    ParameterInterfaceAsync& operator= (const ParameterInterfaceAsync&) = delete;

    Index getNumParameters() const override { return impl->getNumParameters(); }
    const char* getParameterName (ParameterIndex index) const override { return impl->getParameterName (index); }
    const char* getParameterId (ParameterIndex index) const override { return impl->getParameterId (index); }
    void getParameterInfo (ParameterIndex index, ParameterInfo* info) const override { impl->getParameterInfo (index, info); }
    ParameterValue getParameterValue (ParameterIndex index) override { return impl->getParameterValue (index); }
    void setParameterValue (ParameterIndex index, ParameterValue value, MillisecondTime time) override { impl->setParameterValue (index, value, time); }

    ParameterValue convertToNormalizedParameterValue (ParameterIndex index, ParameterValue value) const override
    {
        return impl->convertToNormalizedParameterValue (index, value);
    }

    ParameterValue convertFromNormalizedParameterValue (ParameterIndex index, ParameterValue normalizedValue) const override
    {
        return impl->convertFromNormalizedParameterValue (index, normalizedValue);
    }

    ParameterValue constrainParameterValue (ParameterIndex index, ParameterValue value) const override
    {
        return impl->constrainParameterValue (index, value);
    }

    void scheduleEvent (EventVariant event) override { impl->scheduleEvent (std::move (event)); }
    void drainEvents() override { impl->drainEvents(); }

private:
    std::shared_ptr<ParameterEventInterfaceImpl> impl;
};

} // namespace PRT
