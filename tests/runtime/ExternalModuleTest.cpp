/*
 * Exercises ExternalModule::acquire, which turns a name and a directory into a shared record of a
 * dynamically loaded module and its function pointers. Records are kept in s_loadedExternals under
 * their names, so what one test acquires is still there for the next; tests that need a first load
 * therefore copy a bundle under a name of their own. The helpers look at a record from outside:
 * which entries are stubs, what the module counted, and whether the dynamic linker holds a file.
 * Together the tests pin down that a record is either loaded with working entries or unloaded with
 * stubs in every place, so its pointers can be called either way.
 */
#include "runtime/ExternalModule.h"
#include "runtime/detail/DynamicLibrary.h"

#include "tests/runtime/modules/TestModuleBundles.h"
#include "tests/runtime/modules/TestModuleInstance.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <thread>
#include <vector>

using namespace PRT;
using testmodule::builtModuleDirectory;
using testmodule::ScopedDirectory;
namespace fs = std::filesystem;

namespace
{

// The stub is a template over the entry's pointer type, so there is one stub per signature.
// Function is deduced from the argument, which compares an entry with the stub of exactly its own
// type; an entry holding a stub of another signature would not count as stubbed.
template <typename Function>
bool isStub (Function function)
{
    return function == dummyExtFunction<Function>;
}

/** The names of the module's entry points that are stubs, version entry included. */
std::vector<std::string> stubbedEntries (const ExternalModule& m)
{
    // Names are collected in the order of the checks below.
    // MissingEntryPointsBecomeStubsAndTheOthersWork compares the whole vector, so moving a check
    // changes its expected list too.
    std::vector<std::string> names;
    const auto check = [&names] (bool stub, const char* name)
    {
        if (stub)
            names.push_back (name);
    };

    check (isStub (m.getInterfaceVersion), "getInterfaceVersion");
    check (isStub (m.createExternal), "createExternal");
    check (isStub (m.deleteExternal), "deleteExternal");
    check (isStub (m.initialize), "initialize");
    check (isStub (m.getNumMidiInputPorts), "getNumMidiInputPorts");
    check (isStub (m.getNumMidiOutputPorts), "getNumMidiOutputPorts");
    check (isStub (m.getNumParameters), "getNumParameters");
    check (isStub (m.getParameterName), "getParameterName");
    check (isStub (m.getParameterId), "getParameterId");
    check (isStub (m.getParameterInfo), "getParameterInfo");
    check (isStub (m.getParameterValue), "getParameterValue");
    check (isStub (m.setParameterValue), "setParameterValue");
    check (isStub (m.convertToNormalizedParameterValue), "convertToNormalizedParameterValue");
    check (isStub (m.convertFromNormalizedParameterValue), "convertFromNormalizedParameterValue");
    check (isStub (m.constrainParameterValue), "constrainParameterValue");
    check (isStub (m.prepareToProcess), "prepareToProcess");
    check (isStub (m.process), "process");
    check (isStub (m.getNumInputChannels), "getNumInputChannels");
    check (isStub (m.getNumOutputChannels), "getNumOutputChannels");
    check (isStub (m.processMidiEvent), "processMidiEvent");
    check (isStub (m.processClockEvent), "processClockEvent");
    return names;
}

// Must equal the number of checks in stubbedEntries. expectUnloaded compares the two, so an entry
// added there needs this raised by one.
constexpr std::size_t numEntries = 21;

/** The counters of the loaded copy of a module, read through an object it makes. */
testmodule::ModuleStats statsOf (const ExternalModule& module)
{
    // Starts as null because the stub of createExternal leaves its argument untouched. On a module
    // without that entry the pointer stays null, and the zero-initialised counters below are
    // returned.
    ExternalInstance instance = nullptr;
    module.createExternal (&instance);

    if (instance == nullptr)
        return {};

    // Copies the counters while the object still exists, since they are reached through a pointer
    // inside it; after deleteExternal that pointer could no longer be read.
    const auto stats = *static_cast<testmodule::Instance*> (instance)->stats;
    module.deleteExternal (instance);
    return stats;
}

// RTLD_NOLOAD makes dlopen return a handle only if the library is already resident, so asking does
// not itself load the file and spoil the answer.
bool isLibraryOpen (const std::string& path)
{
    return dlopen (path.c_str(), RTLD_LAZY | RTLD_NOLOAD) != nullptr;
}

// The state of a record whose module could not be used: no getter, and a stub in all 21 entries.
// Takes a reference, so callers must have a record; acquire gives one even for a refused name.
void expectUnloaded (const ExternalModule& module)
{
    EXPECT_FALSE (module.loaded);
    EXPECT_EQ (module.getter, nullptr);
    EXPECT_EQ (stubbedEntries (module).size(), numEntries);
}

} // namespace

