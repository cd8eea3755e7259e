/*
 * Manages one block of bytes that is either owned, taken with calloc and given back with free, or
 * merely pointed to. The allocated flag tells the two apart and decides what may be freed or
 * resized in place. Moving hands over the block and the flag together, so the source no longer
 * frees it.
 */
#include "runtime/DataRef.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace PRT
{

DataRef::~DataRef()
{
    freeOwnMemory();
}

// The members start from their in-class defaults, so the assignment finds no memory of its own to
// free.
DataRef::DataRef (DataRef&& other) noexcept
{
    *this = std::move (other);
}

DataRef& DataRef::operator= (DataRef&& other) noexcept
{
    if (&other != this)
    {
        freeOwnMemory();

        name = std::exchange (other.name, nullptr);
        file = std::exchange (other.file, nullptr);
        tag = std::exchange (other.tag, nullptr);
        sizeInBytes = std::exchange (other.sizeInBytes, 0);
        requestedSizeInBytes = std::exchange (other.requestedSizeInBytes, 0);
        allocatedSizeInBytes = std::exchange (other.allocatedSizeInBytes, 0);
        data = std::exchange (other.data, nullptr);
        touched = std::exchange (other.touched, false);
        allocated = std::exchange (other.allocated, false);
        clearRequested = std::exchange (other.clearRequested, false);
        internal = std::exchange (other.internal, false);
        index = std::exchange (other.index, -1);
        type = std::exchange (other.type, DataType{});
    }

    return *this;
}

bool DataRef::resizeInBytes (Index newSizeInBytes) noexcept
{
    if (newSizeInBytes == 0)
        return true;

    // After shrinking from 100 bytes to 40, growing to 80 lands here and zeroes bytes 40 to 79, so
    // what they held before the shrink does not come back.
    if (allocated && data != nullptr && newSizeInBytes <= allocatedSizeInBytes)
    {
        // Within our own capacity: no allocation, the block and its content stay.
        if (newSizeInBytes > sizeInBytes)
            std::memset (data + sizeInBytes, 0, static_cast<std::size_t> (newSizeInBytes - sizeInBytes));

        sizeInBytes = newSizeInBytes;
        return true;
    }

    // Taken before the old block is given up, so a failure leaves the reference as it was.
    auto* newBlock = static_cast<std::uint8_t*> (std::calloc (static_cast<std::size_t> (newSizeInBytes), 1));

    if (newBlock == nullptr)
        return false;

    if (allocated && data != nullptr)
    {
        std::memcpy (newBlock, data, static_cast<std::size_t> (std::min (sizeInBytes, newSizeInBytes)));
        std::free (data);
        clearRequested = false;
    }
    else
    {
        // Nothing of our own to keep. Lent memory stays with its lender untouched.
        clearRequested = true;
    }

    data = newBlock;
    allocated = true;
    allocatedSizeInBytes = sizeInBytes = newSizeInBytes;
    return true;
}

void DataRef::setExternalMemory (std::uint8_t* externalData, Index externalSizeInBytes) noexcept
{
    // externalData must not point into the block the reference owns, which is freed here.
    freeOwnMemory();

    data = externalData;
    sizeInBytes = externalSizeInBytes;
    allocatedSizeInBytes = externalSizeInBytes;
    allocated = false;
}

// Leaves the sizes alone: setExternalMemory() and the move assignment overwrite them afterwards,
// and in the destructor they no longer matter.
void DataRef::freeOwnMemory() noexcept
{
    if (allocated)
        std::free (data);

    data = nullptr;
    allocated = false;
}

} // namespace PRT
