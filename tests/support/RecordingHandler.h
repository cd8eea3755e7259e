/*
 * Collects events of different types in one vector of variants, in the order the handler methods
 * receive them. Each handler method stores a copy, so the records stay valid after the call, and
 * receivedOf() picks out one type again.
 */
#pragma once

#include "runtime/EventHandler.h"

#include <vector>

namespace testsupport
{

/** An event handler that keeps a copy of everything it is given. */
class RecordingHandler : public PRT::EventHandler
{
public:
    void eventsAvailable() override
    {
        // The count goes up before any draining, so it counts notifications, not events. With
        // drainOnNotify set, draining happens inside the notifying call; otherwise the test has to
        // drain. The null check covers a handler with no event interface yet.
        ++eventsAvailableCount;
        if (drainOnNotify && eventInterface != nullptr)
            eventInterface->drainEvents();
    }

    void handleParameterEvent (const PRT::ParameterEvent& e) override { received.emplace_back (e); }
    void handleMidiEvent (const PRT::MidiEvent& e) override { received.emplace_back (e); }
    void handleMessageEvent (const PRT::MessageEvent& e) override { received.emplace_back (e); }
    void handlePresetEvent (const PRT::PresetEvent& e) override { received.emplace_back (e); }
    void handleTempoEvent (const PRT::TempoEvent& e) override { received.emplace_back (e); }
    void handleTransportEvent (const PRT::TransportEvent& e) override { received.emplace_back (e); }
    void handleBeatTimeEvent (const PRT::BeatTimeEvent& e) override { received.emplace_back (e); }
    void handleTimeSignatureEvent (const PRT::TimeSignatureEvent& e) override { received.emplace_back (e); }
    void handleStartupEvent (const PRT::StartupEvent& e) override { received.emplace_back (e); }
    void handleBBUEvent (const PRT::BBUEvent& e) override { received.emplace_back (e); }

    // Returns copies in order of arrival. Record has to be one of the variant's alternatives, or
    // std::get_if does not compile.
    template <typename Record>
    std::vector<Record> receivedOf() const
    {
        std::vector<Record> result;
        for (const auto& e : received)
            if (const auto* r = std::get_if<Record> (&e))
                result.push_back (*r);
        return result;
    }

    std::vector<PRT::EventVariant> received;
    int eventsAvailableCount = 0;
    bool drainOnNotify = false;
};

} // namespace testsupport
