/*
 * Carries calls from external modules into the runtime. hostFunctionGetter() gives out the
 * functions with their types erased; a module then passes its loader as an untyped pointer, from
 * which engineOf() gets the engine that does the work. Clock and outlet calls hand the loader on
 * to the engine, MIDI calls do not. Nothing is stored here apart from the constant lookup table.
 */
#include "runtime/HostFunctions.h"

#include "runtime/EngineInterface.h"
#include "runtime/ExternalLoader.h"

#include <cstring>

namespace PRT
{

namespace
{

// The pointer must have started as an ExternalLoader* itself: a cast from void* adjusts no
// address, so a pointer to another base of the same object would come out wrong.
ExternalLoader* asLoader (void* external) noexcept
{
    return static_cast<ExternalLoader*> (external);
}

EngineInterface* engineOf (void* external) noexcept
{
    return external != nullptr ? asLoader (external)->getEngine() : nullptr;
}

struct HostFunction
{
    const char* name;
    ExternalFunction function;
};

// The cast drops the signature, so a module must cast back to the exact type before calling.
// Changing a parameter of a function below still compiles here, yet breaks modules built for the
// old signature.
template <typename Function>
ExternalFunction untyped (Function function) noexcept
{
    return reinterpret_cast<ExternalFunction> (function);
}

} // namespace

int getInterfaceVersion (int* major, int* minor)
{
    *major = 1;
    *minor = 0;
    return 0;
}

void scheduleClockEvent (void* external, ClockId clockId, MillisecondTime time)
{
    if (auto* engine = engineOf (external))
        engine->scheduleClockEvent (asLoader (external), clockId, time);
}

void scheduleClockEventWithValue (void* external, ClockId clockId, MillisecondTime time, ParameterValue value)
{
    if (auto* engine = engineOf (external))
        engine->scheduleClockEventWithValue (asLoader (external), clockId, time, value);
}

void flushClockEvents (void* external, ClockId clockId, bool execute)
{
    if (auto* engine = engineOf (external))
        engine->flushClockEvents (asLoader (external), clockId, execute);
}

void flushClockEventsWithValue (void* external, ClockId clockId, ParameterValue value, bool execute)
{
    if (auto* engine = engineOf (external))
        engine->flushClockEventsWithValue (asLoader (external), clockId, value, execute);
}

void sendMidiEvent (void* external, std::int32_t port, std::int32_t b1, std::int32_t b2, std::int32_t b3, MillisecondTime time)
{
    if (auto* engine = engineOf (external))
        engine->sendMidiEvent (port, b1, b2, b3, time);
}

void sendMidiEventList (void* external, std::int32_t port, const list& data, MillisecondTime time)
{
    if (auto* engine = engineOf (external))
        engine->sendMidiEventList (port, data, time);
}

MillisecondTime getCurrentTime (void* external)
{
    if (auto* engine = engineOf (external))
        return engine->getCurrentTime();

    return 0;
}

void sendOutlet (void* external, void*, Index index, ParameterValue value, SampleOffset sampleOffset)
{
    if (auto* engine = engineOf (external))
        engine->sendOutlet (asLoader (external), index, value, sampleOffset);
}

void consolelog (LogLevel level, const char* message)
{
    // LoggerImpl::log() appends the text to a std::string when no callback is set, which needs a
    // non-null pointer.
    if (message != nullptr)
        s_console.log (level, message);
}

ExternalFunction hostFunctionGetter (const char* name)
{
    // Names are matched whole and by case, and need not equal the C++ name: "log" finds
    // consolelog().
    static const HostFunction functions[] = {
        {"getInterfaceVersion", untyped (&getInterfaceVersion)},
        {"scheduleClockEvent", untyped (&scheduleClockEvent)},
        {"scheduleClockEventWithValue", untyped (&scheduleClockEventWithValue)},
        {"flushClockEvents", untyped (&flushClockEvents)},
        {"flushClockEventsWithValue", untyped (&flushClockEventsWithValue)},
        {"sendMidiEvent", untyped (&sendMidiEvent)},
        {"sendMidiEventList", untyped (&sendMidiEventList)},
        {"getCurrentTime", untyped (&getCurrentTime)},
        {"sendOutlet", untyped (&sendOutlet)},
        {"log", untyped (&consolelog)},
    };

    if (name == nullptr)
        return nullptr;

    for (const auto& f : functions)
        if (std::strcmp (f.name, name) == 0)
            return f.function;

    return nullptr;
}

} // namespace PRT
