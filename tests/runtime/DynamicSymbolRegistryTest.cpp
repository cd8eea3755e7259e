/*
 * Checks that the registry of named functions holds its single entry, the factory for external
 * loaders, without the test registering anything, and that the stored function works.
 */
#include "runtime/DynamicSymbolRegistry.h"

#include "runtime/ExternalLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace PRT;

TEST (DynamicSymbolRegistryTest, HoldsTheLoaderFactoryFromProgramStart)
{
    const auto& symbols = DynamicSymbolRegistry::getRegisteredSymbols();
    ASSERT_EQ (symbols.size(), 1u);

    const auto& symbol = symbols.front();
    EXPECT_STREQ (symbol.name, "ExternalLoaderFactory");
    EXPECT_TRUE (std::all_of (symbol.name + std::strlen ("ExternalLoaderFactory"), symbol.name + sizeof (symbol.name), [] (char c)
                              { return c == '\0'; }));

    // Cast back to its real type, the entry makes loaders.
    using Factory = ExternalLoader* (*) (void*, const char*, const char*);
    // The entry keeps a generic function pointer, which may be called only through the function's
    // real type.
    const auto factory = reinterpret_cast<Factory> (symbol.function);
    ASSERT_EQ (factory, &ExternalLoaderFactory);

    HolderPtr<ExternalLoader> loader (factory (nullptr, "registry_absent_module", "/nonexistent"));
    ASSERT_NE (loader, nullptr);
    // A module that cannot be found still yields a loader; the failure shows only here.
    EXPECT_FALSE (loader->getModule().loaded);
}
