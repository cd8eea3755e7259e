/*
 * Loads a plug-in's shared library and ties its lifetime to one owning object. Opening fills that
 * object step by step, so an early return on failure leaves the destructor to undo just the steps
 * that were done. The factory is fetched last and released first, because its code lives inside
 * the library. Class lookup goes through that factory and so needs a module that opened
 * successfully.
 */
#include "tools/vst3/Vst3Module.h"

#include <cstring>
#include <dlfcn.h>

namespace corva::vst3
{

using namespace Steinberg;

namespace
{
using GetFactoryFunction = IPluginFactory*(PLUGIN_API*) ();
using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();

std::string stemOf (const std::string& bundlePath)
{
    auto path = bundlePath;

    // Without this, "/a/Gain.vst3/" would give an empty last part instead of "Gain".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();

    const auto slash = path.find_last_of ('/');
    auto name = slash == std::string::npos ? path : path.substr (slash + 1);

    // Only a suffix at the very end goes: in "Gain.vst3", 4 + 5 equals the size 9, while
    // "Gain.vst3.old" stays whole.
    if (const auto dot = name.rfind (".vst3"); dot != std::string::npos && dot + 5 == name.size())
        name.erase (dot);

    return name;
}
} // namespace

std::string Vst3Module::getLibraryPath (const std::string& bundlePath)
{
#if defined(__x86_64__)
    constexpr const char* architecture = "x86_64-linux";
#elif defined(__aarch64__)
    constexpr const char* architecture = "aarch64-linux";
#else
    constexpr const char* architecture = "i386-linux";
#endif

    return bundlePath + "/Contents/" + architecture + "/" + stemOf (bundlePath) + ".so";
}

std::unique_ptr<Vst3Module> Vst3Module::open (const std::string& bundlePath, std::string& errorMessage)
{
    std::unique_ptr<Vst3Module> module (new Vst3Module());
    const auto libraryPath = getLibraryPath (bundlePath);

    // RTLD_NOW makes unresolved functions fail here rather than at their first call.
    module->library = dlopen (libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (module->library == nullptr)
    {
        const auto* reason = dlerror();
        errorMessage = "cannot load " + libraryPath + ": " + (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }

    if (auto entry = reinterpret_cast<ModuleEntryFunction> (dlsym (module->library, "ModuleEntry")))
    {
        if (!entry (module->library))
        {
            errorMessage = "the module's entry function failed: " + libraryPath;
            return nullptr;
        }

        // Set only after success, so a failed entry is never paired with ModuleExit.
        module->entered = true;
    }

    auto getFactory = reinterpret_cast<GetFactoryFunction> (dlsym (module->library, "GetPluginFactory"));

    if (getFactory == nullptr)
    {
        errorMessage = "no GetPluginFactory in " + libraryPath;
        return nullptr;
    }

    module->factory = ComPtr<IPluginFactory>::adopt (getFactory());

    if (!module->factory)
    {
        errorMessage = "the module gave no factory: " + libraryPath;
        return nullptr;
    }

    return module;
}

Vst3Module::~Vst3Module()
{
    // Members are destroyed after this body, which would be after dlclose, so the factory must be
    // released explicitly here.
    factory.reset();

    if (library == nullptr)
        return;

    if (entered)
        if (auto exit = reinterpret_cast<ModuleExitFunction> (dlsym (library, "ModuleExit")))
            exit();

    dlclose (library);
}

// classId is written only on a match; entries whose info cannot be read are skipped.
bool Vst3Module::findClass (const char* category, TUID classId) const
{
    const auto numClasses = factory->countClasses();

    for (int32 i = 0; i < numClasses; ++i)
    {
        PClassInfo info{};

        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, category) == 0)
        {
            std::memcpy (classId, info.cid, sizeof (TUID));
            return true;
        }
    }

    return false;
}

} // namespace corva::vst3
