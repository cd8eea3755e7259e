#pragma once

#include "runtime/DataType.h"
#include "runtime/Types.h"

#include <cstdint>
#include <vector>

namespace PRT
{

/**
    The content of a data buffer serialised into bytes, with the type that
    describes it, so that it can travel inside a patcher state. Owns its bytes.
    Movable, not copyable; a moved-from buffer is empty.
*/
class SerializedBuffer
{
public:
    SerializedBuffer() noexcept = default;

    /** Copies sizeInBytes bytes from source (nothing when source is null). Allocates. */
    SerializedBuffer (const void* source, Index sizeInBytes, const DataType& newType);

    SerializedBuffer (SerializedBuffer&& other) noexcept;
    SerializedBuffer& operator= (SerializedBuffer&& other) noexcept;

    SerializedBuffer (const SerializedBuffer&) = delete;
    SerializedBuffer& operator= (const SerializedBuffer&) = delete;

    const std::uint8_t* getData() const noexcept { return bytes.data(); }
    Index getSizeInBytes() const noexcept { return bytes.size(); }
    const DataType& getType() const noexcept { return type; }

private:
    std::vector<std::uint8_t> bytes;
    DataType type;
};

} // namespace PRT
