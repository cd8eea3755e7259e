#pragma once

#include <cstddef>
#include <cstdint>

namespace PRT
{

/**
    The runtime's own string: a zero-terminated copy of a C string on the heap.

    The buffer starts at 16 bytes and doubles until it is longer than the text,
    so short keys need one small allocation. A default-made or moved-from string
    holds no buffer and reads as "". Constructing or copying allocates; moving
    does not. Not for the audio thread.
*/
class String
{
public:
    String() noexcept = default;

    /** Copies the text; a null pointer gives an empty string. */
    explicit String (const char* text);

    String (const String& other);
    String (String&& other) noexcept;
    ~String();

    String& operator= (const String& other);
    String& operator= (String&& other) noexcept;

    /** The text, never null; valid while this string lives unchanged. */
    const char* c_str() const noexcept { return buffer != nullptr ? buffer : ""; }

    /** Number of characters, without the terminating zero. */
    std::size_t size() const noexcept { return length; }
    bool empty() const noexcept { return length == 0; }

    /** Bytes allocated for the text and its terminating zero (0 when none). */
    std::size_t getCapacity() const noexcept { return capacity; }

    bool operator== (const String& other) const noexcept;
    bool operator!= (const String& other) const noexcept { return !(*this == other); }
    bool operator== (const char* other) const noexcept;
    bool operator!= (const char* other) const noexcept { return !(*this == other); }

private:
    void assign (const char* text, std::size_t textLength);

    char* buffer = nullptr;
    std::size_t length = 0;
    std::size_t capacity = 0;
};

/**
    The runtime's 32-bit string hash: h starts at 0 and takes h * 65599 + c for
    every byte c up to the terminating zero, with c read as a signed 8-bit value
    (bytes 0x80 to 0xff count as -128 to -1) and h wrapping modulo 2^32.
*/
struct StringHasher
{
    static std::uint32_t hash (const char* text) noexcept;

    std::uint32_t operator() (const String& s) const noexcept { return hash (s.c_str()); }
    std::uint32_t operator() (const char* text) const noexcept { return hash (text); }
};

} // namespace PRT
