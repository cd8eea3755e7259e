/*
 * Checks how module libraries are located, opened and searched for symbols. Failures are reported
 * as null, both for a library that cannot be opened and for a symbol that is not found.
 */
#include "runtime/detail/DynamicLibrary.h"

#include "tests/runtime/modules/TestModuleBundles.h"

#include <gtest/gtest.h>

using PRT::detail::DynamicLibrary;

TEST (DynamicLibraryTest, ModuleLibrarySitsInsideItsBundle)
{
    EXPECT_EQ (DynamicLibrary::getModulePath ("/m", "abc"), "/m/abc.rxo/Contents/x86_64-linux/abc.so");
}

TEST (DynamicLibraryTest, OpensABuiltModuleAndFindsItsExportedEntryOnly)
{
    auto* library = DynamicLibrary::open (DynamicLibrary::getModulePath (testmodule::builtModuleDirectory(), "extmod_v1"));
    ASSERT_NE (library, nullptr);
    EXPECT_NE (DynamicLibrary::findSymbol (library, "ext_initialize"), nullptr);
    // This function exists in the module but has internal linkage, so a lookup by name must not
    // find it.
    EXPECT_EQ (DynamicLibrary::findSymbol (library, "moduleLookup"), nullptr);

    auto* hidden = DynamicLibrary::open (DynamicLibrary::getModulePath (testmodule::builtModuleDirectory(), "extmod_noexport"));
    // The library itself loads; it is the missing export that makes the next lookup give null.
    ASSERT_NE (hidden, nullptr);
    EXPECT_EQ (DynamicLibrary::findSymbol (hidden, "ext_initialize"), nullptr);
}

TEST (DynamicLibraryTest, MissingLibraryGivesNullAndSymbolsOfNothingAreNull)
{
    EXPECT_EQ (DynamicLibrary::open ("/nonexistent/x.rxo/Contents/x86_64-linux/x.so"), nullptr);
    EXPECT_EQ (DynamicLibrary::findSymbol (nullptr, "ext_initialize"), nullptr);
}
