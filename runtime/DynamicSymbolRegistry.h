#pragma once

#include <vector>

namespace PRT
{

/**
    The process-wide list of named functions that the runtime publishes without
    exporting them from its binary. At program start it holds one entry,
    {"ExternalLoaderFactory", ExternalLoaderFactory}.

    The list is filled while static objects are made and only read afterwards.
*/
class DynamicSymbolRegistry
{
public:
    /** One published function. */
    struct DynamicSymbol
    {
        char name[256];     // the text, zero-filled after it
        void (*function)(); // untyped: callers cast it back to its real type
    };

    /** The published functions. */
    static std::vector<DynamicSymbol>& getRegisteredSymbols();
};

} // namespace PRT
