#pragma once

#include "runtime/Errors.h"
#include "runtime/List.h"
#include "runtime/Types.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <variant>

namespace PRT
{

class EngineLink;
class EventTarget;
class ParameterInterface;
class PatcherEventTarget;
class PatcherState;

/** Holds nothing; its time counts as 0. */
struct EmptyEvent
{
};

struct ClockEvent
{
    ClockId clockId = 0;
    MillisecondTime time = 0;
    ParameterValue value = 0;
    bool hasValue = false;
    EventTarget* eventTarget = nullptr;
};

struct DataRefEvent
{
    enum Type : std::int32_t
    {
        updated = 1 // the memory behind the data reference changed
    };

    DataRefIndex index = 0;
    MillisecondTime time = 0;
    std::int32_t type = updated;
    PatcherEventTarget* target = nullptr;
};

struct MidiEvent
{
    MillisecondTime time = 0;
    std::int32_t port = 0;
    Index length = 0; // valid bytes, at most 3
    std::uint8_t data[3]{};
    EventTarget* eventTarget = nullptr;
};

struct OutletEvent
{
    MillisecondTime time = 0;
    EngineLink* sender = nullptr;
    Index index = 0;
    ParameterValue value = 0;
    PatcherEventTarget* target = nullptr;
};

struct ParameterEvent
{
    ParameterIndex index = invalidIndex;
    MillisecondTime time = 0;
    ParameterValue value = 0;
    ParameterInterface* source = nullptr; // the interface that caused the change
    PatcherEventTarget* target = nullptr;
};

/** Carried for completeness; nothing in this system makes or reads one. */
struct UniversalEvent
{
    MillisecondTime time = 0;
    std::uint64_t words[3]{};
};

/** A number, list or bang message. Copies share the (read-only) list. */
struct MessageEvent
{
    enum Type : std::int32_t
    {
        untyped = -1,
        numberMessage = 0,
        listMessage = 1,
        bangMessage = 2
    };

    MessageEvent() = default;

    MessageEvent (MessageTag tagToUse, ObjectId objectIdToUse, MillisecondTime timeToUse, std::int32_t typeToUse,
                  number numValueToUse, std::shared_ptr<const list> listToUse, PatcherEventTarget* targetToUse)
        : tag (tagToUse)
        , objectId (objectIdToUse)
        , time (timeToUse)
        , type (typeToUse)
        , numValue (numValueToUse)
        , listValue (std::move (listToUse))
        , target (targetToUse)
    {
    }

    /** Copies the payload that belongs to the message's type only. */
    MessageEvent (const MessageEvent& other)
        : tag (other.tag)
        , objectId (other.objectId)
        , time (other.time)
        , type (other.type)
        , target (other.target)
    {
        if (type == numberMessage)
            numValue = other.numValue;
        else if (type == listMessage)
            listValue = other.listValue;
    }

    MessageEvent (MessageEvent&&) noexcept = default;
    MessageEvent& operator= (MessageEvent&&) noexcept = default;

    MessageEvent& operator= (const MessageEvent& other)
    {
        if (this != &other)
        {
            MessageEvent copy (other);
            *this = std::move (copy);
        }

        return *this;
    }

    ~MessageEvent() = default;

    MessageTag tag = 0;
    ObjectId objectId = 0;
    MillisecondTime time = 0;
    std::int32_t type = untyped;
    number numValue = 0;
    std::shared_ptr<const list> listValue;
    PatcherEventTarget* target = nullptr;
};

/** Receives the preset that a get-preset event asked for. */
using PresetCallback = std::function<void (std::shared_ptr<const PatcherState>)>;

/** A preset request or notice. Copies share the state; a move leaves the
    source with no preset, no callback and type -1.
*/
struct PresetEvent
{
    enum Type : std::int32_t
    {
        invalid = -1,
        set = 0,     // set the preset held in `preset`
        touched = 1, // the patch's preset was touched
        get = 2,     // fill a new state and hand it to `callback`
        settingBegin = 3,
        settingEnd = 4
    };

    PresetEvent() = default;

    PresetEvent (MillisecondTime timeToUse, std::int32_t typeToUse,
                 std::shared_ptr<PatcherState> presetToUse = {}, PresetCallback callbackToUse = {})
        : time (timeToUse)
        , type (typeToUse)
        , preset (std::move (presetToUse))
        , callback (std::move (callbackToUse))
    {
    }

    PresetEvent (const PresetEvent& other) = default;

    PresetEvent (PresetEvent&& other) noexcept
        : time (other.time)
        , type (other.type)
        , preset (std::move (other.preset))
        , callback (std::move (other.callback))
    {
        other.reset();
    }

