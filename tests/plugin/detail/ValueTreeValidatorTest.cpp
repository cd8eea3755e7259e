/*
 * Checks ValueTreeValidator::measureTree, which answers with the byte length of the serialised
 * juce::ValueTree at the start of a buffer, or with no value when it refuses the bytes. Trees are
 * built in memory, turned into bytes by JUCE's own writer and measured, while the malformed inputs
 * are cut short, nested too deeply or put together by hand. For accepted input,
 * expectFrameworkAgrees lets JUCE read the measured bytes back, so both must find the same end of
 * the tree. The tests share no state, and the random one has a fixed seed, so its rounds repeat
 * from run to run.
 */
#include "plugin/detail/ValueTreeValidator.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

Bytes toBytes (const juce::MemoryOutputStream& stream)
{
    // getData points into the stream's own buffer, which goes away with the stream. The copy lets
    // write() return bytes that outlive its local stream.
    const auto* data = static_cast<const std::uint8_t*> (stream.getData());
    return {data, data + stream.getDataSize()};
}

Bytes write (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return toBytes (stream);
}

// Gives the tree's length in bytes, or nullopt if it is refused. A null expectedType accepts a
// root of any type, which the random test needs because a changed byte may fall in the type name.
std::optional<std::size_t> measure (const Bytes& bytes, const char* expectedType = nullptr)
{
    return ValueTreeValidator::measureTree (bytes.data(), bytes.size(), expectedType);
}

