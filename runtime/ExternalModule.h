#pragma once

#include "runtime/ParameterInterface.h"
#include "runtime/String.h"
#include "runtime/Types.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace PRT
{

/** Opaque handle of an object that lives in an external module. */
using ExternalInstance = void*;

/** An untyped function pointer, as function lookups answer them. */
using ExternalFunction = void (*)();

/** A lookup from a function name to the function; null when the name is unknown. */
using ExternalFunctionGetter = ExternalFunction (*) (const char* name);

/** What a module exports as "ext_initialize": takes the host's lookup and
    answers the module's own lookup (or null when the module cannot run).
*/
using ExternalInitializeFunction = ExternalFunctionGetter (*) (ExternalFunctionGetter hostLookup);

namespace detail
{

template <typename Function>
struct ExternalStub;

template <typename Result, typename... Args>
struct ExternalStub<Result (*) (Args...)>
{
    static Result call (Args...) noexcept { return Result(); }
};

} // namespace detail

/**
    The stub that stands in for an entry point of type Function that a module
    does not provide: it does nothing and answers zero (0, 0.0, null or false).
    Every entry-point type has a stub of its own, so a stub always answers with
    its caller's return type.
*/
template <typename Function>
inline constexpr Function dummyExtFunction = &detail::ExternalStub<Function>::call;

/**
    One external module: its entry points, resolved once when the module is
    first asked for, and shared by every loader of the same name.

    Every entry point takes the module object's instance first, then the
    arguments of the loader operation of the same name, and answers that
    operation's result. An entry point the module does not provide (or every
    one, when the module is not loaded) is its type's dummyExtFunction.
*/
struct ExternalModule
{
    using GetInterfaceVersionFunction = int (*) (int* major, int* minor);
    using CreateExternalFunction = void (*) (ExternalInstance* newInstance);
    using InstanceFunction = void (*) (ExternalInstance instance);
    using CountFunction = Index (*) (ExternalInstance instance);
    using ParameterTextFunction = const char* (*) (ExternalInstance instance, ParameterIndex index);
    using GetParameterInfoFunction = void (*) (ExternalInstance instance, ParameterIndex index, ParameterInfo* info);
    using GetParameterValueFunction = ParameterValue (*) (ExternalInstance instance, ParameterIndex index);
    using SetParameterValueFunction = void (*) (ExternalInstance instance, ParameterIndex index, ParameterValue value, MillisecondTime time);
    using ConvertParameterValueFunction = ParameterValue (*) (ExternalInstance instance, ParameterIndex index, ParameterValue value);
    using PrepareToProcessFunction = void (*) (ExternalInstance instance, number sampleRate, Index maxBlockSize, bool force);
    using ProcessFunction = void (*) (ExternalInstance instance, ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs, Index frames);
    using ProcessMidiEventFunction = void (*) (ExternalInstance instance, MillisecondTime time, std::int32_t port, const std::uint8_t* data, Index length);
    using ProcessClockEventFunction = void (*) (ExternalInstance instance, MillisecondTime time, ClockId clockId, bool hasValue, ParameterValue value);

    /** A module record that is not loaded: no getter, every entry point a stub. */
    ExternalModule (String nameToUse, String directoryToUse);

    /**
        The module stored under the name in s_loadedExternals. The first call for
        a name resolves it: it opens the module's library in the directory, runs
        its "ext_initialize" and, when the module reports interface major version
        1, takes its entry points; any failure leaves an unloaded record. Later
        calls answer the stored record (even a failed one) and never look at
        their directory. A name that is empty or holds '/', '\\' or ".." is
        refused without opening anything, so no name reaches outside its
        directory.

        Takes the cache's mutex and may open a library: never on the audio thread.
    */
    static std::shared_ptr<ExternalModule> acquire (const char* name, const char* directory);

    GetInterfaceVersionFunction getInterfaceVersion = dummyExtFunction<GetInterfaceVersionFunction>;
    CreateExternalFunction createExternal = dummyExtFunction<CreateExternalFunction>;
    InstanceFunction deleteExternal = dummyExtFunction<InstanceFunction>;
    InstanceFunction initialize = dummyExtFunction<InstanceFunction>;
    CountFunction getNumMidiInputPorts = dummyExtFunction<CountFunction>;
    CountFunction getNumMidiOutputPorts = dummyExtFunction<CountFunction>;
    CountFunction getNumParameters = dummyExtFunction<CountFunction>;
    ParameterTextFunction getParameterName = dummyExtFunction<ParameterTextFunction>;
    ParameterTextFunction getParameterId = dummyExtFunction<ParameterTextFunction>;
    GetParameterInfoFunction getParameterInfo = dummyExtFunction<GetParameterInfoFunction>;
    GetParameterValueFunction getParameterValue = dummyExtFunction<GetParameterValueFunction>;
    SetParameterValueFunction setParameterValue = dummyExtFunction<SetParameterValueFunction>;
    ConvertParameterValueFunction convertToNormalizedParameterValue = dummyExtFunction<ConvertParameterValueFunction>;
    ConvertParameterValueFunction convertFromNormalizedParameterValue = dummyExtFunction<ConvertParameterValueFunction>;
    ConvertParameterValueFunction constrainParameterValue = dummyExtFunction<ConvertParameterValueFunction>;
    PrepareToProcessFunction prepareToProcess = dummyExtFunction<PrepareToProcessFunction>;
    ProcessFunction process = dummyExtFunction<ProcessFunction>;
    CountFunction getNumInputChannels = dummyExtFunction<CountFunction>;
    CountFunction getNumOutputChannels = dummyExtFunction<CountFunction>;
    ProcessMidiEventFunction processMidiEvent = dummyExtFunction<ProcessMidiEventFunction>;
    ProcessClockEventFunction processClockEvent = dummyExtFunction<ProcessClockEventFunction>;

    String name;                             // the module name
    String directory;                        // where it was looked for
    ExternalFunctionGetter getter = nullptr; // the module's own lookup, null when not loaded
    bool loaded = false;                     // opened, initialised and of interface major version 1
};

/** Module records by name. */
using ExternalModuleMap = std::unordered_map<String, std::shared_ptr<ExternalModule>, StringHasher>;

/**
    Every module asked for so far, by name; empty at program start, emptied at
    program end. Guarded by s_loadedExternalsMutex; never touched on the audio
    thread.
*/
extern ExternalModuleMap s_loadedExternals;

/** Guards s_loadedExternals. */
extern std::mutex s_loadedExternalsMutex;

} // namespace PRT
