#pragma once

#include "runtime/EventQueue.h"
#include "runtime/ParameterEventInterface.h"
#include "runtime/detail/CallWatch.h"

#include <atomic>
#include <cstdint>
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
    store, because what orders it is published after it (ShadowValueArray).
    When the producing thread and the draining thread differ, each write is
    whole but nothing orders one thread's writes against the other's: the later
    store wins.
*/
class ShadowValue
{
public:
    ParameterValue load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (ParameterValue newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

private:
    std::atomic<ParameterValue> value{0.0};
};

/** A shadow value that several threads may write at once: every write is an atomic exchange. */
class AtomicShadowValue
{
public:
    ParameterValue load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (ParameterValue newValue) noexcept { value.exchange (newValue, std::memory_order_relaxed); }

private:
    std::atomic<ParameterValue> value{0.0};
};

static_assert (std::atomic<ParameterValue>::is_always_lock_free, "shadow values are read and written on the audio thread");
static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "shadow values are read and written on the audio thread");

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

    A value reads as what was last written there: by store() or storeDue(), on
    any thread, or by storeReported(), the audio thread's report of the patch's
    value, which never replaces a value stored since the block began, not even
    one still being stored, and never undoes one.

    For an interface that hands the patch only the latest value of each
    parameter whose time has come, each index also keeps that value, the due
    value, for the next block: storeDue() keeps it, takeDue() hands it on once.
    Changes of the parameter that go through the interface's queue instead are
    counted while they are queued (countQueued(), uncountQueued()), so that a
    due value and a queued change reach the patch in the order they were made:
    a due value set before a queued change is handed to the queue ahead of it,
    one set after a queued change waits until the queue has given that change up.

    Every operation but resize() is lock-free and allocates nothing, on any
    thread. resize() allocates, and must not run on two threads at once (the
    engine calls it when it makes the interface and during patch exchanges).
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

    /** Writes the value at index; answers false, writing nothing, when there is no such index. Any thread. */
    bool store (Index index, ParameterValue value) noexcept;

    /** Keeps the value as the due value of index for takeDue(), replacing any that
        waits, and writes it as store() does; answers false, doing nothing, when
        there is no such index. Any thread. */
    bool storeDue (Index index, ParameterValue value) noexcept;

    /** Counts a change of index that the caller is about to queue, so that takeDue()
        holds back due values kept after this call until uncountQueued() has been told
        of the change. A due value that was waiting is not for takeDue() any more: the
        answer is then true, with the value in `dueValue`, and the caller queues it,
        at a time not later than the engine's, before its own change (it is counted
        too). Answers false, counting nothing, when there is no such index. Any thread. */
    bool countQueued (Index index, ParameterValue& dueValue) noexcept;

    /** A change of index counted with countQueued() has been taken out of the queue
        (or could not be queued). Any thread. */
    void uncountQueued (Index index) noexcept;

    /** Calls take (index, value) in index order for every index whose due value waits
        and has no counted change queued ahead of it, with the due value. A due value
        kept before the call is handed on by it or by a later call (one still being
        kept, by a later call), or queued by countQueued(); a newer one may come in
        its place. None is handed on twice, unless countQueued() took it over while
        another thread was keeping one. One thread at a time. */
    template <typename Take>
    void takeDue (Take&& take);

    /** Notes how many values each index has been given so far, for storeReported().
        The thread that calls storeReported(), at the start of each block: before
        it takes the block's queued changes and due values. */
    void beginBlock() noexcept;

    /** Writes the patch's report of the value at index, unless a value was stored
        there since beginBlock() (or is being stored) or a due value waits there:
        answers whether it wrote. One thread at a time (the audio thread, or a thread
        that holds the audio thread off). */
    bool storeReported (Index index, ParameterValue value) noexcept;

    /** Makes the array newSize long. A new array keeps the values, due values and
        counts of the indices both have; new indices start at 0. The same length
        keeps the array. */
    void resize (Index newSize);

