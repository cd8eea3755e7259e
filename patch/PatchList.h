#pragma once

#include "runtime/List.h"

#include <cstdint>

namespace PRT
{

/** Module tag of the patch's lists: the patch reports its first out-of-range
    list access once, separately from the runtime's own report.
*/
struct PatchListModule
{
};

/** The patch's list of doubles (segments, scale inputs and outputs, message contents). */
using patchlist = listbase<double, 0, PatchListModule>;

/** A list of doubles whose first element lives inside the object: handing one
    value on as a list this way allocates nothing.
*/
using patchlist1 = listbase<double, 1, PatchListModule>;

/** The patch's list of indices (start-up order). */
using patchindexlist = listbase<std::uint64_t, 0, PatchListModule>;

} // namespace PRT
