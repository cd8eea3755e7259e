#pragma once

#include "runtime/DataRef.h"

#include <vector>

namespace PRT
{

/**
    A set of data references that travels as one value (a patcher state can
    store one). Owns its references; each frees its memory as a DataRef does.
    Movable, not copyable; a moved-from set is empty.
*/
class MultiDataRef
{
public:
    MultiDataRef() noexcept = default;

    MultiDataRef (MultiDataRef&& other) noexcept
        : refs (std::move (other.refs))
    {
        other.refs.clear();
    }

    MultiDataRef& operator= (MultiDataRef&& other) noexcept
    {
        if (&other != this)
        {
            refs = std::move (other.refs);
            other.refs.clear();
        }

        return *this;
    }

    MultiDataRef (const MultiDataRef&) = delete;
    MultiDataRef& operator= (const MultiDataRef&) = delete;

    /** Number of references held. */
    Index size() const noexcept { return refs.size(); }
    bool empty() const noexcept { return refs.empty(); }

    /** Makes it hold numRefs references; new ones are empty, dropped ones are released. Allocates. */
    void resize (Index numRefs) { refs.resize (static_cast<std::size_t> (numRefs)); }

    /** The reference at a position below size(). */
    DataRef& operator[] (Index position) noexcept { return refs[static_cast<std::size_t> (position)]; }
    const DataRef& operator[] (Index position) const noexcept { return refs[static_cast<std::size_t> (position)]; }

private:
    std::vector<DataRef> refs;
};

} // namespace PRT
