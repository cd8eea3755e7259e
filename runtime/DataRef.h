#pragma once

#include "runtime/DataType.h"
#include "runtime/Types.h"

#include <cstdint>

namespace PRT
{

/**
    One named block of memory of a patch: a loop buffer, a delay line.

    The memory is either the reference's own (isAllocated() true: allocated
    zeroed by resizeInBytes() and freed by the reference) or lent from outside
    by setExternalMemory(), in which case the reference never writes it through
    a resize, never resizes it and never frees it; the lender keeps it.

    resizeInBytes() shrinks its own memory in place (the capacity stays), grows
    it within the capacity in place with the new part zeroed, and otherwise
    takes a new zeroed block, copying its own old content across. Lent memory
    is always replaced by a new zeroed block of its own.

    Texts are not copied: name, file and tag must outlive the reference.

    Not synchronised: one thread at a time. Resizing allocates and frees, so it
    belongs on the preparing thread; reading the memory and setting the touched
    flag are fine on the audio thread.
*/
class DataRef
{
public:
    DataRef() noexcept = default;

    /** Frees the memory when the reference owns it. */
    ~DataRef();

    /** Takes every field, ownership included; the source is left as a new reference. */
    DataRef (DataRef&& other) noexcept;
    DataRef& operator= (DataRef&& other) noexcept;

    DataRef (const DataRef&) = delete;
    DataRef& operator= (const DataRef&) = delete;

    //==============================================================================
    /** The name by which the engine finds the reference; null when it has none. */
    const char* getName() const noexcept { return name; }
    void setName (const char* newName) noexcept { name = newName; }

    /** A second text carried along with the name and the tag; null when none. */
    const char* getFile() const noexcept { return file; }
    void setFile (const char* newFile) noexcept { file = newFile; }

    /** The kind of the reference, e.g. "buffer~"; null when none. */
    const char* getTag() const noexcept { return tag; }
    void setTag (const char* newTag) noexcept { tag = newTag; }

    /** Position of the reference in its patch's list; -1 when not set. */
    DataRefIndex getIndex() const noexcept { return index; }
    void setIndex (DataRefIndex newIndex) noexcept { index = newIndex; }

    /** An internal reference is private to the patch: nothing outside binds memory to it. */
    bool isInternal() const noexcept { return internal; }
    void setInternal (bool shouldBeInternal) noexcept { internal = shouldBeInternal; }

    const DataType& getType() const noexcept { return type; }
    void setType (const DataType& newType) noexcept { type = newType; }

    //==============================================================================
    /** The memory, or null when there is none. */
    std::uint8_t* getData() noexcept { return data; }
    const std::uint8_t* getData() const noexcept { return data; }

    /** Current size of the content in bytes. */
    Index getSizeInBytes() const noexcept { return sizeInBytes; }

    /** Capacity of the memory block in bytes. */
    Index getAllocatedSizeInBytes() const noexcept { return allocatedSizeInBytes; }

    /** The size the next allocation must provide; 0 when nothing is requested. */
    Index getRequestedSizeInBytes() const noexcept { return requestedSizeInBytes; }
    void setRequestedSizeInBytes (Index newRequestedSizeInBytes) noexcept { requestedSizeInBytes = newRequestedSizeInBytes; }

    /** True when the reference allocated its memory itself and will free it. */
    bool isAllocated() const noexcept { return allocated; }

    /** True when the content has to be set to zero before use: the last
        allocation could not keep any earlier content.
    */
    bool isClearRequested() const noexcept { return clearRequested; }

    /** Set by whoever writes the content; cleared by the engine after it has
        reported the change. Safe on the audio thread.
    */
    bool isTouched() const noexcept { return touched; }
    void setTouched (bool wasTouched) noexcept { touched = wasTouched; }

    //==============================================================================
    /**
        Gives the reference newSizeInBytes bytes of memory of its own.

        Its own memory shrinks in place or grows within its capacity in place
        (the bytes from the old size on are zeroed); beyond the capacity a new
        zeroed block takes the old content and the old block is freed. Lent
        memory or no memory: a new zeroed block, the lent one is left as it is,
        and the clear flag is set.

        A size of 0 changes nothing. Returns false, changing nothing, when a new
        block cannot be allocated. May allocate; not for the audio thread unless
        the size stays within the capacity of memory the reference owns.
    */
    bool resizeInBytes (Index newSizeInBytes) noexcept;

    /**
        Binds memory that the reference does not own (or none, with null and 0).

        Memory the reference owned is freed first; the size and the capacity
        become externalSizeInBytes; the requested size and the type are left as
        they are. The reference never frees, resizes or writes through a resize
        the memory given here. Does not allocate.
    */
    void setExternalMemory (std::uint8_t* externalData, Index externalSizeInBytes) noexcept;

private:
    void freeOwnMemory() noexcept;

    const char* name = nullptr;
    const char* file = nullptr;
    const char* tag = nullptr;
    Index sizeInBytes = 0;
    Index requestedSizeInBytes = 0;
    Index allocatedSizeInBytes = 0;
    std::uint8_t* data = nullptr;
    bool touched = false;
    bool allocated = false;
    bool clearRequested = false;
    bool internal = false;
    DataRefIndex index = -1;
    DataType type;
};

} // namespace PRT
