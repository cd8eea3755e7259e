/*
 * Builds zero-terminated heap copies of C strings, compares them and hashes them. The text and
 * copy constructors go through assign(), which allocates a fresh buffer. Moves hand the buffer
 * over and null the source's pointer, so each buffer has one owner to delete it.
 */
#include "runtime/String.h"

#include <cstring>
#include <utility>

namespace PRT
{

namespace
{

constexpr std::size_t initialCapacity = 16;

// The result stays strictly above the length to leave room for the terminator: 15 gives 16, 16
// gives 32.
std::size_t capacityFor (std::size_t textLength) noexcept
{
    std::size_t c = initialCapacity;

    while (c <= textLength)
        c *= 2;

    return c;
}

} // namespace

String::String (const char* text)
{
    if (text == nullptr)
        text = "";

    assign (text, std::strlen (text));
}

String::String (const String& other)
{
    assign (other.c_str(), other.length);
}

String::String (String&& other) noexcept
    : buffer (other.buffer)
    , length (other.length)
    , capacity (other.capacity)
{
    other.buffer = nullptr;
    other.length = 0;
    other.capacity = 0;
}

String::~String()
{
    delete[] buffer;
}

String& String::operator= (const String& other)
{
    if (&other != this)
    {
        // Copies first, so that this string keeps its text if the allocation throws; the move then
        // frees the old buffer.
        String copy (other);
        *this = std::move (copy);
    }

    return *this;
}

String& String::operator= (String&& other) noexcept
{
    if (&other != this)
    {
        delete[] buffer;
        buffer = other.buffer;
        length = other.length;
        capacity = other.capacity;
        other.buffer = nullptr;
        other.length = 0;
        other.capacity = 0;
    }

    return *this;
}

bool String::operator== (const String& other) const noexcept
{
    return length == other.length && std::strcmp (c_str(), other.c_str()) == 0;
}

bool String::operator== (const char* other) const noexcept
{
    return std::strcmp (c_str(), other != nullptr ? other : "") == 0;
}

void String::assign (const char* text, std::size_t textLength)
{
    const auto newCapacity = capacityFor (textLength);
    auto* newBuffer = new char[newCapacity];
    std::memcpy (newBuffer, text, textLength);
    newBuffer[textLength] = '\0';

    // Freed only once the new buffer is filled; null during construction, where delete[] does
    // nothing.
    delete[] buffer;
    buffer = newBuffer;
    length = textLength;
    capacity = newCapacity;
}

std::uint32_t StringHasher::hash (const char* text) noexcept
{
    std::uint32_t h = 0;

    if (text == nullptr)
        return h;

    for (auto* p = text; *p != '\0'; ++p)
    {
        // Bytes enter as signed values; the conversion to uint32 wraps them
        // the same way the multiply-add wraps h.
        const auto c = static_cast<std::int32_t> (static_cast<std::int8_t> (*p));
        // For "ab", h becomes 97 and then 97 * 65599 + 98 = 6363201.
        h = h * 65599u + static_cast<std::uint32_t> (c);
    }

    return h;
}

} // namespace PRT
