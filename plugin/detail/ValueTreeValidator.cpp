#include "plugin/detail/ValueTreeValidator.h"

#include <cstring>

namespace
{
// Value kinds of the framework's binary format, as they are written.
enum ValueMarker : std::uint8_t
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8,
    markerUndefined = 9
};

bool isValidUtf8 (const std::uint8_t* text, std::size_t length) noexcept
{
    std::size_t i = 0;

    while (i < length)
    {
        const auto lead = text[i];
        std::size_t numTrailing = 0;
        std::uint32_t codePoint = 0;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        if ((lead & 0xe0) == 0xc0)
        {
            numTrailing = 1;
            codePoint = lead & 0x1fu;
        }
        else if ((lead & 0xf0) == 0xe0)
        {
            numTrailing = 2;
            codePoint = lead & 0x0fu;
        }
        else if ((lead & 0xf8) == 0xf0)
        {
            numTrailing = 3;
            codePoint = lead & 0x07u;
        }
        else
        {
            return false;
        }

        if (length - i - 1 < numTrailing)
            return false;

        for (std::size_t k = 1; k <= numTrailing; ++k)
        {
            const auto next = text[i + k];

            if ((next & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        // Overlong forms, surrogates and values beyond the Unicode range.
        static constexpr std::uint32_t smallestForLength[]{0, 0x80, 0x800, 0x10000};

        if (codePoint < smallestForLength[numTrailing] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += numTrailing + 1;
    }

    return true;
}

/** A bounded cursor over the input; every read fails instead of passing the end. */
class Reader
{
public:
    Reader (const std::uint8_t* dataToRead, std::size_t sizeInBytes) noexcept
        : data (dataToRead)
        , size (sizeInBytes)
    {
    }

    std::size_t position() const noexcept { return offset; }
    std::size_t remaining() const noexcept { return size - offset; }

    bool readByte (std::uint8_t& result) noexcept
    {
        if (remaining() < 1)
            return false;

        result = data[offset++];
        return true;
    }

    bool skip (std::size_t numBytes) noexcept
    {
        if (remaining() < numBytes)
            return false;

        offset += numBytes;
        return true;
    }

    /** The framework's compressed integer: a size byte (count of value bytes, with the
        top bit as the sign), then up to four little-endian bytes. */
    bool readCompressedInt (std::int64_t& result) noexcept
    {
        std::uint8_t sizeByte = 0;

        if (!readByte (sizeByte))
            return false;

        const auto numBytes = static_cast<std::size_t> (sizeByte & 0x7f);

        if (numBytes > 4 || remaining() < numBytes)
            return false;

        std::uint32_t magnitude = 0;

        for (std::size_t k = 0; k < numBytes; ++k)
            magnitude |= static_cast<std::uint32_t> (data[offset + k]) << (8 * k);

        offset += numBytes;

        // The reader on the other side keeps the value in an int: refuse what it
        // cannot hold rather than let it wrap.
        if (magnitude > 0x7fffffffu)
            return false;

        result = (sizeByte & 0x80) != 0 ? -static_cast<std::int64_t> (magnitude)
                                        : static_cast<std::int64_t> (magnitude);
        return true;
    }

    /** A count that must be at least 0 and can be satisfied by what remains, when each
        item takes at least minimumItemBytes. */
    bool readCount (std::int64_t& result, std::size_t minimumItemBytes) noexcept
    {
        if (!readCompressedInt (result) || result < 0)
            return false;

        return static_cast<std::uint64_t> (result) <= remaining() / minimumItemBytes;
    }

    /** A zero-terminated UTF-8 string; when length is given, its length without the terminator. */
    bool readString (std::size_t* length = nullptr) noexcept
    {
        const auto* start = data + offset;
        const auto* terminator = static_cast<const std::uint8_t*> (std::memchr (start, 0, remaining()));

        if (terminator == nullptr)
            return false;

        const auto textLength = static_cast<std::size_t> (terminator - start);

        if (!isValidUtf8 (start, textLength))
            return false;

        if (length != nullptr)
            *length = textLength;

        offset += textLength + 1;
        return true;
    }

    bool readName() noexcept
    {
        std::size_t length = 0;
        return readString (&length) && length > 0;
    }

    bool readNameEqualTo (const char* expected) noexcept
    {
        const auto start = offset;
        std::size_t length = 0;

        if (!readString (&length) || length == 0)
            return false;

        return expected == nullptr || (std::strlen (expected) == length && std::memcmp (data + start, expected, length) == 0);
    }

    /** A value with its byte count, which must match what its kind consumes. */
    bool readValue (int depth) noexcept
    {
        std::int64_t numBytes = 0;

        if (!readCompressedInt (numBytes))
            return false;

        if (numBytes <= 0)
            return numBytes == 0; // an empty (void) value

        if (static_cast<std::uint64_t> (numBytes) > remaining())
            return false;

        const auto end = offset + static_cast<std::size_t> (numBytes);
        std::uint8_t marker = 0;
        readByte (marker);

        switch (marker)
        {
            case markerInt:
                return numBytes == 5 && skip (4);

            case markerInt64:
            case markerDouble:
                return numBytes == 9 && skip (8);

            case markerBoolTrue:
            case markerBoolFalse:
            case markerUndefined:
                return numBytes == 1;

            case markerString:
            {
                // The text and its terminator fill the value exactly.
                std::size_t length = 0;
                return readString (&length) && offset == end;
            }

            case markerBinary:
                return skip (end - offset);

            case markerArray:
            {
                if (depth >= ValueTreeValidator::maximumDepth)
                    return false;

                std::int64_t numElements = 0;

                if (!readCount (numElements, 1))
                    return false;

                for (std::int64_t k = 0; k < numElements; ++k)
                    if (!readValue (depth + 1) || offset > end)
                        return false;

                return offset == end;
            }

            default:
                return false;
        }
    }

    bool readNode (int depth, const char* expectedType) noexcept
    {
        if (depth >= ValueTreeValidator::maximumDepth)
            return false;

        if (!readNameEqualTo (expectedType))
            return false;

        // A property takes at least a one-character name with its terminator and an
        // empty value: three bytes. A child takes at least a one-character type and two
        // zero counts: four bytes.
        std::int64_t numProperties = 0;

        if (!readCount (numProperties, 3))
            return false;

        for (std::int64_t k = 0; k < numProperties; ++k)
            if (!readName() || !readValue (depth + 1))
                return false;

        std::int64_t numChildren = 0;

        if (!readCount (numChildren, 4))
            return false;

        for (std::int64_t k = 0; k < numChildren; ++k)
            if (!readNode (depth + 1, nullptr))
                return false;

        return true;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset = 0;
};
} // namespace

std::optional<std::size_t> ValueTreeValidator::measureTree (const std::uint8_t* data, std::size_t size,
                                                            const char* expectedType) noexcept
{
    if (data == nullptr || size == 0)
        return std::nullopt;

    Reader reader (data, size);

    if (!reader.readNode (0, expectedType))
        return std::nullopt;

    return reader.position();
}
