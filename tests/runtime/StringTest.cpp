/*
 * Checks the runtime's string and its hash. The hash is compared with hand-worked values and with
 * an independent reference, which the same values check in turn before longer keys rely on it. The
 * string tests cover buffer growth, copying, moving, null text and use as a map key, where hashing
 * and equality have to work together.
 */
#include "runtime/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

namespace
{

// Reference hash done the long way: 64-bit signed arithmetic, each byte
// turned into its two's-complement value by hand, reduced modulo 2^32.
std::uint32_t referenceHash (const std::string& text)
{
    const std::int64_t modulus = std::int64_t{1} << 32;
    std::int64_t h = 0;

    for (unsigned char byte : text)
    {
        // For example, 0xff is 255 and becomes -1, and 0x80 is 128 and becomes -128.
        const std::int64_t c = byte >= 128 ? std::int64_t (byte) - 256 : std::int64_t (byte);
        // The remainder of a negative number is negative in C++, so the modulus is added before
        // reducing again: -1 becomes 4294967295. The product stays below 2^49, so the signed
        // arithmetic cannot overflow.
        h = ((h * 65599 + c) % modulus + modulus) % modulus;
    }

    return static_cast<std::uint32_t> (h);
}

} // namespace

TEST (StringHasherTest, HashesMatchTheSignedByteMultiplyAddModulo2To32)
{
    struct Case
    {
        std::string key;
        std::uint32_t expected;
    };

    // Worked through for "ab": 97 * 65599 + 98 = 6363201, which is still below 2^32 and needs no
    // reduction.
    const Case cases[] = {
        {"", 0u},
        {"a", 97u},
        {"ab", 97u * 65599u + 98u},
        {"\xff", 4294967295u},        // -1
        {"\x80", 4294967168u},        // -128
        {"a\xff", 97u * 65599u - 1u}, // high byte after a plain one
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (PRT::StringHasher::hash (c.key.c_str()), c.expected) << "key of " << c.key.size() << " bytes";
        EXPECT_EQ (referenceHash (c.key), c.expected);
    }
}

TEST (StringHasherTest, LongAndHighByteKeysAgreeWithTheReferenceHash)
{
    const std::string keys[] = {
        "__presetid",
        "gen_01_d16_ap2_bufferobj",
        "caf\xc3\xa9 \xe2\x82\xac",
        std::string (200, '\xfe'),
        "preq_Level~",
    };

    const PRT::StringHasher hasher;

    for (const auto& key : keys)
    {
        EXPECT_EQ (hasher (key.c_str()), referenceHash (key));
        // A key has to hash alike as plain text and as a string object.
        EXPECT_EQ (hasher (PRT::String (key.c_str())), referenceHash (key));
    }
}

TEST (StringTest, BufferStartsAtSixteenBytesAndDoublesUntilLongerThanTheText)
{
    struct Case
    {
        std::size_t length;
        std::size_t capacity;
    };

    // The terminator needs a byte too: 15 characters fill 16 bytes, while 16 characters need 17
    // and so double the buffer to 32. For 100 the steps are 16, 32, 64, 128.
    const Case cases[] = {{0, 16}, {15, 16}, {16, 32}, {31, 32}, {32, 64}, {100, 128}};

    for (const auto& c : cases)
    {
        const std::string text (c.length, 'k');
        const PRT::String s (text.c_str());
        EXPECT_EQ (s.size(), c.length);
        EXPECT_EQ (s.getCapacity(), c.capacity) << c.length;
        EXPECT_STREQ (s.c_str(), text.c_str());
    }
}

TEST (StringTest, CopiesAreIndependentAndMovesLeaveAnEmptyString)
{
    std::string source = "mix";
    PRT::String a (source.c_str());
    source[0] = 'f'; // the string keeps its own copy
    EXPECT_EQ (a, "mix");

    PRT::String b (a);
    EXPECT_NE (b.c_str(), a.c_str());
    EXPECT_EQ (a, b);

    PRT::String c (std::move (a));
    EXPECT_EQ (c, "mix");
    // The moved-from string must still give readable, empty text and not a null pointer.
    EXPECT_STREQ (a.c_str(), "");
    EXPECT_TRUE (a.empty());

    a = c;
    EXPECT_EQ (a, "mix");
    const auto& self = a;
    // Self-assignment: releasing the old buffer before copying from it would lose the text.
    a = self;
    EXPECT_EQ (a, "mix");

    b = PRT::String ("fbc");
    EXPECT_EQ (b, "fbc");
    EXPECT_NE (b, c);
}

TEST (StringTest, NullTextReadsAsEmpty)
{
    const PRT::String s (nullptr);
    EXPECT_STREQ (s.c_str(), "");
    EXPECT_EQ (s, PRT::String (""));
    // Comparing with a null pointer treats it as empty text too, in line with the constructor and
    // the hash.
    EXPECT_EQ (s, nullptr);
    EXPECT_EQ (PRT::StringHasher::hash (nullptr), 0u);
}

TEST (StringTest, WorksAsAHashMapKeyWithTheRuntimeHasher)
{
    std::unordered_map<PRT::String, int, PRT::StringHasher> map;
    map.emplace (PRT::String ("src1"), 1);
    map.emplace (PRT::String ("\xff"), 2);

    EXPECT_EQ (map.at (PRT::String ("src1")), 1);
    EXPECT_EQ (map.at (PRT::String ("\xff")), 2);
    EXPECT_EQ (map.count (PRT::String ("src2")), 0u);
}