private:
    /** Where the value of an index is read from, in the low bits of Slot::state. */
    enum Source : std::uint64_t
    {
        fromStore = 0,
        fromDue = 1,
        fromReportA = 2,
        fromReportB = 3
    };

    static constexpr std::uint64_t sourceMask = 3;
    static constexpr std::uint64_t storeStep = 4; // Slot::state counts the stores above the source

    // Slot::due, from the lowest bit: whether a due value waits; the storeDue()
    // calls under way (10 bits); the changes counted as queued (30 bits); and the
    // due values kept so far (the rest, wrapping), so that the word never returns
    // to a value it had while due values are kept.
    static constexpr std::uint64_t dueWaits = 1;
    static constexpr std::uint64_t writerStep = std::uint64_t{1} << 1;
    static constexpr std::uint64_t writerMask = std::uint64_t{0x3ff} << 1;
    static constexpr std::uint64_t queuedStep = std::uint64_t{1} << 11;
    static constexpr std::uint64_t queuedMask = std::uint64_t{0x3fffffff} << 11;
    static constexpr std::uint64_t keptStep = std::uint64_t{1} << 41;

    /** One index. Every write of a value is followed by an exchange of `state` that
        counts it and says where the value now is; readers look at `state` first. */
    struct Slot
    {
        S stored;
        std::atomic<ParameterValue> dueValue{0.0};
        std::atomic<ParameterValue> reported[2]{{0.0}, {0.0}}; // written in turn, the one not in use
        std::atomic<std::uint64_t> state{fromStore};           // stores so far, and the Source
        std::atomic<std::uint64_t> due{0};                     // see dueWaits
        std::uint64_t numStoresAtBlockStart = 0;               // storeReported()'s thread only
    };

    struct Array
    {
        explicit Array (Index sizeToUse);

        const Index size;
        const std::unique_ptr<Slot[]> slots;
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

    /** Counts a value just written to the slot, which is read from `source` from now on. */
    static void publishStore (Slot& slot, Source source) noexcept;

    mutable std::atomic<int> numPins{0};
    std::atomic<Array*> current{nullptr};
    std::vector<std::unique_ptr<Array>> arrays; // every array not yet freed, the current one last; resize() only
};

template <typename S>
template <typename Take>
void ShadowValueArray<S>::takeDue (Take&& take)
{
    const Pin array (*this);

    for (Index i = 0; i < array->size; ++i)
    {
        auto& slot = array->slots[i];
        auto due = slot.due.load();

        // Only a due value with no counted change ahead of it and none being kept:
        // the value read is the one whose mark is cleared, as nothing has changed
        // the word in between, so each value is handed over once. One being kept
        // meanwhile leaves the mark for the next call.
        while ((due & (dueWaits | writerMask | queuedMask)) == dueWaits)
        {
            const auto value = slot.dueValue.load();

            if (slot.due.compare_exchange_strong (due, due & ~dueWaits))
            {
                take (i, value);
                break;
            }
        }
    }
}

/**
    A queued parameter interface, shared between its caller's handle and the
    engine that made it.

    Callers set parameters and schedule events into `incoming`; the audio
    thread moves them into the engine's event list at the start of the next
    block. What the patch sends out is queued on `outgoing` (when there is a
    handler) and handed to the handler by drainEvents(). Changes the patch makes
    are published at most once per pushInterval milliseconds of engine time,
    with the latest value of each changed parameter.

    Values set with setParameterValue() are queued as events: every change,
    with its time, reaches the patch at that time (at the start of the next
    block when it has passed), changes of the same time in the order made.

    An interface made to keep only the latest due values (it has no handler)
    queues only the changes for a time later than the engine's current time,
    as the audio thread last published it. A change whose time has come
    becomes instead the parameter's due value, which the next block hands the
    patch once, at its start; a newer one replaces one that waits. So however
    many such changes come before a block, from however many threads, they
    hold no memory, and every one is followed by a hand-over of its value or
    a newer one, also one of the value the parameter holds already. Of one
    parameter, due values and queued changes (parameter events and bangs
    scheduled with scheduleEvent() included) reach the patch in the order each
    thread made them, also when a queued change's time has passed by the time
    a block takes it. The patch's reports do not replace a value set since the
    block began, nor one that waits to be handed over. Other events scheduled
    with scheduleEvent() reach the patch ahead of the due values of their block.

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
        change, or keeps it as the due value when its time has come on an interface
        that keeps only the latest due values (see the class). Lock-free; a due value
        allocates nothing, a queued change may. */
    void setParameterValue (ParameterIndex index, ParameterValue value, MillisecondTime time) override;

    ParameterValue convertToNormalizedParameterValue (ParameterIndex index, ParameterValue value) const override;
    ParameterValue convertFromNormalizedParameterValue (ParameterIndex index, ParameterValue normalizedValue) const override;
    ParameterValue constrainParameterValue (ParameterIndex index, ParameterValue value) const override;

    /** Queues a copy of the event; a parameter event's value (unconstrained) becomes the shadow. */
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

    /** Queues an event of an interface that keeps the latest due values: one that names
        a parameter is counted, behind the parameter's due value if one waits. */
    void enqueueInOrderWithDueValues (const EventVariant& event);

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

extern template class ShadowValueArray<ShadowValue>;
extern template class ShadowValueArray<AtomicShadowValue>;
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
