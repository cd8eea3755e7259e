#pragma once

#include "runtime/Events.h"

namespace PRT
{

class ParameterEventInterface;

/**
    The host side's receiver of what leaves the runtime. A queued parameter
    interface calls eventsAvailable() on the engine's thread at the end of each
    block that queued something for it, until its handle is destroyed, and the
    other callbacks from drainEvents(); a synchronous interface calls the
    callbacks directly on the engine's thread.
*/
class EventHandler
{
public:
    virtual ~EventHandler() = default;

    /** Events are waiting in the bound interface. */
    virtual void eventsAvailable() = 0;

    virtual void handleParameterEvent (const ParameterEvent&) {}
    virtual void handleMidiEvent (const MidiEvent&) {}
    virtual void handleMessageEvent (const MessageEvent&) = 0;
    virtual void handlePresetEvent (const PresetEvent&) {}
    virtual void handleTempoEvent (const TempoEvent&) {}
    virtual void handleTransportEvent (const TransportEvent&) {}
    virtual void handleBeatTimeEvent (const BeatTimeEvent&) {}
    virtual void handleTimeSignatureEvent (const TimeSignatureEvent&) {}
    virtual void handleStartupEvent (const StartupEvent&) {}
    virtual void handleBBUEvent (const BBUEvent&) {}

    /** The interface this handler is bound to; set by createParameterInterface, not owned. */
    ParameterEventInterface* eventInterface = nullptr;
};

/** Calls the handler's callback for the event's kind; kinds without one are dropped. */
void dispatchToHandler (EventHandler& handler, const EventVariant& event);

} // namespace PRT
