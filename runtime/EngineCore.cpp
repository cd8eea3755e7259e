/*
 * Runs one patch: keeps time-stamped events in order, delivers those that are due, lets the patch
 * render its audio block and reports the results to the registered parameter interfaces. Waiting
 * events sit in pendingEvents; processEventsUntil moves the due ones into dispatchEvents and walks
 * them before the audio is rendered. While one is being delivered, dispatchContext points at its
 * place in that walk, and scheduleEvent uses it to decide which list a new event joins. engineTime
 * is the start of the current block in milliseconds, and process moves it on as its last step. The
 * flag inStartupOrPreset changes how parameter changes are reported.
 */
#include "runtime/EngineCore.h"

#include "runtime/EventHandler.h"
#include "runtime/EventSender.h"
#include "runtime/NullPatcher.h"
#include "runtime/ParameterInterfaceSync.h"
#include "runtime/PatcherState.h"
#include "runtime/PatcherStateDummy.h"

#include <algorithm>
#include <cmath>

namespace PRT
{

EngineCore::EngineCore()
    : EngineCore (4)
{
}

// A NullPatcher is in place from the start, so the forwarding methods can dereference patcher
// without a null check.
EngineCore::EngineCore (Index initialActiveInterfaces)
    : patcher (new NullPatcher())
{
    // This only reserves room; more interfaces than this can still be added.
    activeInterfaces.reserve (static_cast<std::size_t> (initialActiveInterfaces));
}

EngineCore::~EngineCore()
{
    // The callback and the queued events go before the patch does, since events can carry pointers
    // to targets inside it. activeInterfaces holds plain pointers, so clearing it destroys no
    // interface.
    scheduleCallback = nullptr;
    pendingEvents.clear();
    dispatchEvents.clear();
    activeInterfaces.clear();
    patcher.reset();
}

//==============================================================================
PatcherInterface& EngineCore::getPatcher() const { return *patcher; }

// Returns true whatever the patch makes of the values. At 48000 Hz minClockInterval becomes 1000 /
// 48000, about 0.0208 ms, which is the length of one sample.
bool EngineCore::prepareToProcess (number sampleRate, Index maxBlockSize, bool force)
{
    // A rate that is not above 0 leaves the clock spacing as it was rather than
    // making it infinite.
    if (sampleRate > 0)
        minClockInterval = 1000.0 / sampleRate;

    patcher->prepareToProcess (sampleRate, maxBlockSize, force);
    return true;
}

Index EngineCore::getNumParameters() const { return patcher->getNumParameters(); }
const char* EngineCore::getParameterName (ParameterIndex index) const { return patcher->getParameterName (index); }
const char* EngineCore::getParameterId (ParameterIndex index) const { return patcher->getParameterId (index); }
void EngineCore::getParameterInfo (ParameterIndex index, ParameterInfo* info) const { patcher->getParameterInfo (index, info); }
ParameterValue EngineCore::getParameterValue (ParameterIndex index) { return patcher->getParameterValue (index); }
void EngineCore::setParameterValue (ParameterIndex, ParameterValue, MillisecondTime) {}

ParameterValue EngineCore::convertToNormalizedParameterValue (ParameterIndex index, ParameterValue value) const
{
    return patcher->convertToNormalizedParameterValue (index, value);
}

ParameterValue EngineCore::convertFromNormalizedParameterValue (ParameterIndex index, ParameterValue normalizedValue) const
{
    return patcher->convertFromNormalizedParameterValue (index, normalizedValue);
}

ParameterValue EngineCore::constrainParameterValue (ParameterIndex index, ParameterValue value) const
{
    return patcher->constrainParameterValue (index, value);
}

std::int64_t EngineCore::getProbingChannels (MessageTag outletId) const
{
    return static_cast<const ProbingInterface&> (*patcher).getProbingChannels (outletId);
}

void EngineCore::setScheduleCallback (ScheduleCallback callback) { scheduleCallback = std::move (callback); }

//==============================================================================
void EngineCore::installPatcher (UniquePtr<PatcherInterface> newPatcher)
{
    // If the caller passes the patch that is already installed, two owners hold the same pointer.
    // Releasing the argument keeps its destructor from deleting the patch still in use.
    if (newPatcher.get() != patcher.get())
        patcher = std::move (newPatcher);
    else
        (void) newPatcher.release();

    // Both links are set before initialize runs, because the patch may call back into the engine
    // from there. A null parentEventTarget marks the top-level patch, a case sendOutlet handles
    // separately.
    patcher->engine = this;
    patcher->parentEventTarget = nullptr;
}

void EngineCore::initializePatcherInStartupBracket (PatcherStateInterface& state)
{
    // The bracket is queued rather than applied here: inStartupOrPreset changes only when
    // deliverEvent reaches these two events. What initialize schedules for engineTime therefore
    // sits between them and is delivered with the flag set.
    scheduleEvent (StartupEvent{engineTime, StartupEvent::begin});
    patcher->initialize (state);
    scheduleEvent (StartupEvent{engineTime, StartupEvent::end});
}

bool EngineCore::setPatcher (UniquePtr<PatcherInterface> newPatcher)
{
    // A null argument means "no patch" and is replaced, which keeps patcher non-null for the rest
    // of the class.
    if (newPatcher == nullptr)
        newPatcher.reset (new NullPatcher());

    // Events addressed to objects of the old patch have nowhere to go.
    EventList<EventVariant> kept (pendingEvents.capacity());
    // The events are visited in time order and appended at the end, so the new list is sorted
    // without searching for positions.
    for (auto& event : pendingEvents)
        if (getEventTarget (event) == nullptr)
            kept.insertAt (kept.size(), std::move (event));

    pendingEvents = std::move (kept);

    // Moving the new patch in destroys the old one, so the events pointing into it have to be gone
    // by now.
    installPatcher (std::move (newPatcher));

    PatcherStateDummy state;
    initializePatcherInStartupBracket (state);

    // The interfaces outlive the change of patch, so what they hold about the old patch's
    // parameters has to be refreshed, and only after the new one is initialized.
    for (auto* parameterInterface : activeInterfaces)
        parameterInterface->refreshParameterCountAndValues();

    return true;
}

// The caller owns the returned interface while the engine keeps a plain pointer to it. It must
// leave through removeFromActiveInterfaces before it is destroyed, or the next loop over
// activeInterfaces reads freed memory. Each type other than Trigger gets a ParameterInterfaceSync.
ParameterEventInterfaceUniquePtr EngineCore::createParameterInterface (ParameterEventInterface::Type type, EventHandler* handler)
{
    std::unique_ptr<ParameterInterfaceSync> created;

    if (type == ParameterEventInterface::Trigger)
        created = std::make_unique<ParameterInterfaceTrigger> (*this, handler);
    else
        created = std::make_unique<ParameterInterfaceSync> (*this, handler);

    addToActiveInterfaces (created.get());

    if (handler != nullptr)
        handler->eventInterface = created.get();

    created->refreshParameterCountAndValues();
    return created;
}

void EngineCore::addToActiveInterfaces (ParameterEventInterfaceImpl* parameterInterface)
{
    activeInterfaces.push_back (parameterInterface);
}

void EngineCore::removeFromActiveInterfaces (ParameterEventInterfaceImpl* parameterInterface)
{
    // A pointer that is not in the list changes nothing, and one that was added twice is removed
    // in both places.
    activeInterfaces.erase (std::remove (activeInterfaces.begin(), activeInterfaces.end(), parameterInterface), activeInterfaces.end());
}

//==============================================================================
MillisecondTime EngineCore::samplesToMilliseconds (double samples) const
{
    // A patch that is not prepared (rate 0) or reports a nonsensical rate
    // advances no time, rather than an infinite or NaN one.
    const auto sampleRate = patcher->getSampleRate();

    // The test is negated so that NaN, which fails every comparison, also returns 0.
    if (!(sampleRate > 0))
        return 0.0;

    // For example, 480 samples at 48000 Hz give 480 * (1000 / 48000) = 10 ms.
    return samples * (1000.0 / sampleRate);
}

void EngineCore::process (ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs, Index frames,
                          const EventList<MidiEvent>* midiInput, EventList<MidiEvent>* midiOutputList)
{
    // The end of the block is worked out first, while engineTime keeps the start until the last
    // line, so that what is sent during the block is stamped with its start.
    const MillisecondTime endTime = samplesToMilliseconds (static_cast<double> (frames)) + engineTime;

    // A patch with a fixed vector size cannot render another block length: the outputs are
    // silenced and the patch is not called. Time still moves on, so events already waiting are
    // delivered in the next block that does run.
    if (frames != patcher->getMaxBlockSize() && patcher->hasFixedVectorSize())
    {
        for (Index channel = 0; channel < numOutputs; ++channel)
            std::fill_n (outputs[channel], frames, 0.0);
    }
    else
    {
        // The output list is only valid during this call, also when it ends by an exception.
        struct MidiOutputReset
        {
            EventList<MidiEvent>*& list;
            ~MidiOutputReset() { list = nullptr; }
        } midiOutputReset{midiOutput};

        beginProcessDataRefs();

        if (midiInput != nullptr)
            for (const auto& midiEvent : *midiInput)
                pendingEvents.addEvent (EventVariant (midiEvent));

        // This is set before events are delivered, because the patch may send MIDI from an event
        // as well as from its audio processing.
        midiOutput = midiOutputList;

        // Changes queued by the interfaces are collected before delivery starts, so those that are
        // due take effect in this block.
        for (auto* parameterInterface : activeInterfaces)
            parameterInterface->drainIncomingQueueToEventList (pendingEvents, engineTime);

        processEventsUntil (endTime);

        // While this flag is set, sendOutlet queues its values for later instead of calling the
        // target at once.
        inPatcherProcess = true;
        const Index numPatchInputs = std::min (patcher->getNumInputChannels() + patcher->getNumSignalInParameters(), numInputs);
        // This count is left uncapped, unlike the inputs. The call below caps it, and the
        // silencing loop starts from it: a patch with 2 outputs in a host with 4 has channels 2
        // and 3 cleared, while in a host with 1 the loop does not run.
        const Index numPatchOutputs = patcher->getNumOutputChannels() + patcher->getNumSignalOutParameters();

        try
        {
            patcher->process (inputs, numPatchInputs, outputs, std::min (numPatchOutputs, numOutputs), frames);
        }
        catch (...)
        {
            // Without this reset, outlets sent after a failed block would still be queued as if
            // the patch were rendering.
            inPatcherProcess = false;
            throw;
        }

        if (frames != 0)
            for (Index channel = numPatchOutputs; channel < numOutputs; ++channel)
                std::fill_n (outputs[channel], frames, 0.0);

        inPatcherProcess = false;

        for (auto* parameterInterface : activeInterfaces)
        {
            parameterInterface->pushDirtyParameters (engineTime);

            // The event goes out once per interface, however often presetTouched was called. The
            // flag is cleared only after the loop so that every interface sees it.
            if (presetWasTouched)
                parameterInterface->pushOutgoingEvent (PresetEvent{engineTime, PresetEvent::touched});

            parameterInterface->notifyOutgoingEvents();
        }

        presetWasTouched = false;
        endProcessDataRefs();
    }

    midiOutput = nullptr;
    engineTime = endTime;
}

//==============================================================================
void EngineCore::processEventsUntil (MillisecondTime time)
{
    // A time before engineTime is raised to it, so delivery does not run backwards.
    const MillisecondTime untilTime = std::max (engineTime, time);

    // The list is sorted, so the index of the first later event is also the number of events that
    // are due.
    const auto numDue = pendingEvents.firstIndexLaterThan (untilTime);

    // Due events are moved to a list of their own before any is delivered. Delivery can then add
    // to pendingEvents without disturbing the walk.
    for (std::size_t i = 0; i < numDue; ++i)
        dispatchEvents.addEvent (std::move (pendingEvents[i]));

    pendingEvents.eraseFront (numDue);

    PatcherEventTarget* patcherTarget = patcher.get();
    const PatcherEventSender sender (patcherTarget, patcherTarget, getCurrentTime());

    std::size_t position = 0;

    try
    {
        // The list can grow while it is delivered: its size is read again at every step.
        while (position < dispatchEvents.size())
        {
            // Each event gets a fresh context, whose last field is the insertion point for overdue
            // events: it starts directly behind the event being delivered.
            DispatchContext context{this, untilTime, position, position + 1};
            dispatchContext = &context;
            deliverEvent (sender, position);
            dispatchContext = nullptr;
            ++position;
        }
    }
    catch (...)
    {
        // The context lives on the stack of the loop, so the pointer must not outlast it. The
        // remaining due events are dropped too; left in the list, they would be walked again from
        // index 0 on the next call, along with those already delivered.
        dispatchContext = nullptr;
        dispatchEvents.clear();
        throw;
    }

    dispatchEvents.clear();
}

void EngineCore::deliverEvent (const PatcherEventSender& sender, std::size_t position)
{
    // Delivery may schedule events into dispatchEvents, which can move its
    // storage: whatever is needed after a call into the patch is copied first.
    auto& event = dispatchEvents[position];

    switch (getEventKind (event))
    {
        case EventKind::preset:
        {
            const PresetEvent presetEvent = std::get<PresetEvent> (event);
            handlePresetEvent (presetEvent);
            break;
        }

        case EventKind::startup:
        {
            const StartupEvent startup = std::get<StartupEvent> (event);
            sendOutgoingEvent (startup);
            // Parameter changes delivered from here until the matching end event are pushed
            // straight to the interfaces by notifyParameterValueChanged.
            inStartupOrPreset = (startup.type == StartupEvent::begin);
            break;
        }

        case EventKind::midi:
        {
            const EventVariant midiCopy = event;
            sender.sendEvent (midiCopy);
            break;
        }

        default:
            sender.sendEvent (event);
            break;
    }
}

//==============================================================================
void EngineCore::applyClockSpacing (ClockEvent& clock) const
{
    // Keeps two events of the same clock and target at least minClockInterval apart. Without it, a
    // clock that reschedules itself with no delay would keep landing at the current time and the
    // walk in processEventsUntil would not end. It reads dispatchContext, so it may only be called
    // during delivery.
    const auto current = dispatchContext->position;
    const MillisecondTime currentTime = getEventTime (dispatchEvents[current]);

    if (!(minClockInterval > clock.time - currentTime))
        return;

    // The scan starts at the current event and goes back through those already delivered. With an
    // interval of 0.02 ms, a clock delivered at 10.00 that asks for 10.00 again finds itself first
    // and is moved to 10.02.
    for (std::size_t i = current + 1; i-- > 0;)
    {
        const auto& earlier = dispatchEvents[i];

        // The list is in time order, so everything before this event is at least as far away and
        // cannot matter.
        if (clock.time - getEventTime (earlier) > minClockInterval)
            break;

        if (const auto* other = std::get_if<ClockEvent> (&earlier))
        {
            if (other->clockId == clock.clockId && other->eventTarget == clock.eventTarget)
            {
                clock.time = other->time + minClockInterval;
                break;
            }
        }
    }
}

void EngineCore::scheduleEvent (EventVariant event)
{
    // Outside delivery there is no walk to join: the event waits until processEventsUntil next
    // runs, even if its time has already passed.
    if (dispatchContext == nullptr)
    {
        pendingEvents.addEvent (std::move (event));
        return;
    }

    auto& context = *dispatchContext;

    // The spacing may move the clock to a later time, so it has to come before the time is read
    // below.
    if (auto* clock = std::get_if<ClockEvent> (&event))
        applyClockSpacing (*clock);

    const MillisecondTime time = getEventTime (event);

    // An event after the end of this walk waits for a later one. The negated test also sends a NaN
    // time here, keeping it out of the list being walked.
    if (!(time <= context.untilTime))
    {
        pendingEvents.addEvent (std::move (event));
        return;
    }

    const MillisecondTime currentTime = getEventTime (dispatchEvents[context.position]);

    if (time < currentTime)
    {
        // Overdue: it is delivered right after the event being delivered (after
        // any others scheduled the same way), at that event's time, so that it
        // is neither skipped nor met twice and the list stays in time order.
        setEventTime (event, currentTime);
        // Suppose the event at index 3 with time 5.0 is being delivered and one for 4.0 arrives:
        // it gets time 5.0 and goes to index 4, and the next overdue one goes to index 5. They are
        // thus delivered in the order they were scheduled.
        dispatchEvents.insertAt (context.lateInsertionPoint, std::move (event));
        ++context.lateInsertionPoint;
        return;
    }

    // Not earlier than the current event, so in the sorted list it lands after
    // it and after the overdue events placed there, which carry its time: the
    // insertion point stays where it is.
    dispatchEvents.addEvent (std::move (event));
}

void EngineCore::scheduleClockEvent (EventTarget* target, ClockId clockId, MillisecondTime time)
{
    scheduleEvent (ClockEvent{clockId, time, 0.0, false, target});

    // The callback gets the time that was asked for. Any spacing applied to the clock changed only
    // the queued event.
    if (scheduleCallback)
        scheduleCallback (time);
}

void EngineCore::scheduleClockEventWithValue (EventTarget* target, ClockId clockId, MillisecondTime time, ParameterValue value)
{
    scheduleEvent (ClockEvent{clockId, time, value, true, target});

    if (scheduleCallback)
        scheduleCallback (time);
}

// Takes the matching clocks that are still undelivered out of both lists and, if execute is set,
// delivers them at once instead of at their own times.
template <typename Matches>
void EngineCore::flushMatchingClockEvents (Matches&& matches, bool execute)
{
    // Matches are taken out of both lists before any is delivered, because a
    // delivered clock may schedule or flush events and so move the lists.
    EventList<EventVariant> localScratch (0);
    // The outermost flush reuses flushScratch and its storage. A flush started by a clock
    // delivered below needs a list of its own, because the outer loop is still reading
    // flushScratch.
    auto& taken = flushDepth == 0 ? flushScratch : localScratch;
    ++flushDepth;

    struct DepthGuard
    {
        int& depth;
        ~DepthGuard() { --depth; }
    } guard{flushDepth};

    // Events can be left here if an earlier flush ended by an exception.
    taken.clear();

    // Answers how many of the removed events sat before insertionPoint.
    auto takeMatches = [&] (EventList<EventVariant>& from, std::size_t start, std::size_t insertionPoint)
    {
        // Survivors are shifted down in place, which keeps their order. From A, x, B, x, C with x
        // matching, B moves to index 1 and C to index 2, and the list is cut to 3 entries.
        std::size_t kept = start;
        std::size_t removedBefore = 0;

        for (std::size_t i = start; i < from.size(); ++i)
        {
            if (matches (from[i]))
            {
                taken.insertAt (taken.size(), std::move (from[i]));

                if (i < insertionPoint)
                    ++removedBefore;
            }
            else if (kept != i)
            {
                from[kept++] = std::move (from[i]);
            }
            else
            {
                ++kept;
            }
        }

        from.truncate (kept);
        return removedBefore;
    };

    if (dispatchContext != nullptr)
    {
        // Overdue events taken out from before the insertion point move it back,
        // so that the next one still goes right after the current event and not
        // past the end of the list or behind later events.
        auto& context = *dispatchContext;
        // The search starts behind the current event, since removing anything up to it would shift
        // the index the walk depends on. With position 3, overdue events at 4 and 5 and an
        // insertion point of 6, taking out the one at 4 moves the other to 4 and the insertion
        // point to 5.
        context.lateInsertionPoint -= takeMatches (dispatchEvents, context.position + 1, context.lateInsertionPoint);
    }

    takeMatches (pendingEvents, 0, 0);

    if (execute && !taken.empty())
    {
        PatcherEventTarget* patcherTarget = patcher.get();
        const PatcherEventSender sender (patcherTarget, patcherTarget, getCurrentTime());

        // These bypass the queue, and dispatchContext still names the event whose delivery asked
        // for the flush, if there is one. What they schedule is placed relative to that event.
        for (std::size_t i = 0; i < taken.size(); ++i)
            sender.sendEvent (taken[i]);
    }

    taken.clear();
}

void EngineCore::flushClockEvents (EventTarget* target, ClockId clockId, bool execute)
{
    flushMatchingClockEvents ([target, clockId] (const EventVariant& event)
                              {
        const auto* clock = std::get_if<ClockEvent> (&event);
        return clock != nullptr && clock->eventTarget == target && clock->clockId == clockId; },
                              execute);
}

void EngineCore::flushClockEventsWithValue (EventTarget* target, ClockId clockId, ParameterValue value, bool execute)
{
    // The value is compared exactly. Clocks scheduled without a value carry 0.0, so they match a
    // value of 0 as well.
    flushMatchingClockEvents ([target, clockId, value] (const EventVariant& event)
                              {
        const auto* clock = std::get_if<ClockEvent> (&event);
        return clock != nullptr && clock->eventTarget == target && clock->clockId == clockId && clock->value == value; },
                              execute);
}

//==============================================================================
void EngineCore::sendOutgoingEvent (const EventVariant& event)
{
    for (auto* parameterInterface : activeInterfaces)
        parameterInterface->pushOutgoingEvent (event);
}

void EngineCore::notifyParameterValueChanged (ParameterIndex index, ParameterValue value, bool ignoreValue)
{
    ParameterEvent source;

    // If the change happens while a parameter event is being delivered, that event goes along as
    // its source, even when it is for another parameter. With ignoreValue, or outside such a
    // delivery, the source stays a default event.
    if (dispatchContext != nullptr && !ignoreValue)
        if (const auto* current = std::get_if<ParameterEvent> (&dispatchEvents[dispatchContext->position]))
            source = *current;

    for (auto* parameterInterface : activeInterfaces)
    {
        if (!inStartupOrPreset)
            parameterInterface->notifyParameterValueChanged (source, index, value);
        else
            parameterInterface->pushOutgoingEvent (ParameterEvent{index, engineTime, value, source.source, nullptr});
    }
}

void EngineCore::scheduleParameterChange (ParameterIndex index, ParameterValue value, MillisecondTime delay)
{
    // The change is only queued here; the patch sees it when deliverEvent reaches it.
    scheduleEvent (ParameterEvent{index, getCurrentTime() + delay, value, nullptr, nullptr});
}

void EngineCore::scheduleParameterBang (ParameterIndex index, MillisecondTime delay)
{
    scheduleEvent (ParameterBangEvent{index, getCurrentTime() + delay, nullptr});
}

void EngineCore::sendNumMessage (MessageTag tag, ObjectId objectId, number value, MillisecondTime time)
{
    sendOutgoingEvent (MessageEvent (tag, objectId, time, MessageEvent::numberMessage, value, {}, patcher->parentEventTarget));
}

void EngineCore::sendListMessage (MessageTag tag, ObjectId objectId, const list& values, MillisecondTime time)
{
    for (auto* parameterInterface : activeInterfaces)
    {
        // Every interface gets a list of its own.
        auto copy = std::make_shared<const list> (values);
        parameterInterface->pushOutgoingEvent (MessageEvent (tag, objectId, time, MessageEvent::listMessage, 0.0, std::move (copy), patcher->parentEventTarget));
    }
}

void EngineCore::sendBangMessage (MessageTag tag, ObjectId objectId, MillisecondTime time)
{
    for (auto* parameterInterface : activeInterfaces)
        parameterInterface->pushOutgoingEvent (MessageEvent (tag, objectId, time, MessageEvent::bangMessage, 0.0, {}, patcher->parentEventTarget));
}

Index EngineCore::midiLengthFromStatus (std::int32_t status) noexcept
{
    // The lengths count the status byte: 0xC5 gives 2, 0xF8 gives 1, and 0x90 falls through to 3,
    // as does any value not listed.
    if ((status >= 0xC0 && status <= 0xDF) || status == 0xF1 || status == 0xF3)
        return 2;

    if (status == 0xF6 || (status >= 0xF8 && status <= 0xFF))
        return 1;

    return 3;
}

std::uint8_t EngineCore::toMidiByte (double value) noexcept
{
    // The wrapping is done in floating point because converting a double that does not fit the
    // integer type is undefined. 300.7 becomes 300 and then 44; NaN and infinities become 0.
    if (!std::isfinite (value))
        return 0;

    // fmod is exact, so this equals the low 8 bits of the truncated integer
    // for every finite value, however large.
    double wrapped = std::fmod (std::trunc (value), 256.0);

    // fmod keeps the sign of its first argument: -1.5 is truncated to -1, stays -1 and becomes 255
    // here.
    if (wrapped < 0)
        wrapped += 256.0;

    return static_cast<std::uint8_t> (wrapped);
}

void EngineCore::sendMidiEvent (std::int32_t port, std::int32_t b1, std::int32_t b2, std::int32_t b3, MillisecondTime time)
{
    MidiEvent event;
    // A time before the current block is raised to its start.
    event.time = std::max (engineTime, time);
    event.port = port;
    event.length = midiLengthFromStatus (b1);
    // All three bytes are stored whatever the message needs; length tells how many of them count.
    event.data[0] = static_cast<std::uint8_t> (b1 & 0xFF);
    event.data[1] = static_cast<std::uint8_t> (b2 & 0xFF);
    event.data[2] = static_cast<std::uint8_t> (b3 & 0xFF);
    doSendMidiEvent (event);
}

void EngineCore::sendMidiEventList (std::int32_t port, const list& data, MillisecondTime time)
{
    const MillisecondTime t = std::max (engineTime, time);
    const std::size_t n = data.length;
    std::size_t i = 0;

    // The list is cut into groups of three by position alone, without looking at status bytes.
    // Testing i + 2 < n rather than i < n - 2 matters for short lists, where the unsigned
    // subtraction would wrap round.
    for (; i + 2 < n; i += 3)
    {
        MidiEvent event;
        event.time = t;
        event.port = port;
        event.length = 3;
        event.data[0] = toMidiByte (data[i]);
        event.data[1] = toMidiByte (data[i + 1]);
        event.data[2] = toMidiByte (data[i + 2]);
        doSendMidiEvent (event);
    }

    // One or two values are left over at this point: 7 values give two full events and one of
    // length 1. An empty list sends nothing.
    if (i < n)
    {
        MidiEvent event;
        event.time = t;
        event.port = port;
        event.length = n - i;

        for (std::size_t k = 0; i + k < n; ++k)
            event.data[k] = toMidiByte (data[i + k]);

        doSendMidiEvent (event);
    }
}

void EngineCore::doSendMidiEvent (const MidiEvent& event)
{
    // Outside process there is no output list, and the event reaches only the interfaces.
    if (midiOutput != nullptr)
        midiOutput->addEvent (event);

    sendOutgoingEvent (EventVariant (event));
}

void EngineCore::sendOutlet (EngineLink* sender, Index index, ParameterValue value, SampleOffset sampleOffset)
{
    PatcherEventTarget* target = sender != nullptr ? sender->parentEventTarget : nullptr;

    if (!inPatcherProcess)
    {
        // The top-level patch has no enclosing target: its outlets go to the
        // installed patch, as the delayed form's events do.
        if (target == nullptr)
            target = patcher.get();

        target->processOutletAtCurrentTime (sender, index, value);
        return;
    }

    // Events for this block were delivered before rendering began, so the value is put one full
    // block later at the same offset. With a block size of 64 and an offset of 10, it is due 74
    // samples after engineTime, about 1.54 ms at 48000 Hz.
    const auto offsetSamples = static_cast<double> (sampleOffset) + static_cast<double> (patcher->getMaxBlockSize());
    scheduleEvent (OutletEvent{samplesToMilliseconds (offsetSamples) + engineTime, sender, index, value, target});
}

void EngineCore::sendDataRefUpdated (DataRefIndex index)
{
    // During delivery the patch is told at once, with the time of the event being delivered.
    // Otherwise the update is queued for engineTime and reaches the patch in the next walk.
    if (dispatchContext != nullptr)
    {
        const auto time = getEventTime (dispatchEvents[dispatchContext->position]);
        static_cast<PatcherEventTarget&> (*patcher).processDataViewUpdate (index, time);
        return;
    }

    scheduleEvent (DataRefEvent{index, engineTime, DataRefEvent::updated, patcher->parentEventTarget});
}

// Like the three senders below, this informs the interfaces only and does not call the patch. The
// time is that of the current block's start.
void EngineCore::sendTempoEvent (number tempo)
{
    for (auto* parameterInterface : activeInterfaces)
        parameterInterface->pushOutgoingEvent (TempoEvent{engineTime, tempo});
}

void EngineCore::sendTransportEvent (TransportState state)
{
    for (auto* parameterInterface : activeInterfaces)
        parameterInterface->pushOutgoingEvent (TransportEvent{engineTime, state});
}

void EngineCore::sendBeatTimeEvent (number beatTime)
{
    for (auto* parameterInterface : activeInterfaces)
        parameterInterface->pushOutgoingEvent (BeatTimeEvent{engineTime, beatTime});
}

void EngineCore::sendTimeSignatureEvent (std::int64_t numerator, std::int64_t denominator)
{
    for (auto* parameterInterface : activeInterfaces)
        parameterInterface->pushOutgoingEvent (TimeSignatureEvent{engineTime, numerator, denominator});
}

void EngineCore::presetTouched()
{
    // Changes made by startup or by loading a preset do not count as touching it.
    if (!inStartupOrPreset)
        presetWasTouched = true;
}

//==============================================================================
void EngineCore::handlePresetEvent (const PresetEvent& event)
{
    if (event.type == PresetEvent::set)
    {
        // Keep the state alive while the patch reads it.
        const auto preset = event.preset;
        applyPreset (event.time, preset.get());
    }
    else if (event.type == PresetEvent::get)
    {
        // The callback runs inside event delivery, so the time it takes holds up the block being
        // processed.
        auto state = std::make_shared<PatcherState>();
        patcher->getPreset (*state);
        event.callback (std::move (state)); // an empty callback throws std::bad_function_call
    }
}

// Applies the preset at once, without the queue. The state is owned by this call and destroyed
// when it returns.
void EngineCore::setPresetSync (std::unique_ptr<PatcherState> preset)
{
    applyPreset (engineTime, preset.get());
}

void EngineCore::applyPreset (MillisecondTime time, PatcherStateInterface* preset)
{
    // A preset the patch cannot read throws out of setPreset: the bracket still
    // closes, so that later parameter changes are not taken for preset changes.
    struct BracketGuard
    {
        bool& flag;
        ~BracketGuard() { flag = false; }
    } guard{inStartupOrPreset};

    // The flag is set before settingBegin goes out and is cleared by the guard after settingEnd,
    // so parameter changes made by setPreset reach the interfaces between the two events. A null
    // preset still sends both.
    inStartupOrPreset = true;
    sendOutgoingEvent (PresetEvent{time, PresetEvent::settingBegin});

    if (preset != nullptr)
        patcher->setPreset (time, *preset);

    sendOutgoingEvent (PresetEvent{time, PresetEvent::settingEnd});
}

// Reads the patch directly into a new state on each call. Parameter changes still waiting in the
// queue have not reached the patch and are not included.
std::shared_ptr<PatcherState> EngineCore::getPresetSync()
{
    auto state = std::make_shared<PatcherState>();
    patcher->getPreset (*state);
    return state;
}

} // namespace PRT
