#pragma once

// Builds WAV files byte by byte, for tests that need files no framework writer makes:
// chunks in an unusual order, odd-sized chunks with or without their pad byte, sizes
// left open, headers cut short, encodings a writer would not choose.

#include <juce_core/juce_core.h>

#include <cstring>

namespace corva::test
{

/** Little-endian bytes, appended in order. */
class WavBytes
{
public:
    WavBytes& id (const char* fourCharacters)
    {
        jassert (std::strlen (fourCharacters) == 4);
        write (fourCharacters, 4);
        return *this;
    }

    WavBytes& u8 (juce::uint32 value) { return little (value, 1); }
    WavBytes& u16 (juce::uint32 value) { return little (value, 2); }
    WavBytes& u32 (juce::uint32 value) { return little (value, 4); }
    WavBytes& u64 (juce::uint64 value) { return little (value, 8); }

    WavBytes& append (const juce::MemoryBlock& more)
    {
        write (more.getData(), more.getSize());
        return *this;
    }

    /** A chunk: its id, its size and its body, then a zero pad byte after an odd-sized
        body unless withPadByte is false. sizeField replaces the body's size in the
        header when given.
    */
    WavBytes& chunk (const char* chunkId, const juce::MemoryBlock& body, bool withPadByte = true, juce::int64 sizeField = -1)
    {
        id (chunkId).u32 (static_cast<juce::uint32> (sizeField >= 0 ? sizeField : static_cast<juce::int64> (body.getSize())));
        append (body);

        if (withPadByte && (body.getSize() & 1) != 0)
            u8 (0);

        return *this;
    }

    size_t getSize() const noexcept { return numBytesWritten; }
    juce::MemoryBlock getData() const { return {bytes.getData(), numBytesWritten}; }

    /** Writes the bytes to the file, or the first numBytes of them. */
    bool writeTo (const juce::File& file, size_t numBytes = static_cast<size_t> (-1)) const
    {
        // replaceWithData deletes the file when given no bytes.
        if (numBytes == 0)
            return file.deleteFile() && file.create().wasOk();

        return file.replaceWithData (bytes.getData(), juce::jmin (numBytes, numBytesWritten));
    }

private:
    // The block grows in steps and holds more than has been written: growing it by
    // each byte appended, every reallocation a copy under a sanitiser's allocator,
    // made the large files take minutes.
    juce::MemoryBlock bytes;
    size_t numBytesWritten = 0;

    void write (const void* source, size_t numBytes)
    {
        if (numBytesWritten + numBytes > bytes.getSize())
            bytes.setSize (juce::jmax (numBytesWritten + numBytes, 2 * bytes.getSize(), size_t (256)));

        bytes.copyFrom (source, static_cast<int> (numBytesWritten), numBytes);
        numBytesWritten += numBytes;
    }

    WavBytes& little (juce::uint64 value, int numBytes)
    {
        char inOrder[8];

        for (int i = 0; i < numBytes; ++i)
            inOrder[i] = static_cast<char> ((value >> (8 * i)) & 0xff);

        write (inOrder, static_cast<size_t> (numBytes));

        return *this;
    }
};

} // namespace corva::test
