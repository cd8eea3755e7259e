#pragma once

#include "runtime/ExternalModule.h"
#include "runtime/List.h"
#include "runtime/Logger.h"
#include "runtime/Types.h"

namespace PRT
{

/**
    The functions the runtime offers to external modules, found by name through
    hostFunctionGetter().

    "external" is the calling module's ExternalLoader, passed as an untyped
    pointer. The engine functions call the engine of that loader (its getEngine())
    directly, on the thread that runs the patch; with a null external or a loader
    that has no engine they do nothing and answer 0.
*/

/** Writes interface version 1.0; answers 0. */
int getInterfaceVersion (int* major, int* minor);

void scheduleClockEvent (void* external, ClockId clockId, MillisecondTime time);
void scheduleClockEventWithValue (void* external, ClockId clockId, MillisecondTime time, ParameterValue value);
void flushClockEvents (void* external, ClockId clockId, bool execute);
void flushClockEventsWithValue (void* external, ClockId clockId, ParameterValue value, bool execute);
void sendMidiEvent (void* external, std::int32_t port, std::int32_t b1, std::int32_t b2, std::int32_t b3, MillisecondTime time);
void sendMidiEventList (void* external, std::int32_t port, const list& data, MillisecondTime time);

/** The engine's current time; 0 without an external or an engine. */
MillisecondTime getCurrentTime (void* external);

/** Sends an outlet value on behalf of the external; the second argument is not used. */
void sendOutlet (void* external, void* ignored, Index index, ParameterValue value, SampleOffset sampleOffset);

/** Logs through s_console; a null text logs nothing. */
void consolelog (LogLevel level, const char* message);

/**
    The lookup handed to every module: the host function of that name
    ("getInterfaceVersion", "scheduleClockEvent", "scheduleClockEventWithValue",
    "flushClockEvents", "flushClockEventsWithValue", "sendMidiEvent",
    "sendMidiEventList", "getCurrentTime", "sendOutlet", "log"), or null.
*/
ExternalFunction hostFunctionGetter (const char* name);

} // namespace PRT
