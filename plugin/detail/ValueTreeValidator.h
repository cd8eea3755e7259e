#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

/**
    Checks bytes in the framework's binary value-tree format before they are handed
    to juce::ValueTree::readFromStream, which trusts its input: it allocates from
    counts it has not checked, reads past the fields it was told about and returns a
    partial tree for a block cut short.

    The walk reads every field within the given bytes, checks each count against the
    bytes that remain, requires each value to have exactly the size its kind needs,
    rejects empty type and property names, unknown value kinds, strings that are not
    UTF-8 and nesting deeper than a fixed limit. Its cost is linear in the size of
    the input and it never recurses deeper than the limit.

    Plain C++: no allocation, usable on any thread.
*/
class ValueTreeValidator
{
public:
    /** Nodes and arrays nested deeper than this are refused. */
    static constexpr int maximumDepth = 16;

    /** When the bytes begin with a well-formed tree, answers the number of bytes it
        takes (the rest of the input is left alone); otherwise nothing. When
        expectedType is given, the root node must have exactly that type. */
    static std::optional<std::size_t> measureTree (const std::uint8_t* data, std::size_t size,
                                                   const char* expectedType = nullptr) noexcept;
};
