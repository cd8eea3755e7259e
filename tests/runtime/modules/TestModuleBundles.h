#pragma once

#include <filesystem>
#include <string>

#include <unistd.h>

namespace testmodule
{

namespace fs = std::filesystem;

/** Where the build placed the test modules, each in its bundle folder. */
inline std::string builtModuleDirectory()
{
    return CORVA_TEST_MODULE_DIR;
}

/** The library of a module named name inside a bundle in directory. */
inline fs::path bundleLibraryPath (const fs::path& directory, const std::string& name)
{
    return directory / (name + ".rxo") / "Contents" / "x86_64-linux" / (name + ".so");
}

/**
    A directory of its own for one test, removed when the test ends. The process
    id keeps tests that run in parallel processes apart.
*/
class ScopedDirectory
{
public:
    explicit ScopedDirectory (const std::string& tag)
        : path (fs::temp_directory_path() / ("corva-extmod-" + std::to_string (::getpid()) + "-" + tag))
    {
        fs::remove_all (path);
        fs::create_directories (path);
    }

    ~ScopedDirectory()
    {
        std::error_code ignored;
        fs::remove_all (path, ignored);
    }

    ScopedDirectory (const ScopedDirectory&) = delete;
    ScopedDirectory& operator= (const ScopedDirectory&) = delete;

    std::string str() const { return path.string(); }

    const fs::path path;
};

/**
    Copies a built test module to libraryPath. A copy (not a link) is loaded as
    a module of its own, with its own counters.
*/
inline void copyModuleTo (const std::string& builtModuleName, const fs::path& libraryPath)
{
    fs::create_directories (libraryPath.parent_path());
    fs::copy_file (bundleLibraryPath (builtModuleDirectory(), builtModuleName), libraryPath, fs::copy_options::overwrite_existing);
}

/** Copies a built test module into directory as a bundle named name. */
inline void copyBundle (const std::string& builtModuleName, const fs::path& directory, const std::string& name)
{
    copyModuleTo (builtModuleName, bundleLibraryPath (directory, name));
}

} // namespace testmodule
