#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace testsupport
{

/** A saved state that a reader must refuse as a whole, and what is wrong with it. */
struct MalformedState
{
    std::string name;
    juce::MemoryBlock bytes;
};

/**
    Broken and foreign versions of a saved state of the plug-in's layout: a
    parameter tree of type "Parameters" as juce::ValueTree writes it, followed
    by the editor's width and height as two little-endian 32-bit integers.
    validState is such a state as the processor wrote it, with at least one
    parameter value in it.

    Restoring any of them must leave the parameters and the editor size as they
    were: nothing at all; random bytes, bare and behind the tree's type name;
    the valid state cut at every length inside its tree; trees of other types;
    counts and sizes that claim far more than the data holds; children nested
    far deeper than any real state; the valid tree with every parameter value
    not finite or beyond a float; and, when sizeLimitBytes is not 0, the valid
    state padded to one byte over that limit.

    Header only, so that tests built against either JUCE library can use it.
    The same validState always gives the same cases.
*/
inline std::vector<MalformedState> makeMalformedStates (const juce::MemoryBlock& validState, std::size_t sizeLimitBytes = 0)
{
    constexpr std::size_t editorSizeBytes = 8;
    jassert (validState.getSize() > editorSizeBytes);

    const auto treeSize = validState.getSize() - editorSizeBytes;
    const auto* validBytes = static_cast<const char*> (validState.getData());

    const auto treeBytes = [] (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    };

    std::vector<MalformedState> cases;
    cases.push_back ({"empty", {}});

    juce::Random random (11);

    for (const auto size : {1, 3, 8, 11, 64, 700, 2000, 4096})
    {
        juce::MemoryBlock bytes (static_cast<std::size_t> (size));
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        cases.push_back ({"random " + std::to_string (size), bytes});

        // Random bytes behind the right tree type get further into the reader.
        juce::MemoryBlock typed ("Parameters", 11);
        typed.append (bytes.getData(), bytes.getSize());
        cases.push_back ({"tree type and random " + std::to_string (size), typed});
    }

    for (std::size_t length = 1; length < treeSize; ++length)
        cases.push_back ({"cut at " + std::to_string (length), juce::MemoryBlock (validBytes, length)});

    const auto validTree = juce::ValueTree::readFromData (validBytes, treeSize);
    jassert (validTree.isValid());

    {
        // Everything as it should be, but one letter short in the type.
        juce::ValueTree renamed ("Parameter");
        renamed.copyPropertiesAndChildrenFrom (validTree, nullptr);
        auto bytes = treeBytes (renamed);
        bytes.append (validBytes + treeSize, editorSizeBytes);
        cases.push_back ({"tree of a near type", bytes});

        juce::ValueTree other ("Preset");
        other.setProperty ("mix", 0.0f, nullptr);
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", "mix", nullptr).setProperty ("value", 0.0f, nullptr);
        other.appendChild (child, nullptr);
        auto otherBytes = treeBytes (other);
        otherBytes.append ("\x80\x02\x00\x00\x18\x01\x00\x00", editorSizeBytes); // 640 by 280
        cases.push_back ({"tree of another type", otherBytes});
    }

    {
        // A property count of 2^31 - 1, a child count of 2^30 and a string of
        // 2^31 - 1 bytes, each on a few bytes of data.
        juce::MemoryOutputStream properties;
        properties.writeString ("Parameters");
        properties.writeCompressedInt (0x7fffffff);
        properties.writeString ("a");
        properties.writeCompressedInt (0);
        cases.push_back ({"huge property count", properties.getMemoryBlock()});

        juce::MemoryOutputStream children;
        children.writeString ("Parameters");
        children.writeCompressedInt (0);
        children.writeCompressedInt (0x40000000);
        children.writeString ("PARAM");
        children.writeCompressedInt (0);
        children.writeCompressedInt (0);
        cases.push_back ({"huge child count", children.getMemoryBlock()});

        juce::MemoryOutputStream string;
        string.writeString ("Parameters");
        string.writeCompressedInt (1);
        string.writeString ("id");
        string.writeCompressedInt (0x7fffffff);
        string.writeByte (5); // the type of a string
        string.writeByte ('m');
        cases.push_back ({"huge property size", string.getMemoryBlock()});
    }

    {
        juce::ValueTree root ("Parameters");
        auto current = root;

        for (auto level = 0; level < 1000; ++level)
        {
            juce::ValueTree child ("PARAM");
            current.appendChild (child, nullptr);
            current = child;
        }

        cases.push_back ({"nested 1000 deep", treeBytes (root)});

        // Far deeper, written by hand: each level claims one child.
        juce::MemoryOutputStream out;
        out.write ("Parameters", 11);

        for (auto level = 0; level < 200000; ++level)
        {
            out.writeByte (0); // no properties
            out.writeByte (1); // one child,
            out.writeByte (1); // ... counted in one byte
            out.write ("PARAM", 6);
        }

        cases.push_back ({"nested 200000 deep", out.getMemoryBlock()});
    }

    {
        auto nonFinite = validTree.createCopy();
        const double values[]{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), 1.0e39};
        std::size_t k = 0;

        for (auto child : nonFinite)
            if (child.hasProperty ("value"))
                child.setProperty ("value", values[k++ % std::size (values)], nullptr);

        jassert (k > 0);
        auto bytes = treeBytes (nonFinite);
        bytes.append (validBytes + treeSize, editorSizeBytes);
        cases.push_back ({"values not finite", bytes});
    }

    if (sizeLimitBytes > 0)
    {
        juce::MemoryBlock oversized (sizeLimitBytes + 1);
        oversized.copyFrom (validBytes, 0, validState.getSize());
        cases.push_back ({"one byte over the size limit", oversized});
    }

    return cases;
}

