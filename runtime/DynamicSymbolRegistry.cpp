#include "runtime/DynamicSymbolRegistry.h"

#include "runtime/ExternalLoader.h"

#include <cstring>

namespace PRT
{

namespace
{

DynamicSymbolRegistry::DynamicSymbol makeSymbol (const char* name, void (*function)()) noexcept
{
    DynamicSymbolRegistry::DynamicSymbol symbol{};
    std::strncpy (symbol.name, name, sizeof (symbol.name) - 1);
    symbol.function = function;
    return symbol;
}

// Publishes the loader's factory while static objects are made.
const bool loaderFactoryRegistered = []
{
    DynamicSymbolRegistry::getRegisteredSymbols().push_back (
        makeSymbol ("ExternalLoaderFactory", reinterpret_cast<void (*)()> (&ExternalLoaderFactory)));
    return true;
}();

} // namespace

std::vector<DynamicSymbolRegistry::DynamicSymbol>& DynamicSymbolRegistry::getRegisteredSymbols()
{
    // Made on first use, so entries can be added from any file's static objects.
    static std::vector<DynamicSymbol> symbols;
    return symbols;
}

} // namespace PRT
