/*
 * Delivers one event to the patch by calling the operation that matches its record type. The
 * event's own target is preferred where the branch reads one, with the sender's defaults as
 * fallback, and each time passes through correctTime() on its way out. Delivery is synchronous:
 * the target has finished its work when sendEvent() returns.
 */
#include "runtime/EventSender.h"

#include "runtime/EventTarget.h"

namespace PRT
{

void PatcherEventSender::sendEvent (const EventVariant& event) const
{
    // Empty, universal, preset and start-up events are not delivered here.
    visitEvent ([this] (const auto& e)
                {
        using Record = std::decay_t<decltype (e)>;

        if constexpr (std::is_same_v<Record, ClockEvent>)
        {
            // With neither an own nor a default target the clock is dropped. For the times, with
            // now at 20 ms, a clock due at 18 is delivered as 20, while one due at 23 keeps 23.
            if (auto* target = e.eventTarget != nullptr ? e.eventTarget : defaultTarget)
                target->processClockEvent (correctTime (e.time), e.clockId, e.hasValue, e.value);
        }
        else if constexpr (std::is_same_v<Record, DataRefEvent>)
        {
            // Other data-reference event types pass through without any call.
            if (e.type == DataRefEvent::updated)
            {
                // The fallback is used without a null check, here and in the branches below that
                // use defaultPatcherTarget, so the sender must be built with a patcher target
                // unless each such event names its own.
                auto* target = e.target != nullptr ? e.target : defaultPatcherTarget;
                target->processDataViewUpdate (e.index, correctTime (e.time));
            }
        }
        else if constexpr (std::is_same_v<Record, MidiEvent>)
        {
            // As for clocks, a MIDI event without any target is dropped.
            if (auto* target = e.eventTarget != nullptr ? e.eventTarget : defaultTarget)
                target->processMidiEvent (correctTime (e.time), e.port, e.data, e.length);
        }
        else if constexpr (std::is_same_v<Record, OutletEvent>)
        {
            auto* target = e.target != nullptr ? e.target : defaultPatcherTarget;
            target->processOutletEvent (e.sender, e.index, e.value, correctTime (e.time));
        }
        else if constexpr (std::is_same_v<Record, ParameterEvent>)
        {
            auto* target = e.target != nullptr ? e.target : defaultPatcherTarget;
            target->processParameterEvent (e.index, e.value, correctTime (e.time));
        }
        else if constexpr (std::is_same_v<Record, MessageEvent>)
        {
            auto* target = e.target != nullptr ? e.target : defaultPatcherTarget;

            // The type decides which payload field is read; a type outside these three delivers
            // nothing.
            switch (e.type)
            {
                case MessageEvent::numberMessage:
                    target->processNumMessage (e.tag, e.objectId, correctTime (e.time), e.numValue);
                    break;

                case MessageEvent::listMessage:
                {
                    // Hold a share of the list while the target reads it.
                    const auto payload = e.listValue;
                    // Built once, on the first list message, and shared by later ones, so a
                    // message without a list still hands its target a valid, empty list.
                    static const list emptyList;
                    target->processListMessage (e.tag, e.objectId, correctTime (e.time), payload != nullptr ? *payload : emptyList);
                    break;
                }

                case MessageEvent::bangMessage:
                    target->processBangMessage (e.tag, e.objectId, correctTime (e.time));
                    break;

                default:
                    break;
            }
        }
        else if constexpr (std::is_same_v<Record, TempoEvent>)
        {
            // Tempo, like the transport, beat time, time signature and BBU events below, goes to
            // the default patcher target only.
            defaultPatcherTarget->processTempoEvent (correctTime (e.time), e.tempo);
        }
        else if constexpr (std::is_same_v<Record, TransportEvent>)
        {
            defaultPatcherTarget->processTransportEvent (correctTime (e.time), e.state);
        }
        else if constexpr (std::is_same_v<Record, BeatTimeEvent>)
        {
            defaultPatcherTarget->processBeatTimeEvent (correctTime (e.time), e.beatTime);
        }
        else if constexpr (std::is_same_v<Record, TimeSignatureEvent>)
        {
            defaultPatcherTarget->processTimeSignatureEvent (correctTime (e.time), e.numerator, e.denominator);
        }
        else if constexpr (std::is_same_v<Record, ParameterBangEvent>)
        {
            // A bang carries no value, so the target receives just the parameter index and the
            // time.
            auto* target = e.target != nullptr ? e.target : defaultPatcherTarget;
            target->processParameterBangEvent (e.index, correctTime (e.time));
        }
        else if constexpr (std::is_same_v<Record, BBUEvent>)
        {
            defaultPatcherTarget->processBBUEvent (correctTime (e.time), e.bars, e.beats, e.units);
        } },
                event);
}

} // namespace PRT
