#pragma once

#include <string>

namespace PRT::detail
{

/**
    The platform's part of loading external modules: where a module's library
    sits inside its bundle, and opening it.

    A module named N in directory D is the library
    D/N.rxo/Contents/x86_64-linux/N.so on Linux and D/N.rxo/Contents/MacOS/N on
    macOS. On Windows modules are not supported: the path is D/N and nothing is
    ever opened. Libraries are opened with lazy binding and never closed, since
    the functions they hand out are kept for the life of the process.
*/
struct DynamicLibrary
{
    /** The file that holds the module's code. Allocates. */
    static std::string getModulePath (const std::string& directory, const std::string& name);

    /** Opens the library at the path; null when it cannot be opened (always on Windows). */
    static void* open (const std::string& path) noexcept;

    /** An exported symbol of an opened library, or null. */
    static void* findSymbol (void* library, const char* symbolName) noexcept;
};

} // namespace PRT::detail
