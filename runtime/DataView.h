#pragma once

#include "runtime/Types.h"

#include <cstdint>

namespace PRT
{

/**
    A typed view of a data reference that caches its frame count, channel count
    and memory pointer, so that signal code reads them without a call.

    Views are reference-counted by their holders (DataViewRef): a new view
    starts with a count of 1, owned by whoever created it; release() deletes it
    when the count reaches 0. The count is plain, not atomic: a view belongs to
    one thread at a time. A view never owns the reference or its memory, and
    must not outlive the reference.

    The operations that return the view return the view itself, to be handed
    back to the holder it was called through.
*/
template <typename T, typename RefT>
class DataView
{
public:
    virtual ~DataView() = default;

    /** Re-reads the channel count, memory pointer and frame count of the reference. */
    virtual void updateCachedSize() = 0;

    /** Applies the requested channel count and the reference's requested size. */
    virtual DataView* allocateIfNeeded() = 0;

    /** Re-reads the reference after someone else changed it. */
    virtual void reInit() = 0;

    /** Requests and provides room for the given number of frames. */
    virtual DataView* setSize (Index numFrames) = 0;

    /** Changes the channel count; the content is lost. */
    virtual DataView* setChannels (Index numChannels) = 0;

    DataView (const DataView&) = delete;
    DataView& operator= (const DataView&) = delete;

    //==============================================================================
    /** Frames of the reference as last read. */
    Index getSize() const noexcept { return cachedFrames; }

    /** Channels of the reference as last read. */
    Index getChannels() const noexcept { return channels; }

    /** The memory as last read, or null. */
    T* getData() const noexcept { return cachedData; }

    /** The channel count that the next allocateIfNeeded() applies; 0 for none. */
    Index getRequestedChannels() const noexcept { return requestedChannels; }
    void setRequestedChannels (Index newRequestedChannels) noexcept { requestedChannels = newRequestedChannels; }

    RefT* getDataRef() const noexcept { return dataRef; }

    //==============================================================================
    /** Takes one more count of this view. */
    void retain() noexcept { ++refCount; }

    /** Gives one count back; deletes the view when none is left. */
    void release() noexcept
    {
        if (--refCount <= 0)
            delete this;
    }

    std::int32_t getRefCount() const noexcept { return refCount; }

protected:
    explicit DataView (RefT& ref) noexcept
        : dataRef (&ref)
    {
    }

    std::int32_t refCount = 1;
    Index cachedFrames = 0;
    RefT* dataRef = nullptr;
    Index requestedChannels = 0;
    Index channels = 0;
    T* cachedData = nullptr;
};

} // namespace PRT