TEST (ExternalModuleTest, ModuleOfInterfaceVersionOneIsLoadedWithAllItsEntries)
{
    const auto module = ExternalModule::acquire ("extmod_v1", builtModuleDirectory().c_str());

    ASSERT_NE (module, nullptr);
    EXPECT_TRUE (module->loaded);
    EXPECT_NE (module->getter, nullptr);
    EXPECT_EQ (module->name, "extmod_v1");
    EXPECT_EQ (module->directory, builtModuleDirectory().c_str());
    EXPECT_TRUE (stubbedEntries (*module).empty());
    EXPECT_EQ (module->getNumParameters (nullptr), 3u);

    // The map is shared by the whole process, so it is searched under its mutex. Comparing the
    // stored pointer with the acquired one shows that the caller and the map share one record
    // instead of holding equal copies.
    const std::lock_guard<std::mutex> lock (s_loadedExternalsMutex);
    const auto stored = s_loadedExternals.find (String ("extmod_v1"));
    ASSERT_NE (stored, s_loadedExternals.end());
    EXPECT_EQ (stored->second, module);
}

TEST (ExternalModuleTest, SameNameSharesOneRecordAndTheSecondDirectoryIsNeverLookedAt)
{
    // The two directories hold different modules under one name. Had the second been opened,
    // extmod_v2 would have left the record unloaded, since its interface version is not accepted.
    ScopedDirectory first ("share-a"), second ("share-b");
    testmodule::copyBundle ("extmod_v1", first.path, "extmod_shared");
    testmodule::copyBundle ("extmod_v2", second.path, "extmod_shared");

    const auto a = ExternalModule::acquire ("extmod_shared", first.str().c_str());
    const auto b = ExternalModule::acquire ("extmod_shared", second.str().c_str());

    EXPECT_EQ (a, b);
    EXPECT_TRUE (b->loaded);
    EXPECT_EQ (b->directory, first.str().c_str());
    // One initialise call after two acquires: the second was answered from the map, without
    // running the module's set-up again.
    EXPECT_EQ (statsOf (*b).extInitializeCalls, 1);
    EXPECT_FALSE (isLibraryOpen (testmodule::bundleLibraryPath (second.path, "extmod_shared")));
}

// A failure is remembered like a success. The first acquire finds an empty directory and stores an
// unloaded record; although a good module is then copied to that very place, the second acquire
// returns the same record, still unloaded.
TEST (ExternalModuleTest, NameThatFailedOnceIsNotRetried)
{
    ScopedDirectory directory ("retry");

    const auto failed = ExternalModule::acquire ("extmod_retry", directory.str().c_str());
    expectUnloaded (*failed);

    testmodule::copyBundle ("extmod_v1", directory.path, "extmod_retry");
    const auto again = ExternalModule::acquire ("extmod_retry", directory.str().c_str());

    EXPECT_EQ (again, failed);
    expectUnloaded (*again);
}

TEST (ExternalModuleTest, ModuleThatCannotRunStaysUnloadedWithEveryEntryAStub)
{
    // extmod_v2 offers every entry point but reports interface version 2.
    for (const char* name : {"extmod_absent", "extmod_noexport", "extmod_nolookup", "extmod_v2"})
    {
        // Adds the module's name to failure messages, as all four names run through the same
        // checks.
        SCOPED_TRACE (name);
        const auto module = ExternalModule::acquire (name, builtModuleDirectory().c_str());
        ASSERT_NE (module, nullptr);
        expectUnloaded (*module);
        EXPECT_EQ (module->name, name);
    }
}

TEST (ExternalModuleTest, MissingEntryPointsBecomeStubsAndTheOthersWork)
{
    const auto module = ExternalModule::acquire ("extmod_partial", builtModuleDirectory().c_str());

    EXPECT_TRUE (module->loaded);
    // Each entry is resolved on its own: these seven fall back to stubs, while the other fourteen
    // come from the module and loaded stays true.
    EXPECT_EQ (stubbedEntries (*module), (std::vector<std::string>{"getParameterName", "getParameterValue", "convertToNormalizedParameterValue", "constrainParameterValue", "process", "getNumOutputChannels", "processClockEvent"}));
    EXPECT_EQ (module->getNumParameters (nullptr), 3u);
    EXPECT_EQ (module->convertFromNormalizedParameterValue (nullptr, 0, 0.5), 0.0);
    // The 0.0 for 0.5 could also come from a stub; the 10.0 for 1.0 cannot, so this line shows
    // that the module's own function answers.
    EXPECT_EQ (module->convertFromNormalizedParameterValue (nullptr, 0, 1.0), 10.0);
}

