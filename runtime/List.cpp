#include "runtime/List.h"

#include <cstdio>

namespace PRT::Platform
{

void reportListIndexOutOfRange (std::atomic<bool>& flag) noexcept
{
    // The exchange makes sure that two threads meeting their first error at
    // once print one message between them.
    if (!flag.exchange (true))
        std::puts ("list index out of range");
}

} // namespace PRT::Platform
