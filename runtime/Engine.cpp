#include "runtime/Engine.h"

#include "runtime/DataRef.h"
#include "runtime/EventHandler.h"
#include "runtime/NullPatcher.h"
#include "runtime/ParameterInterfaceAsync.h"
#include "runtime/PatcherState.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace PRT
{

static_assert (std::atomic<std::thread::id>::is_always_lock_free, "the audio thread marks its blocks without a lock");

namespace
{
/** Silence on every given output channel over the block. */
void clearOutputs (SampleArray outputs, Index numOutputs, Index frames)
{
    if (outputs == nullptr || frames == 0)
        return;

    for (Index channel = 0; channel < numOutputs; ++channel)
        if (outputs[channel] != nullptr)
            std::fill_n (outputs[channel], frames, 0.0);
}

/** A queued interface's implementation with its two queues. */
template <typename S, typename Queue, typename OutgoingQueue = Queue>
std::shared_ptr<ParameterInterfaceAsyncImpl<S>> makeQueuedImpl (Engine& engine, EventHandler* handler, ParameterEventInterface::QueuedValues values)
{
    return std::make_shared<ParameterInterfaceAsyncImpl<S>> (engine, std::make_unique<Queue>(), std::make_unique<OutgoingQueue>(), handler, values);
}
} // namespace

Engine::Engine()
    : EngineCore (32)
{
}

Engine::~Engine()
{
    {
        std::lock_guard<std::mutex> lock (interfaceListMutex);

        // A handle that outlives the engine sees its interface inactive and
        // leaves the engine alone.
        for (const auto& owned : ownedInterfaces)
        {
            const auto keepAlive = owned;
            keepAlive->deactivate();
        }
    }

    releaseExternalDataRefs();

    // The interfaces may go with ownedInterfaces before the core destroys the
    // patch, so nothing the patch does on its way out may reach them.
    activeInterfaces.clear();
}

//==============================================================================
bool Engine::acquireExclusion (bool waitWhileTaken)
{
    const auto self = std::this_thread::get_id();

    // Nested inside this thread's own exclusive operation: waiting would never end.
    if (exclusionThread.load (std::memory_order_relaxed) == self)
        return false;

    const auto start = std::chrono::steady_clock::now();
    const auto timedOut = [this, start]
    { return std::chrono::steady_clock::now() - start > exchangeTimeout; };

    // One exclusive operation at a time.
    while (swapping.exchange (true))
        if (!waitWhileTaken || timedOut())
            return false;

    exclusionThread.store (self, std::memory_order_relaxed);

    // process() sets inProcess before it looks at swapping, and both sides use
    // sequentially consistent exchanges, so once inProcess reads clear here
    // no block runs until swapping is cleared again. No sleeping or yielding:
    // the block in progress is normally a few milliseconds from its end.
    while (inProcess.load())
    {
        if (timedOut())
        {
            releaseExclusion();
            return false;
        }
    }

    return true;
}

void Engine::releaseExclusion()
{
    exclusionThread.store (std::thread::id{}, std::memory_order_relaxed);
    swapping.exchange (false);
}

bool Engine::isInsideBlockOnThisThread() const noexcept
{
    return processingThread.load (std::memory_order_relaxed) == std::this_thread::get_id();
}

//==============================================================================
void Engine::process (ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs, Index frames,
                      const EventList<MidiEvent>* midiInput, EventList<MidiEvent>* midiOutputList)
{
    if (swapping.load())
    {
        clearOutputs (outputs, numOutputs, frames);
        return;
    }

    inProcess.exchange (true);

    if (swapping.load())
    {
        inProcess.exchange (false);
        clearOutputs (outputs, numOutputs, frames);
        return;
    }

    struct BlockEnd
    {
        Engine& engine;

        ~BlockEnd()
        {
            engine.processingThread.store (std::thread::id{}, std::memory_order_relaxed);
            engine.inProcess.exchange (false);
        }
    } blockEnd{*this};

    processingThread.store (std::this_thread::get_id(), std::memory_order_relaxed);

    handleServiceQueue();
    EngineCore::process (inputs, numInputs, outputs, numOutputs, frames, midiInput, midiOutputList);
    publishParameterValues();
    publishedCurrentTime.store (engineTime);
}

bool Engine::prepareToProcess (number sampleRate, Index maxBlockSize, bool force)
{
    if (swapping.load())
        return false;

    return EngineCore::prepareToProcess (sampleRate, maxBlockSize, force);
}

//==============================================================================
bool Engine::setPatcher (UniquePtr<PatcherInterface> newPatcher)
{
    const bool wasGivenPatcher = newPatcher != nullptr;

    if (newPatcher == nullptr)
        newPatcher.reset (new NullPatcher());

    // From inside a block the exchange would wait for itself.
    if (isInsideBlockOnThisThread() || !acquireExclusion (true))
        return false;

    struct ExchangeEnd
    {
        Engine& engine;

        ~ExchangeEnd()
        {
            engine.settingAsideEvents = false;
            engine.dispatchEvents.clear();
            engine.releaseExclusion();
        }
    } exchangeEnd{*this};

    // Interfaces registered before the exchange take part in it.
    handleServiceQueue();

    PatcherState carriedState;
    patcher->extractState (carriedState);
    const auto oldSampleRate = patcher->getSampleRate();
    const auto oldMaxBlockSize = patcher->getMaxBlockSize();

    // Events addressed to objects of the old patch are set aside: the new
    // patch's initialisation may re-target or reschedule them, the rest are dropped.
    EventList<EventVariant> kept (pendingEvents.capacity());

    for (auto& event : pendingEvents)
    {
        if (getEventTarget (event) != nullptr)
            dispatchEvents.addEvent (std::move (event));
        else
            kept.insertAt (kept.size(), std::move (event));
    }

    pendingEvents = std::move (kept);

    installPatcher (std::move (newPatcher));

    settingAsideEvents = true;
    initializePatcherInStartupBracket (carriedState);
    settingAsideEvents = false;

    rebindExternalDataRefs();
    dispatchEvents.clear();

    {
        // An interface made meanwhile started from the old patch's values and
        // posted itself before this point, so it is taken in here and
        // refreshed below; one made after it starts from the new patch's.
        std::lock_guard<std::mutex> lock (serviceMutex);
        resizePublishedParameterValues();
        handleServiceQueue();
    }

    for (auto* parameterInterface : activeInterfaces)
        parameterInterface->refreshParameterCountAndValues();

    // A patch installed into a running engine is ready for the next block; the
    // first patch of a new engine waits for prepareToProcess().
    if (oldSampleRate != 0 || oldMaxBlockSize != 0)
    {
        if (oldSampleRate > 0)
            minClockInterval = 1000.0 / oldSampleRate;

        patcher->prepareToProcess (oldSampleRate, oldMaxBlockSize, false);
    }

    return wasGivenPatcher;
}

void Engine::updatePatcherEventTarget (const EventTarget* oldTarget, PatcherEventTarget* newTarget)
{
    // Outside an exchange dispatchEvents holds a running pass, whose events must not be copied.
    if (!settingAsideEvents)
        return;

    for (std::size_t i = 0; i < dispatchEvents.size(); ++i)
    {
        auto& event = dispatchEvents[i];

        if (getEventTarget (event) == oldTarget)
        {
            setEventTarget (event, newTarget);
            pendingEvents.addEvent (event);
        }
    }
}

void Engine::rescheduleEventTarget (const EventTarget* target)
{
    if (!settingAsideEvents)
        return;

    for (std::size_t i = 0; i < dispatchEvents.size(); ++i)
        if (getEventTarget (dispatchEvents[i]) == target)
            pendingEvents.addEvent (dispatchEvents[i]);
}

//==============================================================================
ParameterEventInterfaceUniquePtr Engine::createParameterInterface (ParameterEventInterface::Type type, EventHandler* handler)
{
    return createParameterInterface (type, handler, ParameterEventInterface::QueuedValues::everyChange);
}

ParameterEventInterfaceUniquePtr Engine::createParameterInterface (ParameterEventInterface::Type type, EventHandler* handler,
                                                                   ParameterEventInterface::QueuedValues values)
{
    switch (type)
    {
        case ParameterEventInterface::Synchronous:
        case ParameterEventInterface::Trigger:
            return EngineCore::createParameterInterface (type, handler);

        case ParameterEventInterface::SingleProducerQueued:
        case ParameterEventInterface::MultiProducerQueued:
            if (values == ParameterEventInterface::QueuedValues::latestValue && handler != nullptr)
                throw std::invalid_argument ("an interface that keeps the latest values has no handler");

            break;

        default:
            throw std::invalid_argument ("unknown parameter interface type");
    }

    std::unique_ptr<ParameterInterfaceAsync> handle;

    const auto registerAndMakeHandle = [this, &handle, handler] (auto typedImpl)
    {
        // Registered before the handle exists: a handle always has an engine share behind it.
        {
            std::lock_guard<std::mutex> lock (interfaceListMutex);

            ownedInterfaces.erase (std::remove_if (ownedInterfaces.begin(), ownedInterfaces.end(), [] (const auto& owned)
                                                   { return !owned->isActive(); }),
                                   ownedInterfaces.end());
            ownedInterfaces.push_back (typedImpl);
        }

        handle = std::make_unique<ParameterInterfaceAsync> (typedImpl);

        if (handler != nullptr)
            handler->eventInterface = handle.get();

        // The patch is not read here: blocks may be running. The values are
        // taken and the interface posted in one step under serviceMutex, as
        // an exchange publishes a new patch's values and takes in waiting
        // interfaces in one step, so the interface either starts from the new
        // patch's values or is refreshed by the exchange. Only now may the
        // audio thread see it: it is complete, bound and kept alive by the
        // engine's share for as long as a block can reach it.
        std::lock_guard<std::mutex> lock (serviceMutex);
        typedImpl->startFromPublishedValues (copyPublishedParameterValues());
        serviceQueue.enqueue (ServiceNotification{ServiceNotification::addInterface, typedImpl.get()});
    };

    if (type == ParameterEventInterface::MultiProducerQueued)
        // Only the engine's thread produces what goes out: through a token of
        // its own, so that the queue's blocks are reused from block to block.
        registerAndMakeHandle (makeQueuedImpl<AtomicShadowValue, MultiProducerEventQueue<EventVariant>, OwnedProducerEventQueue<EventVariant>> (*this, handler, values));
    else if (handler != nullptr)
        registerAndMakeHandle (makeQueuedImpl<ShadowValue, SingleProducerEventQueue<EventVariant>> (*this, handler, values));
    else
        registerAndMakeHandle (makeQueuedImpl<AtomicShadowValue, SingleProducerEventQueue<EventVariant>> (*this, handler, values));

    return handle;
}

void Engine::publishParameterValues() noexcept
{
    const auto count = std::min (numPublishedParameterValues, patcher->getNumParameters());

    for (Index i = 0; i < count; ++i)
        publishedParameterValues[i].store (patcher->getParameterValue (i), std::memory_order_relaxed);
}

void Engine::resizePublishedParameterValues()
{
    const auto count = patcher->getNumParameters();

    if (count != numPublishedParameterValues)
    {
        publishedParameterValues = std::make_unique<std::atomic<ParameterValue>[]> (static_cast<std::size_t> (count));
        numPublishedParameterValues = count;
    }

    publishParameterValues();
}

std::vector<ParameterValue> Engine::copyPublishedParameterValues() const
{
    std::vector<ParameterValue> values (static_cast<std::size_t> (numPublishedParameterValues));

    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = publishedParameterValues[i].load (std::memory_order_relaxed);

    return values;
}

void Engine::postServiceNotification (const ServiceNotification& notification)
{
    std::lock_guard<std::mutex> lock (serviceMutex);
    serviceQueue.enqueue (notification);
}

void Engine::handleServiceQueue()
{
    ServiceNotification notification;

    while (serviceQueue.dequeue (notification))
    {
        auto* parameterInterface = notification.parameterInterface;

        if (parameterInterface == nullptr)
            continue;

        if (notification.type == ServiceNotification::addInterface)
        {
            addToActiveInterfaces (parameterInterface);
        }
        else if (notification.type == ServiceNotification::removeInterface)
        {
            removeFromActiveInterfaces (parameterInterface);
            parameterInterface->deactivate();
        }
    }
}

//==============================================================================
void Engine::setPresetSync (std::unique_ptr<PatcherState> preset)
{
    // Inside a block on this thread the patch is ours already.
    if (isInsideBlockOnThisThread())
    {
        EngineCore::setPresetSync (std::move (preset));
        return;
    }

    // During an exchange the preset is dropped unapplied.
    if (!acquireExclusion (false))
        return;

    struct ExclusionEnd
    {
        Engine& engine;
        ~ExclusionEnd() { engine.releaseExclusion(); }
    } exclusionEnd{*this};

    EngineCore::setPresetSync (std::move (preset));

    // Interfaces made before the next block start from the preset's values.
    publishParameterValues();
}

std::shared_ptr<PatcherState> Engine::getPresetSync()
{
    if (isInsideBlockOnThisThread())
        return EngineCore::getPresetSync();

    if (!acquireExclusion (false))
        return std::make_shared<DummyPreset>();

    struct ExclusionEnd
    {
        Engine& engine;
        ~ExclusionEnd() { engine.releaseExclusion(); }
    } exclusionEnd{*this};

    return EngineCore::getPresetSync();
}

//==============================================================================
bool Engine::setExternalData (const char* name, std::uint8_t* data, Index sizeInBytes, const DataType& type,
                              ExternalDataReleaseCallback releaseCallback)
{
    const auto found = externalDataRefs.find (String (name));

    if (found == externalDataRefs.end())
        return false;

    const auto* reference = found->second->getDataRef();

    if (reference == nullptr || reference->getType().type != type.type)
        return false;

    return externalDataQueue.enqueue (ExternalDataEvent (name, data, sizeInBytes, type, ExternalDataEvent::set, std::move (releaseCallback)));
}

void Engine::setExternalDataHandler (ExternalDataHandler* newHandler)
{
    // Counted before the handler is published, so that the engine's thread,
    // when it finds this handler at the end of a block that began before it,
    // also finds the count moved on (endProcessDataRefs()).
    numHandlerInstalls.fetch_add (1);
    externalDataHandler.exchange (newHandler);

    // The engine's thread looks the handler up inside a watched call: one that
    // starts after the exchange above finds the new handler, and only the call
    // under way now may still be using the old one.
    handlerCalls.waitForCallUnderWay();
}

void Engine::beginProcessDataRefs()
{
    blockDataHandler = nullptr;

    if (!externalDataRefList.empty())
    {
        const detail::CallWatch::Call call (handlerCalls);

        if (auto* handler = externalDataHandler.load(); handler != nullptr)
        {
            // Read before the handler is called, so that installations made
            // from inside its call count as later ones.
            blockDataHandler = handler;
            blockDataHandlerInstall = numHandlerInstalls.load();
            handler->processBegin (static_cast<Index> (externalDataRefList.size()), externalDataRefList.data(), handlerOperations);
        }
    }

    ExternalDataEvent request;

    while (externalDataQueue.dequeue (request))
    {
        if (request.name == nullptr)
            continue;

        const auto found = externalDataRefs.find (*request.name);

        if (found == externalDataRefs.end())
            continue;

        auto& record = *found->second;

        if (request.action == ExternalDataEvent::release)
        {
            record.updateDataRef (nullptr, 0);
            record.setReleaseCallback (nullptr);
        }
        else if (request.action == ExternalDataEvent::set)
        {
            record.updateDataRef (request.data, request.sizeInBytes);
            record.getDataRef()->setType (request.type);
            record.setReleaseCallback (std::move (request.releaseCallback));
        }

        notifyDataRefUpdated (record);
    }
}

void Engine::endProcessDataRefs()
{
    auto* const begun = std::exchange (blockDataHandler, nullptr);

    if (begun == nullptr)
        return;

    const detail::CallWatch::Call call (handlerCalls);

    // A handler removed or replaced since the begin step hears no more of this
    // block. The address alone cannot tell: a handler built where a removed one
    // was destroyed has the same one. Any installation after the begin step
    // that this load sees was counted before it was published, so the count
    // read next differs from the one read at the begin step.
    if (externalDataHandler.load() != begun || numHandlerInstalls.load() != blockDataHandlerInstall)
        return;

    begun->processEnd (static_cast<Index> (externalDataRefList.size()), externalDataRefList.data());

    for (auto* record : externalDataRefList)
        if (auto* reference = record->getDataRef())
            reference->setTouched (false);
}

void Engine::notifyDataRefUpdated (const ExternalDataRef& record)
{
    // Lands in this block's dispatch pass, so the patch sees the change before it processes.
    scheduleEvent (DataRefEvent{record.getIndex(), engineTime, DataRefEvent::updated, patcher->parentEventTarget});
}

void Engine::HandlerOperations::updateDataRef (Index position, std::uint8_t* data, Index sizeInBytes, const DataType& type)
{
    if (position >= engine.externalDataRefList.size())
        return;

    auto& record = *engine.externalDataRefList[static_cast<std::size_t> (position)];
    auto* reference = record.getDataRef();

    // Records are bound whenever a block runs; this only keeps a misuse from throwing on the audio thread.
    if (reference == nullptr)
        return;

    // Memory of another kind than the reference holds is not bound: the reference is left without any.
    const auto typeCode = reference->getType().type;

    if (typeCode != DataType::untyped && typeCode == type.type)
    {
        record.updateDataRef (data, sizeInBytes);
        reference->setType (type);
    }
    else
    {
        record.updateDataRef (nullptr, 0);
    }

    engine.notifyDataRefUpdated (record);
}

void Engine::HandlerOperations::releaseDataRef (Index position)
{
    if (position >= engine.externalDataRefList.size())
        return;

    auto& record = *engine.externalDataRefList[static_cast<std::size_t> (position)];

    if (record.getDataRef() == nullptr)
        return;

    record.updateDataRef (nullptr, 0);
    engine.notifyDataRefUpdated (record);
}

void Engine::rebindExternalDataRefs()
{
    for (auto& entry : externalDataRefs)
        entry.second->unbind();

    const auto numDataRefs = patcher->getNumDataRefs();
    externalDataRefList.clear();
    externalDataRefList.reserve (static_cast<std::size_t> (numDataRefs));

    for (Index i = 0; i < numDataRefs; ++i)
    {
        const auto index = static_cast<DataRefIndex> (i);
        auto* reference = patcher->getDataRef (index);

        // References the patch keeps to itself, or that nothing could name, are not open to the host.
        if (reference == nullptr || reference->isInternal() || reference->getName() == nullptr || *reference->getName() == 0)
            continue;

        String key (reference->getName());
        ExternalDataRef* record = nullptr;

        if (const auto found = externalDataRefs.find (key); found != externalDataRefs.end())
        {
            found->second->rebind (index, reference);
            record = found->second.get();
        }
        else
        {
            auto created = std::make_shared<ExternalDataRef> (index, reference, reference->getName());
            record = created.get();
            externalDataRefs.emplace (std::move (key), std::move (created));
        }

        externalDataRefList.push_back (record);
    }

    // Names the new patch does not have: the records go, and lent memory with them.
    for (auto it = externalDataRefs.begin(); it != externalDataRefs.end();)
    {
        if (it->second->getDataRef() == nullptr)
        {
            it->second->releaseMemory();
            it = externalDataRefs.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

void Engine::releaseExternalDataRefs()
{
    for (auto& entry : externalDataRefs)
        entry.second->releaseMemory();

    externalDataRefList.clear();
    externalDataRefs.clear();
}

} // namespace PRT