//==============================================================================
/** The marker that ends the tail which JUCE's VST3 client layer appends to a
    processor's state: an 8-byte zero, the client's private data, the private
    data's size as 8 little-endian bytes, then this text (without its null).
*/
constexpr char clientTailMarker[] = "JUCEPrivateData";
constexpr std::size_t clientTailMarkerSize = sizeof (clientTailMarker) - 1;
constexpr std::size_t clientTailSizeFieldBytes = 8;

/** A component state whose client tail claims a damaged private-data size. */
struct DamagedTailState
{
    std::string name;
    juce::MemoryBlock bytes;
    bool isSizeInsideTheBlock; // a size that fits, though not the right one
};

/**
    A component state as the VST3 client layer hands it to a host, with the
    private-data size of its tail replaced: by sizes that do not fit inside the
    block (0x4141414141414141, the block's size, the size less the marker,
    2^63 - 1, 2^64 - 1, 2^32, one byte more than the block can hold) and by one
    that fits but is one byte more than the private data.
*/
inline std::vector<DamagedTailState> makeDamagedTailStates (const juce::MemoryBlock& componentState)
{
    const auto size = static_cast<juce::uint64> (componentState.getSize());
    const auto sizeFieldOffset = size - clientTailMarkerSize - clientTailSizeFieldBytes;
    const auto longestThatFits = sizeFieldOffset - 8; // nothing before the zero

    juce::uint64 privateDataSize = 0;
    std::memcpy (&privateDataSize, static_cast<const char*> (componentState.getData()) + sizeFieldOffset, sizeof (privateDataSize));
    privateDataSize = juce::ByteOrder::swapIfBigEndian (privateDataSize);
    jassert (privateDataSize < longestThatFits);

    const auto withSize = [&] (juce::uint64 length)
    {
        auto bytes = componentState;
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
        bytes.copyFrom (&littleEndian, static_cast<int> (sizeFieldOffset), sizeof (littleEndian));
        return bytes;
    };

    const std::pair<const char*, juce::uint64> outside[] = {
        {"0x4141414141414141", 0x4141414141414141ull},
        {"the state's size", size},
        {"the state's size less the marker", size - clientTailMarkerSize},
        {"2^63 - 1", 0x7fffffffffffffffull},
        {"2^64 - 1", 0xffffffffffffffffull},
        {"2^32", 0x100000000ull},
        {"one byte more than the state can hold", longestThatFits + 1},
    };

    std::vector<DamagedTailState> cases;

    for (const auto& [name, length] : outside)
        cases.push_back ({name, withSize (length), false});

    cases.push_back ({"one byte more than the private data", withSize (privateDataSize + 1), true});
    return cases;
}

//==============================================================================
/** A component state as the VST3 client layer assembles it: the processor's part,
    then the tail of an 8-byte zero, the given private data, its size as 8
    little-endian bytes and the marker.
*/
inline juce::MemoryBlock withClientTail (const juce::MemoryBlock& processorPart, const juce::MemoryBlock& privateData)
{
    juce::MemoryOutputStream out;
    out.write (processorPart.getData(), processorPart.getSize());
    out.writeInt64 (0);
    out.write (privateData.getData(), privateData.getSize());
    out.writeInt64 (static_cast<juce::int64> (privateData.getSize()));
    out.write (clientTailMarker, clientTailMarkerSize);
    return out.getMemoryBlock();
}

/** The private data that the client layer writes for a processor without a bypass
    parameter of its own: a tree of the marker's type holding its bypass switch.
*/
inline juce::MemoryBlock makeClientPrivateData (bool isBypassed)
{
    juce::ValueTree tree (clientTailMarker);
    tree.setProperty ("Bypass", isBypassed, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

/** Private data for the client tail whose length fits but whose content is damaged. */
struct DamagedPrivateData
{
    std::string name;
    juce::MemoryBlock bytes;
};

/**
    Private data of the client layer's tree type whose counts would make a reader
    loop, allocate or recurse far beyond what the bytes hold: a property count of
    2^31 - 1 (21 bytes), the bypass property as an array of 2^31 - 1 elements (33
    bytes) and children nested 100000 deep (about 500 KB).
*/
inline std::vector<DamagedPrivateData> makeDamagedPrivateData()
{
    std::vector<DamagedPrivateData> cases;

    {
        juce::MemoryOutputStream out;
        out.writeString (clientTailMarker);
        out.writeCompressedInt (0x7fffffff);
        cases.push_back ({"a property count of 2^31 - 1", out.getMemoryBlock()});
    }

    {
        juce::MemoryOutputStream out;
        out.writeString (clientTailMarker);
        out.writeCompressedInt (1);
        out.writeString ("Bypass");
        out.writeCompressedInt (6); // the value's size: its kind and the count
        out.writeByte (7);          // the kind of an array
        out.writeCompressedInt (0x7fffffff);
        cases.push_back ({"an array of 2^31 - 1 elements", out.getMemoryBlock()});
    }

    {
        juce::MemoryOutputStream out;
        out.writeString (clientTailMarker);

        for (auto level = 0; level < 100000; ++level)
        {
            out.writeCompressedInt (0); // no properties
            out.writeCompressedInt (1); // one child
            out.writeString ("a");
        }

        cases.push_back ({"children nested 100000 deep", out.getMemoryBlock()});
    }

    return cases;
}

} // namespace testsupport
