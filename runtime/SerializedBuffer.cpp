/*
 * Copies raw bytes in and hands them on by move, leaving the source with no bytes and a default
 * type.
 */
#include "runtime/SerializedBuffer.h"

#include <utility>

namespace PRT
{

SerializedBuffer::SerializedBuffer (const void* source, Index sizeInBytes, const DataType& newType)
    : type (newType)
{
    if (source != nullptr && sizeInBytes > 0)
    {
        const auto* first = static_cast<const std::uint8_t*> (source);
        bytes.assign (first, first + sizeInBytes);
    }
}

SerializedBuffer::SerializedBuffer (SerializedBuffer&& other) noexcept
    : bytes (std::move (other.bytes))
    , type (std::exchange (other.type, DataType{}))
{
    other.bytes.clear();
}

SerializedBuffer& SerializedBuffer::operator= (SerializedBuffer&& other) noexcept
{
    // Without this test a self-move would clear the bytes it should keep.
    if (&other != this)
    {
        bytes = std::move (other.bytes);
        // Vector move assignment promises only a valid source, so clearing makes it surely empty.
        other.bytes.clear();
        type = std::exchange (other.type, DataType{});
    }

    return *this;
}

} // namespace PRT
