/*
 * Turns one event variant into a single call on a host-side handler, choosing the callback from
 * the record type the variant holds. The handler is called directly on the calling thread, and
 * nothing is queued or kept here.
 */
#include "runtime/EventHandler.h"

namespace PRT
{

void dispatchToHandler (EventHandler& handler, const EventVariant& event)
{
    // Clock, data-reference, outlet, universal and parameter-bang events never reach a handler.
    visitEvent ([&handler] (const auto& e)
                {
        using Record = std::decay_t<decltype (e)>;

        // The chain is resolved at compile time for each record type and needs an exact match. A
        // record type without a branch compiles to an empty visit, so a newly added kind is
        // dropped silently until it gets one here.
        if constexpr (std::is_same_v<Record, ParameterEvent>)
            handler.handleParameterEvent (e);
        else if constexpr (std::is_same_v<Record, MidiEvent>)
            handler.handleMidiEvent (e);
        else if constexpr (std::is_same_v<Record, MessageEvent>)
            handler.handleMessageEvent (e);
        else if constexpr (std::is_same_v<Record, PresetEvent>)
            handler.handlePresetEvent (e);
        else if constexpr (std::is_same_v<Record, TempoEvent>)
            handler.handleTempoEvent (e);
        else if constexpr (std::is_same_v<Record, TransportEvent>)
            handler.handleTransportEvent (e);
        else if constexpr (std::is_same_v<Record, BeatTimeEvent>)
            handler.handleBeatTimeEvent (e);
        else if constexpr (std::is_same_v<Record, TimeSignatureEvent>)
            handler.handleTimeSignatureEvent (e);
        else if constexpr (std::is_same_v<Record, StartupEvent>)
            handler.handleStartupEvent (e);
        else if constexpr (std::is_same_v<Record, BBUEvent>)
            handler.handleBBUEvent (e); },
                event);
}

} // namespace PRT
