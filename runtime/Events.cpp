/*
 * Reads and replaces the target pointer of whichever record a variant holds. Some records call
 * that pointer target and others eventTarget, so compile-time detectors choose the member for each
 * record type.
 */
#include "runtime/Events.h"

#include "runtime/EventTarget.h"

namespace PRT
{

namespace
{
template <typename Record, typename = void>
struct HasTarget : std::false_type
{
};

// Chosen only when the member expression compiles: MidiEvent has no target, so it falls back to
// false above and is caught by HasEventTarget.
template <typename Record>
struct HasTarget<Record, std::void_t<decltype (std::declval<Record&>().target)>> : std::true_type
{
};

template <typename Record, typename = void>
struct HasEventTarget : std::false_type
{
};

template <typename Record>
struct HasEventTarget<Record, std::void_t<decltype (std::declval<Record&>().eventTarget)>> : std::true_type
{
};
} // namespace

const EventTarget* getEventTarget (const EventVariant& event)
{
    return visitEvent ([] (const auto& e) -> const EventTarget*
                       {
        using Record = std::decay_t<decltype (e)>;

        if constexpr (HasTarget<Record>::value)
            return e.target;
        else if constexpr (HasEventTarget<Record>::value)
            return e.eventTarget;
        else
            return nullptr; },
                       event);
}

// Taking the derived interface lets one pointer fit both member types, since it converts
// implicitly to EventTarget*.
void setEventTarget (EventVariant& event, PatcherEventTarget* newTarget)
{
    visitEvent ([newTarget] (auto& e)
                {
        using Record = std::decay_t<decltype (e)>;

        if constexpr (HasTarget<Record>::value)
            e.target = newTarget;
        else if constexpr (HasEventTarget<Record>::value)
            e.eventTarget = newTarget; },
                event);
}

} // namespace PRT
