#pragma once

#include "runtime/EngineCore.h"
#include "runtime/EventQueue.h"
#include "runtime/ExternalDataHandler.h"
#include "runtime/ExternalDataRef.h"
#include "runtime/String.h"
#include "runtime/detail/CallWatch.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace PRT
{

/** A request to the audio thread to start or stop serving a queued parameter interface. */
struct ServiceNotification
{
    enum Type : std::int32_t
    {
        addInterface = 1,
        removeInterface = 2
    };

    std::int32_t type = 0;
    ParameterEventInterfaceImpl* parameterInterface = nullptr;
};

/**
    The engine a host drives: an EngineCore that runs on an audio thread while
    other threads exchange its patch, make queued parameter interfaces, apply
    or read presets, and lend it memory for the patch's data references.

    Exclusion. A patcher exchange (and, from another thread, a synchronous
    preset operation) and block processing never overlap. They meet on two
    atomic flags: the exclusive side sets `swapping` and busy-waits until
    `inProcess` is clear; process() sets `inProcess` and looks at `swapping`
    again, skipping the block (with silent outputs) when it is set. The audio
    thread never takes a lock and never waits.

    Threads. process() runs on the audio thread. setPatcher(),
    setPresetSync(), getPresetSync() and setExternalData() run on another
    thread (one at a time for setExternalData()). prepareToProcess() and the
    destructor run while no block is processed. createParameterInterface()
    may be called from any thread for the queued types (0 and 1) and never
    holds a block off; the synchronous types (2 and 3) belong on the engine's
    thread. setExternalDataHandler() may be called from any thread. The two
    mutexes are only ever taken by producers off the audio thread, never
    together.

    Published values. At the end of every block the audio thread copies the
    patch's parameter values into an array of atomics (the exchange gives it
    the new patch's length); a new queued interface starts from them, so it
    is made without touching the patch while blocks run. It also publishes
    the engine's time then, which producers of parameter changes compare
    their changes' times with.

    Calls on parameter interfaces that read the installed patch (names,
    infos, conversions, the constraining in setParameterValue) must not
    overlap a patcher exchange, which replaces the patch they read.
*/
class Engine : public EngineCore
{
public:
    Engine();
    ~Engine() override;

    //==============================================================================
    /** Sets the clock spacing and prepares the patch. Skipped (answering false,
        changing nothing) while the patch is being exchanged or another
        exclusive operation holds blocks off.
    */
    bool prepareToProcess (number sampleRate, Index maxBlockSize, bool force) override;

    /**
        Installs a patch (null installs a NullPatcher and answers false) while
        blocks may be running on the audio thread.

        Waits, busy, for the block in progress to end and holds further blocks
        off; the old patch's state is handed to the new one's initialisation,
        which is delivered in the next block between the start-up events; the
        new patch is prepared with the old one's sample rate and block size.
        Answers false, leaving the old patch installed and destroying the new
        one, when the audio thread does not leave process() within the
        exchange time-out (10 s), or when called from inside a block. Allocates.
    */
    bool setPatcher (UniquePtr<PatcherInterface> newPatcher) override;

    Index InitialActiveParameterInterfaces() const override { return 32; }

    /**
        Makes a parameter interface. Types 0 and 1 give a queued interface
        whose handle the caller owns (the engine keeps a share): it takes part
        in blocks from the next one. It starts from the values the engine
        published at the end of the last block (or of the last exchange or
        preset), and its first block reports to it every parameter the patch
        changed since, so blocks keep running while it is made and it waits
        for none. Types 2 and 3 give a synchronous or trigger interface,
        active at once (engine's thread only). A handler, when given, is bound
        to the new interface. Throws std::invalid_argument for any other type.
        Allocates; takes the engine's two mutexes in turn.
    */
    ParameterEventInterfaceUniquePtr createParameterInterface (ParameterEventInterface::Type type, EventHandler* handler) override;

    /** As above; a queued interface (type 0 or 1) hands the patch what `values` says of
        the values set with its setParameterValue() (see ParameterInterfaceAsyncImpl).
        Ignored for types 2 and 3. Throws
        std::invalid_argument for an interface that keeps the latest values and is
        given a handler. */
    ParameterEventInterfaceUniquePtr createParameterInterface (ParameterEventInterface::Type type, EventHandler* handler,
                                                               ParameterEventInterface::QueuedValues values);

    /**
        Runs one block on the audio thread: first takes in interface
        registrations, then the core's block. While the patch is being
        exchanged the block is skipped: the outputs are silent, nothing is
        delivered, time does not advance.
    */
    void process (ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs, Index frames,
                  const EventList<MidiEvent>* midiInput = nullptr, EventList<MidiEvent>* midiOutput = nullptr) override;

    /**
        Applies a preset at once. From another thread it holds blocks off
        while it runs (blocks starting meanwhile are silent); from inside a
        block, on the audio thread, it runs directly. During a patcher exchange
        the preset is discarded unapplied.
    */
    void setPresetSync (std::unique_ptr<PatcherState> preset) override;

    /** Reads the patch's preset at once, excluding blocks as setPresetSync()
        does. During a patcher exchange it answers an empty DummyPreset.
    */
    std::shared_ptr<PatcherState> getPresetSync() override;

    /** Applies the queued external-data requests, after the begin step of an installed
        external-data handler; at the start of each block, on the audio thread.
    */
    void beginProcessDataRefs() override;

    /** Gives the external-data handler that began the block its end step, then clears
        the references' touched flags; does nothing without one. On the audio thread.
    */
    void endProcessDataRefs() override;

    /**
        Installs a host's external-data handler, or with null removes the one
        installed; the engine does not own it. Any thread.

        The handler takes part from the next block that starts after the
        call. Every call is a new installation: a block that began before it
        gives the handler it installs no end step, even one built in the
        storage of the handler it replaced. When the call returns, the engine
        no longer calls the handler it replaced, so that one may be
        destroyed: the call waits (yielding) while the engine's thread is
        inside a call to a handler that may be the old one. Called from
        inside a handler's own call it does not wait; the replaced handler
        then gets no end step for that block. Allocates nothing.
    */
    void setExternalDataHandler (ExternalDataHandler* newHandler);

    /** During an exchange, re-targets the events set aside for the old patch's objects and keeps copies. */
    void updatePatcherEventTarget (const EventTarget* oldTarget, PatcherEventTarget* newTarget) override;

    /** During an exchange, keeps copies of the events set aside for the target. */
    void rescheduleEventTarget (const EventTarget* target) override;

    /** Takes every waiting interface registration and removal in order; on the audio thread. */
    void handleServiceQueue();

    /**
        The engine's current time as the audio thread last published it, in ms:
        the end of the last block processed, which is where the next block
        starts. While a block runs, the time it started at. So an event whose
        time is not later than this is due at the start of the next block. Any
        thread, lock-free.
    */
    MillisecondTime getPublishedCurrentTime() const noexcept { return publishedCurrentTime.load(); }

    /**
        Lends memory to the patch's data reference of that name: queues a set
        request for the audio thread, to take effect at the start of the next
        block. Nothing is queued, and the callback is never called, when the
        patch has no open reference of that name or the reference's type code
        differs from the given one. The callback is called at most once, with
        this memory, when the engine stops using it. One thread at a time;
        reads the record and its reference, so not while a block applies a
        request nor during a patcher exchange (the processor lends memory
        while audio is stopped). Answers whether the request was queued.
        Allocates.
    */
    bool setExternalData (const char* name, std::uint8_t* data, Index sizeInBytes, const DataType& type,
                          ExternalDataReleaseCallback releaseCallback);

protected:
    /** How long an exclusive operation waits for the block in progress. */
    std::chrono::steady_clock::duration exchangeTimeout = std::chrono::seconds (10);

    std::mutex interfaceListMutex;
    std::vector<std::shared_ptr<ParameterEventInterfaceImpl>> ownedInterfaces;
    std::unordered_map<String, std::shared_ptr<ExternalDataRef>, StringHasher> externalDataRefs;
    std::vector<ExternalDataRef*> externalDataRefList;
    SingleProducerEventQueue<ExternalDataEvent> externalDataQueue;
    std::atomic<ExternalDataHandler*> externalDataHandler{nullptr};
    std::mutex serviceMutex;
    SingleProducerEventQueue<ServiceNotification> serviceQueue;
    std::atomic<bool> swapping{false};
    std::atomic<bool> inProcess{false};

private:
    template <typename>
    friend class ParameterInterfaceAsyncImpl;

    /** The operations an external-data handler gets at the begin step, carried out on this engine. */
    class HandlerOperations final : public ExternalDataOperations
    {
    public:
        explicit HandlerOperations (Engine& engineToUse) noexcept
            : engine (engineToUse)
        {
        }

        void updateDataRef (Index position, std::uint8_t* data, Index sizeInBytes, const DataType& type) override;
        void releaseDataRef (Index position) override;

    private:
        Engine& engine;
    };

    /** Queues a request for the audio thread under serviceMutex. */
    void postServiceNotification (const ServiceNotification& notification);

    /** Takes `swapping` and waits for the block in progress to end, within the
        time-out. waitWhileTaken: whether to wait for another holder as well.
    */
    bool acquireExclusion (bool waitWhileTaken);
    void releaseExclusion();

    bool isInsideBlockOnThisThread() const noexcept;

    /** Copies the patch's parameter values into the published ones; while no other thread changes the patch. */
    void publishParameterValues() noexcept;

    /** Gives the published values the installed patch's parameter count, then publishes; under serviceMutex. */
    void resizePublishedParameterValues();

    /** A copy of the published values; under serviceMutex. Allocates. */
    std::vector<ParameterValue> copyPublishedParameterValues() const;

    void rebindExternalDataRefs();
    void releaseExternalDataRefs();

    /** The record's reference changed: the patch hears of it in the dispatch pass of this block. */
    void notifyDataRefUpdated (const ExternalDataRef& record);

    // Thread ids of the block in progress and of the holder of the exclusion,
    // so that a call from either thread back into the engine does not wait for itself.
    std::atomic<std::thread::id> processingThread{};
    std::atomic<std::thread::id> exclusionThread{};
    bool settingAsideEvents = false;

    // The patch's parameter values as of the last block's end: the length
    // changes only during an exchange, under serviceMutex; the values are
    // written by the thread that holds the patch and read by interface makers.
    std::unique_ptr<std::atomic<ParameterValue>[]> publishedParameterValues;
    Index numPublishedParameterValues = 0;

    // engineTime as of the last block's end, for other threads.
    std::atomic<MillisecondTime> publishedCurrentTime{0.0};

    // External-data handler calls, watched so that a remover can wait for the
    // one under way to end.
    HandlerOperations handlerOperations{*this};
    detail::CallWatch handlerCalls;
    std::atomic<std::uint64_t> numHandlerInstalls{0}; // bumped by every setExternalDataHandler() call
    ExternalDataHandler* blockDataHandler = nullptr;  // the handler given this block's begin step; engine's thread only
    std::uint64_t blockDataHandlerInstall = 0;        // numHandlerInstalls as that handler was given it; engine's thread only
};

} // namespace PRT