/** A tree with a value of every kind the framework writes. */
juce::ValueTree makeRichTree()
{
    juce::ValueTree tree ("Parameters");
    tree.setProperty ("int", 42, nullptr);
    tree.setProperty ("negative", -70000, nullptr);
    // 2 to the power of 40 does not fit 32 bits, so this value is written as the 64-bit kind, not
    // as an int.
    tree.setProperty ("large", juce::int64 (1) << 40, nullptr);
    tree.setProperty ("double", 0.25, nullptr);
    tree.setProperty ("yes", true, nullptr);
    tree.setProperty ("no", false, nullptr);
    // Two characters of two bytes each follow the plain "gr", so the reader has to accept valid
    // multi-byte UTF-8. CharPointer_UTF8 is needed because a plain char pointer is taken as ASCII.
    tree.setProperty ("text", juce::String (juce::CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f")), nullptr);
    tree.setProperty ("empty", juce::String(), nullptr);
    // The length is given because the middle byte is zero: binary data must be measured by its
    // size, not up to a terminator.
    tree.setProperty ("binary", juce::var (juce::MemoryBlock ("\x01\x00\x02", 3)), nullptr);
    // The last element is itself a list, so measuring has to recurse through values as well as
    // through children.
    tree.setProperty ("list", juce::Array<juce::var>{1, 2.5, "three", juce::Array<juce::var>{true}}, nullptr);
    // A void value is written as size 0 with no kind byte at all, whereas the undefined one below
    // has a kind byte and no payload.
    tree.setProperty ("void", juce::var(), nullptr);
    tree.setProperty ("undefined", juce::var::undefined(), nullptr);

    juce::ValueTree parameter ("PARAM");
    parameter.setProperty ("id", "mix", nullptr);
    parameter.setProperty ("value", 50.0, nullptr);
    tree.appendChild (parameter, nullptr);

    juce::ValueTree editor ("editor");
    editor.appendChild (juce::ValueTree ("nested"), nullptr);
    tree.appendChild (editor, nullptr);
    return tree;
}

// The root counts as a level: numLevels 1 gives the root alone, and 3 gives the root with an "n"
// that holds another "n".
juce::ValueTree makeNestedTree (int numLevels)
{
    juce::ValueTree root ("Parameters");
    auto current = root;

    for (auto level = 1; level < numLevels; ++level)
    {
        juce::ValueTree child ("n");
        current.appendChild (child, nullptr);
        // A juce::ValueTree is a handle to a shared node, so moving current down leaves root at
        // the top while the appended children still belong to its tree.
        current = child;
    }

    return root;
}

/** The framework's own reader consumes exactly the measured bytes and gives a valid
    tree: the guarantee the processor relies on. */
void expectFrameworkAgrees (const Bytes& bytes, std::size_t measured)
{
    // The stream ends at the measured length, so a measurement that is too short starves the
    // reader, and one that is too long leaves the position short of it. The bytes are not copied
    // and must outlive the stream.
    juce::MemoryInputStream stream (bytes.data(), measured, false);
    const auto tree = juce::ValueTree::readFromStream (stream);
    EXPECT_TRUE (tree.isValid());
    EXPECT_EQ (static_cast<std::size_t> (stream.getPosition()), measured);
}

// A compressed int as the framework writes it.
void appendCompressedInt (Bytes& bytes, int value)
{
    juce::MemoryOutputStream stream;
    stream.writeCompressedInt (value);
    const auto encoded = toBytes (stream);
    bytes.insert (bytes.end(), encoded.begin(), encoded.end());
}

// The + 1 takes in the terminating zero, which is part of a string in this format.
void appendString (Bytes& bytes, const char* text)
{
    bytes.insert (bytes.end(), text, text + std::strlen (text) + 1);
}
} // namespace

TEST (ValueTreeValidatorTest, MeasuresAWellFormedTreeOfEveryValueKindExactly)
{
    auto bytes = write (makeRichTree());
    const auto treeSize = bytes.size();

    // Whatever follows the tree is not part of it.
    bytes.insert (bytes.end(), {0x20, 0x03, 0x00, 0x00, 0xff});

    const auto measured = measure (bytes, "Parameters");
    ASSERT_TRUE (measured.has_value());
    EXPECT_EQ (*measured, treeSize);
    expectFrameworkAgrees (bytes, *measured);
}

TEST (ValueTreeValidatorTest, RefusesEveryTruncation)
{
    const auto bytes = write (makeRichTree());

    // The full length is left out, as it is the one that must succeed. Even one byte less is
    // incomplete, because the last byte is the child count of the innermost tree.
    for (std::size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE (ValueTreeValidator::measureTree (bytes.data(), length).has_value()) << "length " << length;
}

TEST (ValueTreeValidatorTest, RefusesARootOfAnotherType)
{
    // This type is the expected one without its last letter, so comparing only a prefix would
    // wrongly let it through.
    const auto bytes = write (juce::ValueTree ("Parameter"));
    EXPECT_FALSE (measure (bytes, "Parameters").has_value());
    EXPECT_TRUE (measure (bytes, "Parameter").has_value());
    EXPECT_TRUE (measure (bytes).has_value());
}

TEST (ValueTreeValidatorTest, LimitsTheNestingDepth)
{
    // The limit is inclusive: a tree of exactly maximumDepth levels passes, and one level more is
    // refused.
    const auto deepest = write (makeNestedTree (ValueTreeValidator::maximumDepth));
    EXPECT_TRUE (measure (deepest).has_value());

    const auto tooDeep = write (makeNestedTree (ValueTreeValidator::maximumDepth + 1));
    EXPECT_FALSE (measure (tooDeep).has_value());

    const auto veryDeep = write (makeNestedTree (1000));
    EXPECT_FALSE (measure (veryDeep).has_value());

    // Arrays nest towards the same limit.
    juce::var nestedList = 1;

    // The root tree is a level too, so with maximumDepth lists around the 1 there are maximumDepth
    // + 1 levels, one too many.
    for (auto level = 0; level < ValueTreeValidator::maximumDepth; ++level)
        nestedList = juce::Array<juce::var>{nestedList};

    juce::ValueTree tree ("Parameters");
    tree.setProperty ("list", nestedList, nullptr);
    EXPECT_FALSE (measure (write (tree)).has_value());
}

TEST (ValueTreeValidatorTest, RefusesMalformedFields)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
    };

    // Puts a valid type name in front, so a refusal has to come from the fields after it. In
    // {0x81, 1, 0}, for example, the top bit of the first byte is the sign and the rest says one
    // byte follows, which makes the property count -1.
    const auto tree = [] (std::initializer_list<std::uint8_t> afterType)
    {
        Bytes bytes;
        appendString (bytes, "Parameters");
        bytes.insert (bytes.end(), afterType);
        return bytes;
    };

    // Claims the largest int as its number of properties but holds a single void one, so the count
    // must be checked against the bytes that remain.
    Bytes hugeProperties;
    appendString (hugeProperties, "Parameters");
    appendCompressedInt (hugeProperties, 0x7fffffff);
    appendString (hugeProperties, "a");
    hugeProperties.push_back (0);

    // No properties, then about a thousand million children of which only "c" is present, itself
    // well formed with no properties and no children.
    Bytes hugeChildren;
    appendString (hugeChildren, "Parameters");
    hugeChildren.push_back (0);
    appendCompressedInt (hugeChildren, 0x40000000);
    appendString (hugeChildren, "c");
    hugeChildren.insert (hugeChildren.end(), {0, 0});

    // The value's size of six is correct and used up by the marker and the count, so no byte is
    // left for even one of the claimed elements.
    Bytes hugeList;
    appendString (hugeList, "Parameters");
    hugeList.insert (hugeList.end(), {1, 1}); // one property
    appendString (hugeList, "a");
    hugeList.insert (hugeList.end(), {1, 6, 7}); // six bytes: the list marker and its count
    appendCompressedInt (hugeList, 0x7fffffff);  // five bytes of count
    hugeList.push_back (0);

    // The size is close to the largest int, so adding it to an offset in 32-bit arithmetic could
    // overflow. Only the kind byte, three data bytes and the child count really follow.
    Bytes hugeBinary;
    appendString (hugeBinary, "Parameters");
    hugeBinary.insert (hugeBinary.end(), {1, 1}); // one property
    appendString (hugeBinary, "a");
    appendCompressedInt (hugeBinary, 0x7ffffff0);
    hugeBinary.insert (hugeBinary.end(), {8, 1, 2, 3, 0});

    // Counts and sizes below are compressed ints: 0 is {0}, a small n is {1, n}.
    const Case cases[]{
        {"empty type", {0, 0, 0}},
        {"no terminator", {'P', 'a', 'r'}},
        {"negative property count", tree ({0x81, 1, 0})},
        {"compressed int of five bytes", tree ({5, 1, 0, 0, 0, 0, 0})},
        {"count beyond the int range", tree ({4, 0, 0, 0, 0x80, 0})},
        {"property count beyond the bytes", hugeProperties},
        {"child count beyond the bytes", hugeChildren},
        {"list count beyond its bytes", hugeList},
        {"binary size beyond the bytes", hugeBinary},
        {"empty property name", tree ({1, 1, 0, 0, 0})},
        {"int of the wrong size", tree ({1, 1, 'a', 0, 1, 3, 1, 0, 0, 0})},
        {"double of the wrong size", tree ({1, 1, 'a', 0, 1, 5, 4, 0, 0, 0, 0, 0})},
        {"bool with a payload", tree ({1, 1, 'a', 0, 1, 2, 2, 0, 0})},
        {"unknown value kind", tree ({1, 1, 'a', 0, 1, 1, 10, 0})},
        {"negative value size", tree ({1, 1, 'a', 0, 0x81, 1, 0})},
        {"string shorter than its size", tree ({1, 1, 'a', 0, 1, 4, 5, 'x', 0, 'y', 0})},
        {"string without terminator", tree ({1, 1, 'a', 0, 1, 3, 5, 'x', 'y', 0})},
        {"invalid UTF-8 in a name", tree ({1, 1, 0xff, 0, 0, 0})},
        {"overlong UTF-8 in a type", {0xc0, 0xaf, 0, 0, 0}},
        {"surrogate in a string", tree ({1, 1, 'a', 0, 1, 5, 5, 0xed, 0xa0, 0x80, 0, 0})},
        {"list whose elements overrun it", tree ({1, 1, 'a', 0, 1, 3, 7, 1, 1, 1, 5, 1, 0, 0, 0, 0, 0})},
        {"child with an empty type", tree ({0, 1, 1, 0, 0, 0, 0})},
    };

    // Several cases look complete if a size is ignored. In the overrunning list, size 3 covers the
    // marker 7 and the count {1, 1}, yet the int element lies after those three bytes. In the
    // string without terminator, the zero that follows is the child count, outside the value.
    for (const auto& c : cases)
        EXPECT_FALSE (measure (c.bytes).has_value()) << c.what;

    // The size of 10 is deliberate: a null pointer must be refused even when the length claims
    // there are bytes to read.
    EXPECT_FALSE (ValueTreeValidator::measureTree (nullptr, 10).has_value());
}