TEST (ExternalModuleTest, NameThatCouldLeaveItsDirectoryIsRefusedAndNothingIsOpened)
{
    ScopedDirectory root ("names");
    // Must exist on disk, because the path for "../extmod_escape" goes through inner before
    // stepping back to root, and the file system resolves ".." only through a real directory.
    const auto inner = root.path / "inner";
    fs::create_directories (inner);

    // Real modules wait where the unchecked names would lead.
    const auto escapeTarget = root.path / "extmod_escape.rxo" / "Contents" / "extmod_escape.so";
    // The name appears twice in a module path, as bundle and as library. With "../extmod_escape"
    // the second ".." steps out of x86_64-linux, so that directory must exist and the library lies
    // directly in Contents.
    fs::create_directories (root.path / "extmod_escape.rxo" / "Contents" / "x86_64-linux");
    testmodule::copyModuleTo ("extmod_v1", escapeTarget);

    const auto nestedTarget = root.path / "sub" / "extmod_nested.rxo" / "Contents" / "x86_64-linux" / "sub" / "extmod_nested.so";
    testmodule::copyModuleTo ("extmod_v1", nestedTarget);

    struct Case
    {
        std::string name;
        std::string directory;
    };

    const Case cases[] = {
        {"../extmod_escape", inner.string()},
        {"sub/extmod_nested", root.str()},
        {"", root.str()},
        {"..", root.str()},
        {"extmod..v1", builtModuleDirectory()},
        {"sub\\extmod_nested", root.str()},
    };

    // Guards the test itself: the unchecked paths of the first two cases do reach real files.
    // Without this, a refusal could not be told from a module that was simply not found.
    ASSERT_TRUE (fs::exists (detail::DynamicLibrary::getModulePath (cases[0].directory, cases[0].name)));
    ASSERT_TRUE (fs::exists (detail::DynamicLibrary::getModulePath (cases[1].directory, cases[1].name)));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto module = ExternalModule::acquire (c.name.c_str(), c.directory.c_str());
        expectUnloaded (*module);
    }

    // An unloaded record alone would not rule out that the file was opened and then rejected, so
    // the linker is asked as well.
    EXPECT_FALSE (isLibraryOpen (escapeTarget.string()));
    EXPECT_FALSE (isLibraryOpen (nestedTarget.string()));
}

// With both arguments null, acquire still returns a record, unloaded and with an empty name, so
// callers need no null check of their own.
TEST (ExternalModuleTest, NullNameIsRefusedLikeAnEmptyOne)
{
    const auto module = ExternalModule::acquire (nullptr, nullptr);
    expectUnloaded (*module);
    EXPECT_EQ (module->name, "");
}

TEST (ExternalModuleTest, LoadersMadeOnSeveralThreadsAtOnceShareOneLoad)
{
    ScopedDirectory directory ("threads");
    testmodule::copyBundle ("extmod_v1", directory.path, "extmod_threads");

    constexpr int numThreads = 8;
    // Sized before the threads start, so each thread writes only its own element and the vector
    // never reallocates under them. The elements are read after all joins, which makes a lock
    // unnecessary.
    std::vector<std::shared_ptr<ExternalModule>> modules (numThreads);
    std::vector<std::thread> threads;

    for (int i = 0; i < numThreads; ++i)
        threads.emplace_back ([&modules, &directory, i]
                              { modules[static_cast<std::size_t> (i)] = ExternalModule::acquire ("extmod_threads", directory.str().c_str()); });

    for (auto& t : threads)
        t.join();

    for (const auto& m : modules)
        EXPECT_EQ (m, modules.front());

    EXPECT_TRUE (modules.front()->loaded);
    // Equal pointers show one shared record; the counter shows in addition that no thread
    // initialised the module a second time on the way.
    EXPECT_EQ (statsOf (*modules.front()).extInitializeCalls, 1);
}

TEST (ExternalModuleTest, EveryEntryStubAnswersZeroOfItsOwnType)
{
    // A double argument sits in the register a double result comes back in:
    // a stub of another signature would hand it back as the answer.
    EXPECT_EQ (dummyExtFunction<ExternalModule::ConvertParameterValueFunction> (nullptr, 1, 12345.0), 0.0);
    EXPECT_EQ (dummyExtFunction<ExternalModule::GetParameterValueFunction> (nullptr, 1), 0.0);
    EXPECT_EQ (dummyExtFunction<ExternalModule::CountFunction> (nullptr), 0u);
    EXPECT_EQ (dummyExtFunction<ExternalModule::ParameterTextFunction> (nullptr, 0), nullptr);

    // A stub writes nothing through its pointer arguments. The start values 5 and 6 survive
    // although the call returns 0, so that result alone does not tell a caller that a version was
    // filled in.
    int major = 5, minor = 6;
    EXPECT_EQ (dummyExtFunction<ExternalModule::GetInterfaceVersionFunction> (&major, &minor), 0);
    EXPECT_EQ (major, 5);
    EXPECT_EQ (minor, 6);

    // Starts with a non-null address, so that an instance left alone can be told from one the stub
    // had set to null.
    ExternalInstance instance = &major;
    dummyExtFunction<ExternalModule::CreateExternalFunction> (&instance);
    EXPECT_EQ (instance, &major);
}
