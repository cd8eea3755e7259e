#include "tools/render/WavFileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corva::render
{

namespace
{
constexpr juce::uint16 formatPcm = 0x0001;
constexpr juce::uint16 formatFloat = 0x0003;
constexpr juce::uint16 formatExtensible = 0xfffe;

// A data size of all ones: the writer could not go back to fill it in, and the audio
// runs to the end of the file (an RF64 file gives the true size in its ds64 chunk,
// unless that was left at 0 too). A RIFF size of all ones or 0 is left open alike.
constexpr juce::uint32 sizeLeftOpen = 0xffffffff;

// Other writers that cannot go back (a stream into a pipe) give sizes that stand in for
// ones they do not know yet: a data size of the whole frames that fit in this many
// bytes, a RIFF size that ends the file with that data chunk (and its pad byte, where
// its size is odd) and, in a fact chunk, which this reader does not use, the frame
// count of that size. Their audio runs to the end of the file, however long it is.
constexpr juce::uint32 placeholderBytes = 0x7ffff000;

// A position past every other: the end of a stream, or of chunks whose size is open.
constexpr juce::int64 noEnd = std::numeric_limits<juce::int64>::max();

constexpr juce::int64 riffHeaderBytes = 12; // "RIFF", size, "WAVE"
constexpr juce::int64 chunkHeaderBytes = 8; // id, size
constexpr juce::uint32 plainFormatBytes = 16;
constexpr juce::uint32 extensibleFormatBytes = 40;
constexpr juce::uint32 ds64Bytes = 16; // RIFF size, data size: all that is read of it
constexpr size_t inputBufferBytes = 65536;

// Writers put a few chunks, a few dozen at most, around the audio. A file that has not
// shown its fmt and data chunks after this many has none: counting them keeps a large
// file of tiny chunks from being walked for seconds.
constexpr int maxChunks = 65536;

// How long a FIFO may stay silent before the reader says that it is waiting for it.
constexpr int quietFifoMs = 250;

// Bytes 2 to 15 of the sub-format GUID of an extensible format chunk, the same for
// every format; bytes 0 and 1 hold the format tag that it stands for.
constexpr juce::uint8 subFormatGuidTail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

juce::uint16 read16 (const juce::uint8* bytes) { return juce::ByteOrder::littleEndianShort (bytes); }
juce::uint32 read32 (const juce::uint8* bytes) { return juce::ByteOrder::littleEndianInt (bytes); }
juce::uint64 read64 (const juce::uint8* bytes) { return juce::ByteOrder::littleEndianInt64 (bytes); }

bool hasId (const juce::uint8* bytes, const char* id) { return std::memcmp (bytes, id, 4) == 0; }

// A chunk id is four printable ASCII characters.
bool isChunkId (const juce::uint8* bytes)
{
    for (int i = 0; i < 4; ++i)
        if (bytes[i] < 0x20 || bytes[i] > 0x7e)
            return false;

    return true;
}

// Each integer is scaled by its container's full scale, a power of two, so that every
// value of up to 24 bits stays exact and a 32-bit value is rounded once.
float decodeUnsigned8 (const juce::uint8* bytes) { return static_cast<float> (bytes[0] - 128) * (1.0f / 128.0f); }

float decodeSigned16 (const juce::uint8* bytes) { return static_cast<float> (static_cast<juce::int16> (read16 (bytes))) * (1.0f / 32768.0f); }

float decodeSigned24 (const juce::uint8* bytes)
{
    const auto value = static_cast<juce::int32> (static_cast<juce::uint32> (bytes[0]) << 8 | static_cast<juce::uint32> (bytes[1]) << 16 | static_cast<juce::uint32> (bytes[2]) << 24);
    return static_cast<float> (value >> 8) * (1.0f / 8388608.0f);
}

float decodeSigned32 (const juce::uint8* bytes) { return static_cast<float> (static_cast<double> (static_cast<juce::int32> (read32 (bytes))) * (1.0 / 2147483648.0)); }

float decodeFloat32 (const juce::uint8* bytes)
{
    const auto bits = read32 (bytes);
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

float decodeFloat64 (const juce::uint8* bytes)
{
    const auto bits = read64 (bytes);
    double value;
    std::memcpy (&value, &bits, sizeof (value));
    return static_cast<float> (value);
}

/** What a fmt chunk says about the samples. */
struct Format
{
    juce::uint16 encoding = 0; // formatPcm or formatFloat
    int numChannels = 0;
    juce::uint32 sampleRateHz = 0;
    int bytesPerSample = 0; // each sample's container
};

/** Reads a fmt chunk's body. Returns what makes it unreadable, phrased to follow the
    file's name, or nothing.
*/
juce::String readFormat (const juce::uint8* body, juce::uint32 size, Format& format)
{
    const auto unsupported = [] (const juce::String& what)
    { return "holds an unsupported encoding, " + what + "; the tool reads integer PCM of 8 to 32 bits and floats of 32 or 64 bits"; };
    const auto inconsistent = [] (const juce::String& what)
    { return "has an inconsistent format chunk: " + what; };

    if (size < plainFormatBytes)
        return inconsistent ("it holds " + juce::String (size) + " bytes");

    auto encoding = read16 (body);
    const auto numChannels = static_cast<int> (read16 (body + 2));
    const auto sampleRateHz = read32 (body + 4);
    const auto blockAlign = static_cast<int> (read16 (body + 12));
    const auto bitsPerSample = static_cast<int> (read16 (body + 14));
    auto containerBits = bitsPerSample;
    auto validBits = bitsPerSample;

    if (encoding == formatExtensible)
    {
        if (size < extensibleFormatBytes)
            return inconsistent ("an extensible format in " + juce::String (size) + " bytes");

        // Here bits per sample give the container; the valid bits may be fewer (0: all).
        validBits = static_cast<int> (read16 (body + 18));
        encoding = read16 (body + 24);

        if (validBits == 0)
            validBits = containerBits;

        if (std::memcmp (body + 26, subFormatGuidTail, sizeof (subFormatGuidTail)) != 0)
            return unsupported ("an extensible format of unknown sub-format");
    }
    else if (encoding == formatPcm)
    {
        // A plain integer chunk gives the valid bits; they fill whole bytes.
        containerBits = (bitsPerSample + 7) / 8 * 8;
    }

    if (encoding != formatPcm && encoding != formatFloat)
        return unsupported ("format tag 0x" + juce::String::toHexString (static_cast<int> (encoding)).paddedLeft ('0', 4));

    if (encoding == formatFloat && containerBits != 32 && containerBits != 64)
        return unsupported (juce::String (containerBits) + "-bit floats");

    if (encoding == formatPcm && (containerBits < 8 || containerBits > 32 || containerBits % 8 != 0))
        return unsupported (juce::String (containerBits) + "-bit integers");

    if (numChannels == 0)
        return inconsistent ("no channels");

    if (sampleRateHz == 0)
        return inconsistent ("a sample rate of 0 Hz");

    if (validBits > containerBits || (encoding == formatFloat && validBits != containerBits))
        return inconsistent (juce::String (validBits) + " valid bits in " + juce::String (containerBits) + "-bit samples");

    if (blockAlign != numChannels * containerBits / 8)
        return inconsistent (juce::String (numChannels) + " channels of " + juce::String (containerBits) + "-bit samples in frames of " + juce::String (blockAlign) + " bytes");

    format.encoding = encoding;
    format.numChannels = numChannels;
    format.sampleRateHz = sampleRateHz;
    format.bytesPerSample = containerBits / 8;
    return {};
}

/** Whether a data chunk's size and the RIFF size are the placeholders above, for frames
    of bytesPerFrame and a data chunk whose body starts at dataStart.
*/
bool arePlaceholderSizes (juce::uint32 dataSizeField, juce::uint32 riffSizeField, juce::int64 dataStart, int bytesPerFrame)
{
    const auto frameBytes = static_cast<juce::uint32> (bytesPerFrame);

    if (frameBytes == 0 || dataSizeField != placeholderBytes / frameBytes * frameBytes)
        return false;

    const auto riffEnd = 8 + static_cast<juce::int64> (riffSizeField);
    const auto dataEnd = dataStart + static_cast<juce::int64> (dataSizeField);
    return riffEnd == dataEnd || riffEnd == dataEnd + (dataSizeField & 1);
}

juce::String describeError (int errorNumber) { return std::generic_category().message (errorNumber); }

// poll(), again when a signal interrupts it.
int pollRetrying (pollfd& request, int timeoutMs)
{
    for (;;)
    {
        const auto result = ::poll (&request, 1, timeoutMs);

        if (result >= 0 || errno != EINTR)
            return result;
    }
}

// The descriptor that a name such as /dev/stdin or /dev/fd/3 stands for, or -1.
int descriptorNamedBy (const juce::String& path)
{
    if (path == "/dev/stdin")
        return STDIN_FILENO;

    for (const auto* prefix : {"/dev/fd/", "/proc/self/fd/"})
    {
        const auto number = path.fromFirstOccurrenceOf (prefix, false, false);

        if (path.startsWith (prefix) && number.isNotEmpty() && number.length() < 9 && number.containsOnly ("0123456789"))
            return number.getIntValue();
    }

    return -1;
}
} // namespace

//==============================================================================
/** The input's bytes from front to back, read through a buffer: a regular file, which
    can also seek, or a stream, which is read once. A stream's descriptor may be
    non-blocking: a read waits until it has bytes.
*/
class WavFileReader::Input
{
public:
    Input (int fileDescriptor, bool isRegularFile, juce::int64 fileLength)
        : descriptor (fileDescriptor)
        , isRegular (isRegularFile)
        , end (isRegularFile ? fileLength : noEnd)
        , buffer (inputBufferBytes)
    {
    }

    ~Input() { ::close (descriptor); }

    /** Opens what is at the path: a regular file or a stream, as the class comment of
        WavFileReader says. Returns what is wrong with it, naming it, or nothing.
    */
    static juce::String open (const juce::String& path, std::unique_ptr<Input>& result,
                              const std::function<void (const juce::String&)>& notify)
    {
        // A pipe or socket that this process was handed is read through the descriptor
        // it already has: opening its name anew would wait for a writer that may be
        // gone (a pipe) or fail (a socket).
        struct stat info = {};

        if (const auto inherited = descriptorNamedBy (path); inherited >= 0 && ::fstat (inherited, &info) == 0 && (S_ISFIFO (info.st_mode) || S_ISSOCK (info.st_mode)))
        {
            const auto descriptor = ::fcntl (inherited, F_DUPFD_CLOEXEC, 0);

            if (descriptor < 0)
            {
                const auto cause = errno;
                return "cannot read " + path + ": " + describeError (cause);
            }

            result = std::make_unique<Input> (descriptor, false, 0);
            return {};
        }

        // What the path names is told before opening it, which a socket or a block
        // device without its driver cannot be, and again after, for the file opened.
        const auto describeRefused = [] (const struct stat& what, int descriptor) -> const char*
        {
            if (S_ISDIR (what.st_mode))
                return "a folder, not a WAV file";

            if (S_ISBLK (what.st_mode))
                return "a block device, which the tool does not read";

            if (S_ISSOCK (what.st_mode))
                return "a socket, which the tool cannot open";

            if (descriptor >= 0 && ::isatty (descriptor))
                return "a terminal, which the tool does not read";

            return nullptr;
        };

        const auto cannotOpen = [&path] (int cause)
        { return cause == ENOENT ? "no such input file: " + path : "cannot read " + path + ": " + describeError (cause); };

        if (::stat (path.toRawUTF8(), &info) != 0)
            return cannotOpen (errno);

        if (const auto* refused = describeRefused (info, -1))
            return juce::String ("the input is ") + refused + ": " + path;

        // Without O_NONBLOCK, opening a FIFO would wait for a writer without a word.
        const auto descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        if (descriptor < 0)
            return cannotOpen (errno);

        if (::fstat (descriptor, &info) != 0)
        {
            const auto cause = errno;
            ::close (descriptor);
            return "cannot read " + path + ": " + describeError (cause);
        }

        if (const auto* refused = describeRefused (info, descriptor))
        {
            ::close (descriptor);
            return juce::String ("the input is ") + refused + ": " + path;
        }

        if (S_ISREG (info.st_mode))
        {
            result = std::make_unique<Input> (descriptor, true, static_cast<juce::int64> (info.st_size));
            return {};
        }

        if (S_ISFIFO (info.st_mode))
        {
            // Reading a FIFO that no writer has opened yet would end at once; wait
            // until one writes (or opens and closes it), and say so when it takes long.
            pollfd request = {descriptor, POLLIN, 0};

            if (pollRetrying (request, quietFifoMs) == 0)
            {
                if (notify)
                    notify ("Waiting for a program to write into the FIFO " + path);

                pollRetrying (request, -1);
            }
        }

        result = std::make_unique<Input> (descriptor, false, 0);
        return {};
    }

    bool isFile() const noexcept { return isRegular; }

    /** A file's length in bytes; noEnd for a stream. */
    juce::int64 getEnd() const noexcept { return end; }

    /** The position of the next byte, counting from the start. */
    juce::int64 getPosition() const noexcept { return position; }

    /** The errno of a read that failed, or 0. */
    int getErrorNumber() const noexcept { return errorNumber; }

    /** Makes the next numBytes (at most inputBufferBytes) available from getBytes(),
        unless the input ends or a read fails first. Returns how many are available.
    */
    size_t fill (size_t numBytes)
    {
        jassert (numBytes <= buffer.size());

        if (bufferEnd - bufferStart >= numBytes)
            return bufferEnd - bufferStart;

        std::memmove (buffer.data(), buffer.data() + bufferStart, bufferEnd - bufferStart);
        bufferEnd -= bufferStart;
        bufferStart = 0;

        while (bufferEnd < numBytes && !hasEnded)
        {
            const auto got = readSome (buffer.data() + bufferEnd, buffer.size() - bufferEnd);

            if (got <= 0)
                hasEnded = true;
            else
                bufferEnd += static_cast<size_t> (got);
        }

        return bufferEnd - bufferStart;
    }

    const juce::uint8* getBytes() const noexcept { return buffer.data() + bufferStart; }

    /** Moves past numBytes of those that fill() made available. */
    void consume (size_t numBytes)
    {
        jassert (numBytes <= bufferEnd - bufferStart);
        bufferStart += numBytes;
        position += static_cast<juce::int64> (numBytes);
    }

    /** Moves numBytes on: seeks in a file, reads through a stream. False when the input
        ends (a file: would end) or a read fails first.
    */
    bool skip (juce::uint64 numBytes)
    {
        const auto numBuffered = bufferEnd - bufferStart;

        if (numBytes <= numBuffered)
        {
            consume (static_cast<size_t> (numBytes));
            return true;
        }

        if (isRegular)
            return numBytes <= static_cast<juce::uint64> (end - position) && seek (position + static_cast<juce::int64> (numBytes));

        consume (numBuffered);
        numBytes -= numBuffered;

        while (numBytes > 0)
        {
            const auto got = readSome (buffer.data(), static_cast<size_t> (std::min (numBytes, static_cast<juce::uint64> (buffer.size()))));

            if (got <= 0)
            {
                hasEnded = true;
                return false;
            }

            position += got;
            numBytes -= static_cast<juce::uint64> (got);
        }

        return true;
    }

    /** Goes to a position of a file. */
    bool seek (juce::int64 newPosition)
    {
        jassert (isRegular);

        if (newPosition >= position && newPosition - position <= static_cast<juce::int64> (bufferEnd - bufferStart))
        {
            consume (static_cast<size_t> (newPosition - position));
            return true;
        }

        if (::lseek (descriptor, static_cast<off_t> (newPosition), SEEK_SET) < 0)
        {
            errorNumber = errno;
            return false;
        }

        bufferStart = bufferEnd = 0;
        position = newPosition;
        hasEnded = false;
        return true;
    }

    /** Reads up to numBytes; fewer only at the end of the input or when a read fails. */
    size_t read (juce::uint8* destination, size_t numBytes)
    {
        auto numRead = std::min (numBytes, bufferEnd - bufferStart);
        std::memcpy (destination, getBytes(), numRead);
        consume (numRead);

        // What is left goes straight to its destination, past the buffer.
        while (numRead < numBytes && !hasEnded)
        {
            const auto got = readSome (destination + numRead, numBytes - numRead);

            if (got <= 0)
            {
                hasEnded = true;
                break;
            }

            numRead += static_cast<size_t> (got);
            position += got;
        }

        return numRead;
    }

private:
    int descriptor;
    bool isRegular;
    juce::int64 end;
    std::vector<juce::uint8> buffer;
    size_t bufferStart = 0; // the unread bytes in the buffer: [bufferStart, bufferEnd)
    size_t bufferEnd = 0;
    juce::int64 position = 0; // of buffer[bufferStart]
    bool hasEnded = false;
    int errorNumber = 0;

    // One read(): again when a signal interrupts it, and after waiting while a
    // non-blocking stream has no bytes yet. Returns the number of bytes read, 0 at the
    // end, or -1 when it fails (errorNumber says why).
    juce::int64 readSome (void* destination, size_t numBytes)
    {
        for (;;)
        {
            const auto got = ::read (descriptor, destination, std::min (numBytes, static_cast<size_t> (1) << 30));

            if (got >= 0)
                return static_cast<juce::int64> (got);

            if (errno == EAGAIN || errno == EWOULDBLOCK)
            {
                pollfd request = {descriptor, POLLIN, 0};
                pollRetrying (request, -1);
            }
            else if (errno != EINTR)
            {
                errorNumber = errno;
                return -1;
            }
        }
    }

    JUCE_DECLARE_NON_COPYABLE (Input)
};

//==============================================================================
WavFileReader::WavFileReader() = default;
WavFileReader::~WavFileReader() = default;

std::unique_ptr<WavFileReader> WavFileReader::open (const juce::File& fileToRead, juce::String& error,
                                                    const std::function<void (const juce::String&)>& notify)
{
    const auto path = fileToRead.getFullPathName();
    std::unique_ptr<Input> input;

    if (const auto problem = Input::open (path, input, notify); problem.isNotEmpty())
    {
        error = problem;
        return {};
    }

    const auto notReadable = [&error, &path] (const juce::String& why)
    {
        error = "not a readable audio file: " + path + " " + why;
        return nullptr;
    };
    const auto cutInHeader = [&error, &path, &input]
    {
        if (input->getErrorNumber() != 0)
            error = "cannot read " + path + ": " + describeError (input->getErrorNumber());
        else
            error = "the input file is cut short inside its header: " + path;

        return nullptr;
    };

    const auto numRiffBytes = input->fill (riffHeaderBytes);
    const auto* riff = input->getBytes();

    if (input->getErrorNumber() != 0)
        return cutInHeader();

    if (numRiffBytes < 4 || !(hasId (riff, "RIFF") || hasId (riff, "RF64")))
        return notReadable ("is not a WAV file");

    if (numRiffBytes < riffHeaderBytes)
        return cutInHeader();

    if (!hasId (riff + 8, "WAVE"))
        return notReadable ("is not a WAV file");

    // The chunks end where the RIFF size, counted from byte 8, says; a size left open
    // (a writer that could not seek back) leaves them to the end of the input.
    const auto isRf64 = hasId (riff, "RF64");
    const auto riffSizeField = read32 (riff + 4);
    auto declaredEnd = riffSizeField == 0 || riffSizeField == sizeLeftOpen ? noEnd : 8 + static_cast<juce::int64> (riffSizeField);
    input->consume (riffHeaderBytes);

    const auto inputEnd = input->getEnd();
    Format format;
    bool hasFormat = false;
    bool hasData = false;
    bool dataRunsToEnd = false;
    juce::int64 dataStart = 0;
    juce::uint64 dataBytes = 0;
    bool hasDs64 = false;
    juce::uint64 ds64RiffBytes = 0;
    juce::uint64 ds64DataBytes = 0;

    const auto noChunk = [&] (bool withinDeclaredEnd)
    {
        auto why = juce::String (hasFormat ? "has no data chunk" : "has no fmt chunk");

        if (withinDeclaredEnd)
            why << " within the " << declaredEnd << " bytes that its RIFF header declares";

        return notReadable (why);
    };

    // How likely the bytes are to start a chunk at chunkStart: 0 when they cannot, more
    // for an id that this reader looks for, and for a size that fits in the file.
    const auto chunkLikelihood = [inputEnd] (juce::int64 chunkStart, const juce::uint8* bytes, bool isComplete)
    {
        if (!isComplete || !isChunkId (bytes))
            return 0;

        const auto isKnown = hasId (bytes, "fmt ") || hasId (bytes, "data") || hasId (bytes, "ds64");
        const auto fits = static_cast<juce::int64> (read32 (bytes + 4)) <= inputEnd - chunkStart - chunkHeaderBytes;
        return 1 + (isKnown ? 4 : 0) + (fits ? 2 : 0);
    };

    // An odd-sized chunk is followed by a pad byte, which some writers leave out and
    // others fill with something other than zero. Where a chunk starts right after the
    // body, rather than after a non-zero byte there, no pad byte is skipped.
    const auto skipPadByte = [&]
    {
        const auto numBytes = input->fill (chunkHeaderBytes + 1);
        const auto* next = input->getBytes();

        if (numBytes == 0)
            return;

        if (next[0] != 0)
        {
            const auto at = input->getPosition();

            if (chunkLikelihood (at, next, numBytes >= chunkHeaderBytes) > chunkLikelihood (at + 1, next + 1, numBytes > chunkHeaderBytes))
                return;
        }

        input->consume (1);
    };

    for (int numChunks = 0; !(hasFormat && hasData); ++numChunks)
    {
        const auto position = input->getPosition();

        if (numChunks == maxChunks)
            return notReadable (juce::String (hasFormat ? "has no data chunk" : "has no fmt chunk") + " in its first " + juce::String (maxChunks) + " chunks");

        if (position + chunkHeaderBytes > declaredEnd)
            return noChunk (true);

        const auto numHeaderBytes = input->fill (chunkHeaderBytes);

        if (input->getErrorNumber() != 0 || (numHeaderBytes > 0 && numHeaderBytes < chunkHeaderBytes))
            return cutInHeader();

        if (numHeaderBytes == 0)
            return noChunk (false);

        const auto* header = input->getBytes();

        if (!isChunkId (header))
            return notReadable ("has a chunk id that is not four printable characters, at byte " + juce::String (position) + " (" + juce::String::toHexString (header, 4) + ")");

        const auto isData = hasId (header, "data");
        const auto isFormat = hasId (header, "fmt ");
        const auto isDs64 = hasId (header, "ds64");
        const auto sizeField = read32 (header + 4);
        const auto bodyStart = position + chunkHeaderBytes;
        juce::uint64 bodyBytes = sizeField;
        input->consume (chunkHeaderBytes);

        if (isData)
        {
            auto runsToEnd = false;

            if (sizeField == sizeLeftOpen && isRf64 && hasDs64 && !(ds64RiffBytes == 0 && ds64DataBytes == 0))
                bodyBytes = ds64DataBytes;
            else if (sizeField == sizeLeftOpen)
                runsToEnd = true;
            else if (!isRf64 && hasFormat && arePlaceholderSizes (sizeField, riffSizeField, bodyStart, format.numChannels * format.bytesPerSample))
                runsToEnd = true;

            if (!hasData)
            {
                hasData = true;
                dataStart = bodyStart;
                dataBytes = bodyBytes;
                dataRunsToEnd = runsToEnd;
            }

            if (hasFormat)
                break;

            // Audio before the fmt chunk is skipped for now and read once that is found.
            if (runsToEnd)
                return notReadable ("has audio that runs to the end of the file before any fmt chunk");

            if (!input->isFile())
                return notReadable ("has its audio before its fmt chunk, which cannot be read from a stream; give it as a file");

            if (bodyBytes > static_cast<juce::uint64> (inputEnd - bodyStart) || !input->skip (bodyBytes))
            {
                error = "the input file is cut short: " + path + " ends inside its data chunk, before any fmt chunk";
                return nullptr;
            }
        }
        else
        {
            if (bodyBytes > static_cast<juce::uint64> (inputEnd - bodyStart))
                return cutInHeader();

            juce::uint64 bytesRead = 0;

            if (isFormat && !hasFormat)
            {
                juce::uint8 body[extensibleFormatBytes] = {};
                const auto numBytes = static_cast<size_t> (std::min (bodyBytes, static_cast<juce::uint64> (extensibleFormatBytes)));

                if (input->read (body, numBytes) != numBytes)
                    return cutInHeader();

                if (const auto problem = readFormat (body, static_cast<juce::uint32> (numBytes), format); problem.isNotEmpty())
                    return notReadable (problem);

                hasFormat = true;
                bytesRead = numBytes;
            }
            else if (isDs64 && isRf64)
            {
                juce::uint8 body[ds64Bytes] = {};

                if (bodyBytes < ds64Bytes)
                    return notReadable ("has a ds64 chunk of only " + juce::String (bodyBytes) + " bytes");

                if (input->read (body, ds64Bytes) != ds64Bytes)
                    return cutInHeader();

                hasDs64 = true;
                ds64RiffBytes = read64 (body);
                ds64DataBytes = read64 (body + 8);
                bytesRead = ds64Bytes;

                if (ds64RiffBytes != 0)
                    declaredEnd = ds64RiffBytes < static_cast<juce::uint64> (noEnd - 8) ? 8 + static_cast<juce::int64> (ds64RiffBytes) : noEnd;
            }

            if (!input->skip (bodyBytes - bytesRead))
                return cutInHeader();
        }

        if ((bodyBytes & 1) != 0)
            skipPadByte();
    }

    std::unique_ptr<WavFileReader> reader (new WavFileReader());
    reader->path = path;
    reader->numChannels = format.numChannels;
    reader->sampleRateHz = format.sampleRateHz;
    reader->bytesPerSample = format.bytesPerSample;
    reader->bytesPerFrame = format.numChannels * format.bytesPerSample;
    const auto bytesPerFrame = static_cast<juce::uint64> (reader->bytesPerFrame);

    if (!input->isFile())
    {
        // A stream's length is known only where its header gives it.
        reader->lengthInFrames = dataRunsToEnd ? unknownLength : static_cast<juce::int64> (std::min (dataBytes / bytesPerFrame, static_cast<juce::uint64> (noEnd)));
    }
    else
    {
        const auto heldBytes = static_cast<juce::uint64> (inputEnd - dataStart);

        if (dataRunsToEnd)
            dataBytes = heldBytes;

        if (dataBytes > heldBytes)
        {
            // The numbers are the file's own, however large.
            const auto rate = static_cast<double> (format.sampleRateHz);
            const auto promisedFrames = dataBytes / bytesPerFrame;
            const auto missingBytes = dataBytes - heldBytes;
            const auto missingFrames = missingBytes / bytesPerFrame + (missingBytes % bytesPerFrame != 0 ? 1 : 0);
            const auto heldFrames = heldBytes / bytesPerFrame;
            const auto describe = [rate] (juce::uint64 frames)
            { return juce::String (frames) + " frames (" + juce::String (static_cast<double> (frames) / rate, 3) + " s"; };

            error = "the input file is cut short: " + path;
            error << " promises " << describe (promisedFrames) << ") but holds " << juce::String (heldFrames) << "; ";
            error << describe (missingFrames) << ", " << juce::String (missingBytes) << " bytes) are missing";
            return nullptr;
        }

        reader->lengthInFrames = static_cast<juce::int64> (dataBytes / bytesPerFrame);

        if (!input->seek (dataStart))
            return cutInHeader();
    }

    jassert (input->getPosition() == dataStart);

    switch (format.bytesPerSample)
    {
        case 1:
            reader->decodeSample = decodeUnsigned8;
            break;
        case 2:
            reader->decodeSample = decodeSigned16;
            break;
        case 3:
            reader->decodeSample = decodeSigned24;
            break;
        case 4:
            reader->decodeSample = format.encoding == formatFloat ? decodeFloat32 : decodeSigned32;
            break;
        case 8:
            reader->decodeSample = decodeFloat64;
            break;
        default:
            jassertfalse;
            return notReadable ("has an unsupported encoding");
    }

    reader->input = std::move (input);
    return reader;
}

juce::Result WavFileReader::readNext (juce::AudioBuffer<float>& destination, int numFrames, int& numFramesRead)
{
    jassert (numFrames >= 0 && destination.getNumChannels() >= numChannels && destination.getNumSamples() >= numFrames);
    numFramesRead = 0;
    auto numWanted = numFrames;

    if (lengthInFrames != unknownLength)
        numWanted = static_cast<int> (juce::jlimit (static_cast<juce::int64> (0), static_cast<juce::int64> (numFrames), lengthInFrames - framesRead));

    const auto numBytes = static_cast<size_t> (numWanted) * static_cast<size_t> (bytesPerFrame);

    if (frameBytes.size() < numBytes)
        frameBytes.resize (numBytes);

    // A frame cut short at the end of a stream is left out.
    const auto numRead = input->read (frameBytes.data(), numBytes);
    const auto numFramesGot = static_cast<int> (numRead / static_cast<size_t> (bytesPerFrame));

    if (input->getErrorNumber() != 0)
        return juce::Result::fail ("cannot read " + path + ": " + describeError (input->getErrorNumber()));

    if (lengthInFrames != unknownLength && numFramesGot < numWanted)
        return juce::Result::fail ("the input file is cut short: " + path + " ended after " + juce::String (framesRead + numFramesGot) + " of the " + juce::String (lengthInFrames) + " frames that its header promises");

    auto* const* channels = destination.getArrayOfWritePointers();
    const auto* bytes = frameBytes.data();

    for (int frame = 0; frame < numFramesGot; ++frame)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            channels[channel][frame] = decodeSample (bytes);
            bytes += bytesPerSample;
        }
    }

    framesRead += numFramesGot;
    numFramesRead = numFramesGot;
    return juce::Result::ok();
}

} // namespace corva::render
