/*
 * Places, opens and searches a module's library through dlopen and dlsym, with null for a failed
 * open or lookup; on Windows the path is a plain join and the other two answer null.
 */
#include "runtime/detail/DynamicLibrary.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace PRT::detail
{

#if defined(_WIN32)

std::string DynamicLibrary::getModulePath (const std::string& directory, const std::string& name)
{
    return directory + "/" + name;
}

void* DynamicLibrary::open (const std::string&) noexcept
{
    return nullptr;
}

void* DynamicLibrary::findSymbol (void*, const char*) noexcept
{
    return nullptr;
}

#else

std::string DynamicLibrary::getModulePath (const std::string& directory, const std::string& name)
{
#if defined(__APPLE__)
    return directory + "/" + name + ".rxo/Contents/MacOS/" + name;
#else
    return directory + "/" + name + ".rxo/Contents/x86_64-linux/" + name + ".so";
#endif
}

void* DynamicLibrary::open (const std::string& path) noexcept
{
    return dlopen (path.c_str(), RTLD_LAZY | RTLD_LOCAL);
}

void* DynamicLibrary::findSymbol (void* library, const char* symbolName) noexcept
{
    // On Linux a null handle is RTLD_DEFAULT, for which dlsym searches the whole process, so a
    // failed open must stop here.
    return library != nullptr ? dlsym (library, symbolName) : nullptr;
}

#endif

} // namespace PRT::detail
