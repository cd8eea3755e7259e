/*
 * Loads external modules and keeps one record for each name. Acquiring looks the name up under a
 * lock; on a miss it opens the library, exchanges function getters with it, checks its interface
 * version and replaces the record's stubs with the entry points found. A record whose load failed
 * is stored and returned as well, so callers always get something to call.
 */
#include "runtime/ExternalModule.h"

#include "runtime/HostFunctions.h"
#include "runtime/detail/DynamicLibrary.h"

#include <cstring>
#include <utility>

namespace PRT
{

// Holds a share of every acquired record, so a record outlives the loaders using it. Access it
// only with the mutex below held.
ExternalModuleMap s_loadedExternals;
std::mutex s_loadedExternalsMutex;

namespace
{

/** A name becomes part of a file path: it must name something inside the
    directory, never the directory's parent or a sub-folder.
*/
bool isSafeModuleName (const char* name) noexcept
{
    // The name "reverb" passes, while "", "a/b" and "..\b" are refused. Two adjacent dots are
    // refused anywhere, so "a..b" fails as well.
    return name[0] != '\0' && std::strchr (name, '/') == nullptr && std::strchr (name, '\\') == nullptr && std::strstr (name, "..") == nullptr;
}

// The pointer type is deduced from the entry passed in. Nothing checks it against the real
// function, so the name and the member's signature must agree with the module.
template <typename Function>
void resolveEntry (ExternalFunctionGetter getter, const char* entryName, Function& entry)
{
    if (auto function = getter (entryName))
        entry = reinterpret_cast<Function> (function);
}

/** Asks the module's getter for every entry point; the ones it does not answer keep their stubs. */
void resolveEntries (ExternalModule& module)
{
    const auto getter = module.getter;

    resolveEntry (getter, "createExternal", module.createExternal);
    resolveEntry (getter, "deleteExternal", module.deleteExternal);
    resolveEntry (getter, "initialize", module.initialize);
    resolveEntry (getter, "getNumMidiInputPorts", module.getNumMidiInputPorts);
    resolveEntry (getter, "getNumMidiOutputPorts", module.getNumMidiOutputPorts);
    resolveEntry (getter, "getNumParameters", module.getNumParameters);
    resolveEntry (getter, "getParameterName", module.getParameterName);
    resolveEntry (getter, "getParameterId", module.getParameterId);
    resolveEntry (getter, "getParameterInfo", module.getParameterInfo);
    resolveEntry (getter, "getParameterValue", module.getParameterValue);
    resolveEntry (getter, "setParameterValue", module.setParameterValue);
    resolveEntry (getter, "convertToNormalizedParameterValue", module.convertToNormalizedParameterValue);
    resolveEntry (getter, "convertFromNormalizedParameterValue", module.convertFromNormalizedParameterValue);
    resolveEntry (getter, "constrainParameterValue", module.constrainParameterValue);
    resolveEntry (getter, "prepareToProcess", module.prepareToProcess);
    resolveEntry (getter, "process", module.process);
    resolveEntry (getter, "getNumInputChannels", module.getNumInputChannels);
    resolveEntry (getter, "getNumOutputChannels", module.getNumOutputChannels);
    resolveEntry (getter, "processMidiEvent", module.processMidiEvent);
    resolveEntry (getter, "processClockEvent", module.processClockEvent);
}

/** Opens and initialises the module; leaves the record unloaded on any failure. */
void load (ExternalModule& module)
{
    if (!isSafeModuleName (module.name.c_str()))
        return;

    auto* library = detail::DynamicLibrary::open (detail::DynamicLibrary::getModulePath (module.directory.c_str(), module.name.c_str()));
    auto* initializeSymbol = detail::DynamicLibrary::findSymbol (library, "ext_initialize");

    if (initializeSymbol == nullptr)
        return;

    const auto initializeModule = reinterpret_cast<ExternalInitializeFunction> (initializeSymbol);
    // Both sides trade lookup functions here: the module receives the host's getter and returns
    // its own, which answers for all further entry points.
    const auto getter = initializeModule (&hostFunctionGetter);

    if (getter == nullptr)
        return;

    // Starts as a stub, so a module without this entry point leaves major at 0 and is turned away
    // by the check below.
    auto getVersion = dummyExtFunction<ExternalModule::GetInterfaceVersionFunction>;
    resolveEntry (getter, "getInterfaceVersion", getVersion);

    int major = 0, minor = 0;
    getVersion (&major, &minor);

    // Only the major number decides: 1.0 and 1.7 are accepted, 0.9 and 2.0 are not.
    if (major != 1)
        return;

    // The record is first written here, so each early return above leaves its stubs in place. The
    // getter must be stored before resolveEntries, which reads it from the record.
    module.getInterfaceVersion = getVersion;
    module.getter = getter;
    module.loaded = true;
    resolveEntries (module);
}

} // namespace

ExternalModule::ExternalModule (String nameToUse, String directoryToUse)
    : name (std::move (nameToUse))
    , directory (std::move (directoryToUse))
{
}

std::shared_ptr<ExternalModule> ExternalModule::acquire (const char* name, const char* directory)
{
    // The name alone is the key: once it is stored, later calls get the same record whatever
    // directory they pass.
    String key (name);

    // The lock is held while the module loads, so a name is resolved exactly
    // once even when loaders are made on several threads.
    const std::lock_guard<std::mutex> lock (s_loadedExternalsMutex);

    if (auto found = s_loadedExternals.find (key); found != s_loadedExternals.end())
        return found->second;

    auto module = std::make_shared<ExternalModule> (key, String (directory));
    // Module code runs here with the lock held. The mutex is not recursive, so that code must not
    // lead back into acquire on this thread.
    load (*module);
    // Stored whether or not the load succeeded, so a failed name is not tried again. The key is
    // moved last because the record was built from it.
    s_loadedExternals.emplace (std::move (key), module);
    return module;
}

} // namespace PRT
