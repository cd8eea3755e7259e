// A small external module for the loader's tests. One source builds several
// modules; compile definitions pick the variant:
//   TEST_MODULE_MAJOR_VERSION  the interface major version it reports (1 when unset)
//   TEST_MODULE_PARTIAL        leaves some entry points out
//   TEST_MODULE_NO_LOOKUP      ext_initialize answers no lookup
//   TEST_MODULE_NO_EXPORT      ext_initialize is not exported

#include "tests/runtime/modules/TestModuleInstance.h"

#include "runtime/Logger.h"
#include "runtime/ParameterInterface.h"

#include <algorithm>
#include <cstring>

#ifndef TEST_MODULE_MAJOR_VERSION
// Applies when the build does not define the version, so one source can also be built as a module
// reporting another major version.
#define TEST_MODULE_MAJOR_VERSION 1
#endif

namespace
{

using namespace testmodule;
using PRT::Index;
using PRT::ParameterIndex;
using PRT::ParameterValue;

using Function = void (*)();
using Lookup = Function (*) (const char*);
using LogFunction = void (*) (PRT::LogLevel, const char*);

constexpr int majorVersion = TEST_MODULE_MAJOR_VERSION;
constexpr double minValue = -10.0, maxValue = 10.0;
// Names and ids are parallel arrays indexed by parameter. A new parameter needs an entry in both,
// because a missing one would be a null pointer.
constexpr const char* names[numParameters] = {"gain", "tone", "mix"};
constexpr const char* ids[numParameters] = {"g", "t", "m"};

#if defined(TEST_MODULE_PARTIAL)
// Turned into a constant so that both variants compile the same lookup code below.
constexpr bool isPartial = true;
#else
constexpr bool isPartial = false;
#endif

#if defined(TEST_MODULE_NO_LOOKUP)
constexpr bool answersLookup = false;
#else
constexpr bool answersLookup = true;
#endif

// One set of counters per loaded library, shared by all its instances.
ModuleStats stats;
// Set by ext_initialize, which has to run before initialize, because that calls through this
// pointer.
Lookup hostLookup = nullptr;

// The pointer must be one that createExternal handed out and deleteExternal has not yet released.
Instance& self (void* instance) { return *static_cast<Instance*> (instance); }

int getInterfaceVersion (int* major, int* minor)
{
    *major = majorVersion;
    *minor = 7;
    return 0;
}

void createExternal (void** newInstance)
{
    auto* instance = new Instance;
    // Gives each instance the address of the shared counters, so code that holds an instance can
    // read them. The address is valid while the library stays loaded.
    instance->stats = &stats;
    ++stats.liveInstances;
    *newInstance = instance;
}

void deleteExternal (void* instance)
{
    --stats.liveInstances;
    // The cast back is required: deleting through a void pointer would not run the destructor. It
    // also keeps new and delete on the module's side.
    delete static_cast<Instance*> (instance);
}

void initialize (void* instance)
{
    self (instance).initialized = true;

    // The host answers with an untyped function pointer, which is cast back to the log signature
    // before the call. A null answer means no logging and is not an error.
    if (auto log = reinterpret_cast<LogFunction> (hostLookup ("log")))
        log (PRT::LogLevel::info, "test module initialised");
}

// Input and output counts differ, 1 against 2, here and for the channels below, so a caller that
// mixes them up gets a wrong number.
Index getNumMidiInputPorts (void*) { return 1; }
Index getNumMidiOutputPorts (void*) { return 2; }
Index getNumParameters (void*) { return numParameters; }
Index getNumInputChannels (void*) { return 1; }
Index getNumOutputChannels (void*) { return 2; }

const char* getParameterName (void*, ParameterIndex index) { return index < numParameters ? names[index] : ""; }
const char* getParameterId (void*, ParameterIndex index) { return index < numParameters ? ids[index] : ""; }

void getParameterInfo (void*, ParameterIndex index, PRT::ParameterInfo* info)
{
    // For an index out of range the caller's structure is left as it was, so it has to be
    // initialised beforehand.
    if (index >= numParameters)
        return;

    info->min = minValue;
    info->max = maxValue;
    info->initialValue = 0.5;
    info->visible = true;
    info->displayName = names[index];
    info->unit = "dB";
}

ParameterValue getParameterValue (void* instance, ParameterIndex index)
{
    return index < numParameters ? self (instance).values[index] : 0.0;
}

void setParameterValue (void* instance, ParameterIndex index, ParameterValue value, PRT::MillisecondTime time)
{
    if (index >= numParameters)
        return;

    // Stored as given: 50 stays 50 although the maximum is 10. Limiting is a separate call,
    // constrainParameterValue.
    self (instance).values[index] = value;
    self (instance).lastSetTime = time;
}

// Maps -10 to 0, 0 to 0.5 and 10 to 1, the same for every index. Nothing is clamped, so 20 gives
// 1.5.
ParameterValue convertToNormalizedParameterValue (void*, ParameterIndex, ParameterValue value) { return (value - minValue) / (maxValue - minValue); }
// The inverse mapping: 0.25 gives -10 + 0.25 * 20 = -5.
ParameterValue convertFromNormalizedParameterValue (void*, ParameterIndex, ParameterValue normalized) { return minValue + normalized * (maxValue - minValue); }
ParameterValue constrainParameterValue (void*, ParameterIndex, ParameterValue value) { return std::clamp (value, minValue, maxValue); }

void prepareToProcess (void* instance, PRT::number sampleRate, Index maxBlockSize, bool force)
{
    self (instance).sampleRate = sampleRate;
    self (instance).maxBlockSize = maxBlockSize;
    self (instance).force = force;
}

// Every output channel gets twice the first input plus its own channel number.
void process (void*, PRT::ConstSampleArray inputs, Index numInputs, PRT::SampleArray outputs, Index numOutputs, Index frames)
{
    // An input sample of 0.25 gives 0.5 on channel 0 and 1.5 on channel 1. With no inputs the
    // first input is not read, and the channels carry 0 and 1.
    for (Index channel = 0; channel < numOutputs; ++channel)
        for (Index i = 0; i < frames; ++i)
            outputs[channel][i] = (numInputs > 0 ? 2.0 * inputs[0][i] : 0.0) + static_cast<double> (channel);
}

void processMidiEvent (void* instance, PRT::MillisecondTime time, std::int32_t port, const std::uint8_t* data, Index length)
{
    auto& s = self (instance);
    s.midiTime = time;
    s.midiPort = port;
    // Keeps the full length although at most three bytes are copied: a message of five bytes
    // records length 5 and its first three bytes. A shorter message leaves the remaining bytes as
    // they were.
    s.midiLength = length;
    std::copy_n (data, std::min<Index> (length, 3), s.midiData);
}

void processClockEvent (void* instance, PRT::MillisecondTime time, PRT::ClockId clockId, bool hasValue, ParameterValue value)
{
    auto& s = self (instance);
    s.clockTime = time;
    s.clockId = clockId;
    s.clockHasValue = hasValue;
    s.clockValue = value;
}

// Brings every entry point to one pointer type so that a single table can hold them. The caller
// must cast back to the exact signature before calling.
template <typename F>
Function untyped (F function)
{
    return reinterpret_cast<Function> (function);
}

struct Entry
{
    const char* name;
    Function function;
    // In a partial build such an entry is answered with null, just like an unknown name.
    bool leftOutWhenPartial;
};

Function moduleLookup (const char* name)
{
    // These names and the signatures behind them are the contract with the host. Both sides cast
    // without a check, so a changed signature here would not be noticed by the compiler.
    static const Entry entries[] = {
        {"getInterfaceVersion", untyped (&getInterfaceVersion), false},
        {"createExternal", untyped (&createExternal), false},
        {"deleteExternal", untyped (&deleteExternal), false},
        {"initialize", untyped (&initialize), false},
        {"getNumMidiInputPorts", untyped (&getNumMidiInputPorts), false},
        {"getNumMidiOutputPorts", untyped (&getNumMidiOutputPorts), false},
        {"getNumParameters", untyped (&getNumParameters), false},
        {"getParameterName", untyped (&getParameterName), true},
        {"getParameterId", untyped (&getParameterId), false},
        {"getParameterInfo", untyped (&getParameterInfo), false},
        {"getParameterValue", untyped (&getParameterValue), true},
        {"setParameterValue", untyped (&setParameterValue), false},
        {"convertToNormalizedParameterValue", untyped (&convertToNormalizedParameterValue), true},
        {"convertFromNormalizedParameterValue", untyped (&convertFromNormalizedParameterValue), false},
        {"constrainParameterValue", untyped (&constrainParameterValue), true},
        {"prepareToProcess", untyped (&prepareToProcess), false},
        {"process", untyped (&process), true},
        {"getNumInputChannels", untyped (&getNumInputChannels), false},
        {"getNumOutputChannels", untyped (&getNumOutputChannels), true},
        {"processMidiEvent", untyped (&processMidiEvent), false},
        {"processClockEvent", untyped (&processClockEvent), true},
    };

    // In a partial build "process" matches but gives null, while "initialize" still gives its
    // function.
    for (const auto& entry : entries)
        if (std::strcmp (entry.name, name) == 0)
            return isPartial && entry.leftOutWhenPartial ? nullptr : entry.function;

    return nullptr;
}

} // namespace

#if defined(TEST_MODULE_NO_EXPORT)
// Without the visibility attribute the symbol stays hidden only when the build hides symbols by
// default.
extern "C" Lookup ext_initialize (Lookup host)
#else
extern "C" __attribute__ ((visibility ("default"))) Lookup ext_initialize (Lookup host)
#endif
{
    // Counted before the answer is chosen, so a call that gets no lookup is counted as well.
    ++stats.extInitializeCalls;
    // Stored before the module's own lookup is returned, so the host's functions are within reach
    // by the time initialize can be called.
    hostLookup = host;

    return answersLookup ? &moduleLookup : nullptr;
}
