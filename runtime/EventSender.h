#pragma once

#include "runtime/Events.h"

namespace PRT
{

class EventTarget;
class PatcherEventTarget;

/** Delivers one event somewhere. */
class EventSender
{
public:
    virtual ~EventSender() = default;
    virtual void sendEvent (const EventVariant& event) const = 0;
};

/**
    Delivers events to the operations of their targets for one dispatch pass.
    An event that names a target goes there; otherwise to the default targets.
    No event reaches its target earlier than the pass's current time.
*/
class PatcherEventSender : public EventSender
{
public:
    PatcherEventSender (EventTarget* defaultTargetToUse, PatcherEventTarget* defaultPatcherTargetToUse, MillisecondTime nowToUse)
        : defaultTarget (defaultTargetToUse)
        , defaultPatcherTarget (defaultPatcherTargetToUse)
        , now (nowToUse)
    {
    }

    ~PatcherEventSender() override = default;

    /** Delivers one event by its kind; a variant holding nothing throws BadVariantAccess. */
    void sendEvent (const EventVariant& event) const override;

    /** The delivery time: now when now is later than t, else t (NaN passes unchanged). */
    virtual MillisecondTime correctTime (MillisecondTime t) const { return now > t ? now : t; }

    EventTarget* defaultTarget;
    PatcherEventTarget* defaultPatcherTarget;
    MillisecondTime now;
};

} // namespace PRT