    PresetEvent& operator= (const PresetEvent& other)
    {
        if (this != &other)
        {
            PresetEvent copy (other);
            *this = std::move (copy);
        }

        return *this;
    }

    PresetEvent& operator= (PresetEvent&& other) noexcept
    {
        if (this != &other)
        {
            callback = nullptr;
            preset.reset();
            time = other.time;
            type = other.type;
            preset = std::move (other.preset);
            callback = std::move (other.callback);
            other.reset();
        }

        return *this;
    }

    ~PresetEvent()
    {
        // The callback goes before the state it may refer to.
        callback = nullptr;
        preset.reset();
    }

    MillisecondTime time = 0;
    std::int32_t type = invalid;
    std::shared_ptr<PatcherState> preset;
    PresetCallback callback;

private:
    void reset() noexcept
    {
        preset.reset();
        callback = nullptr;
        type = invalid;
    }
};

struct TempoEvent
{
    MillisecondTime time = 0;
    number tempo = 0;
};

struct TransportEvent
{
    MillisecondTime time = 0;
    TransportState state = TransportState::stopped;
};

struct BeatTimeEvent
{
    MillisecondTime time = 0;
    number beatTime = 0;
};

struct TimeSignatureEvent
{
    MillisecondTime time = 0;
    std::int64_t numerator = 0;
    std::int64_t denominator = 0;
};

/** The start-up bracket around a patch's initialisation. */
struct StartupEvent
{
    enum Type : std::int32_t
    {
        untyped = -1,
        begin = 0,
        end = 1
    };

    MillisecondTime time = 0;
    std::int32_t type = untyped;
};

struct ParameterBangEvent
{
    ParameterIndex index = 0;
    MillisecondTime time = 0;
    PatcherEventTarget* target = nullptr;
};

struct BBUEvent
{
    MillisecondTime time = 0;
    number bars = 0;
    number beats = 0;
    number units = 0;
};

/** Any one of the sixteen event records; default-made it holds an EmptyEvent. */
using EventVariant = std::variant<EmptyEvent,
                                  ClockEvent,
                                  DataRefEvent,
                                  MidiEvent,
                                  OutletEvent,
                                  ParameterEvent,
                                  UniversalEvent,
                                  MessageEvent,
                                  PresetEvent,
                                  TempoEvent,
                                  TransportEvent,
                                  BeatTimeEvent,
                                  TimeSignatureEvent,
                                  StartupEvent,
                                  ParameterBangEvent,
                                  BBUEvent>;

/** Index of each record in EventVariant. */
enum class EventKind : std::size_t
{
    empty = 0,
    clock,
    dataRef,
    midi,
    outlet,
    parameter,
    universal,
    message,
    preset,
    tempo,
    transport,
    beatTime,
    timeSignature,
    startup,
    parameterBang,
    bbu
};

/** Visits the held record; a variant that holds nothing throws BadVariantAccess. */
template <typename Visitor, typename Variant>
decltype (auto) visitEvent (Visitor&& visitor, Variant&& event)
{
    if (event.valueless_by_exception())
        throw BadVariantAccess();

    return std::visit (std::forward<Visitor> (visitor), std::forward<Variant> (event));
}

/** The kind of the held record. */
inline EventKind getEventKind (const EventVariant& event)
{
    if (event.valueless_by_exception())
        throw BadVariantAccess();

    return static_cast<EventKind> (event.index());
}

/** The time of the held record; an empty event counts as 0. */
inline MillisecondTime getEventTime (const EventVariant& event)
{
    return visitEvent ([] (const auto& e) -> MillisecondTime
                       {
        if constexpr (std::is_same_v<std::decay_t<decltype (e)>, EmptyEvent>)
            return 0.0;
        else
            return e.time; },
                       event);
}

inline MillisecondTime getEventTime (const MidiEvent& event) { return event.time; }

/** Sets the record's time to t; an empty event is left alone. */
inline void setEventTime (EventVariant& event, MillisecondTime t)
{
    visitEvent ([t] (auto& e)
                {
        if constexpr (! std::is_same_v<std::decay_t<decltype (e)>, EmptyEvent>)
            e.time = t; },
                event);
}

/** Raises the record's time to t when it is earlier; an empty event is left alone. */
inline void raiseEventTime (EventVariant& event, MillisecondTime t)
{
    visitEvent ([t] (auto& e)
                {
        if constexpr (! std::is_same_v<std::decay_t<decltype (e)>, EmptyEvent>)
        {
            if (e.time < t)
                e.time = t;
        } },
                event);
}

/** The target the event names, or null when it names none (or cannot name one). */
const EventTarget* getEventTarget (const EventVariant& event);

/** Points an event that can name a target at a new target. */
void setEventTarget (EventVariant& event, PatcherEventTarget* newTarget);

} // namespace PRT