TEST (ValueTreeValidatorTest, WhateverItAcceptsTheFrameworkReadsExactly)
{
    juce::Random random (0x5eed);
    const auto valid = write (makeRichTree());
    std::size_t numAccepted = 0;

    for (auto round = 0; round < 3000; ++round)
    {
        Bytes bytes;

        if (round % 2 == 0)
        {
            // A valid tree with a few bytes changed.
            bytes = valid;

            // Changes one to four bytes: starting at 3, the condition sees 2, 1 and 0 and the body
            // runs three times. A position may come up twice or get its old value back, so a round
            // can also leave the tree intact.
            for (auto flips = 1 + random.nextInt (4); --flips >= 0;)
                bytes[static_cast<std::size_t> (random.nextInt (static_cast<int> (bytes.size())))] = static_cast<std::uint8_t> (random.nextInt (256));
        }
        else
        {
            // Lengths run from 0 to 199, so an empty buffer can be among the inputs.
            bytes.resize (static_cast<std::size_t> (random.nextInt (200)));

            for (auto& byte : bytes)
                byte = static_cast<std::uint8_t> (random.nextInt (256));
        }

        // A refusal is not checked further. The property is one-sided: what is accepted must be
        // readable, but a refused input might still be one the framework would read.
        if (const auto measured = measure (bytes))
        {
            ++numAccepted;
            expectFrameworkAgrees (bytes, *measured);
        }
    }

    EXPECT_GT (numAccepted, 0u); // the property above was exercised
}
