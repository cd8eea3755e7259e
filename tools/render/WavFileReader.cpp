#include "tools/render/WavFileReader.h"

#include <cstring>
#include <limits>

namespace corva::render
{

namespace
{
constexpr juce::uint16 formatPcm = 0x0001;
constexpr juce::uint16 formatFloat = 0x0003;
constexpr juce::uint16 formatExtensible = 0xfffe;

// A data size of all ones: the writer could not go back to fill it in, and the audio
// runs to the end of the file (an RF64 file gives the true size in its ds64 chunk).
constexpr juce::uint32 sizeLeftOpen = 0xffffffff;

constexpr juce::int64 riffHeaderBytes = 12; // "RIFF", size, "WAVE"
constexpr juce::int64 chunkHeaderBytes = 8; // id, size
constexpr juce::uint32 plainFormatBytes = 16;
constexpr juce::uint32 extensibleFormatBytes = 40;
constexpr juce::uint32 ds64Bytes = 16; // RIFF size, data size: all that is read of it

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
} // namespace

std::unique_ptr<WavFileReader> WavFileReader::open (const juce::File& fileToRead, juce::String& error)
{
    const auto path = fileToRead.getFullPathName();
    auto stream = std::make_unique<juce::FileInputStream> (fileToRead);

    if (stream->failedToOpen())
    {
        error = "cannot read " + path + ": " + stream->getStatus().getErrorMessage();
        return {};
    }

    const auto fileLength = stream->getTotalLength();
    const auto readAt = [&stream] (juce::int64 position, void* destination, juce::int64 numBytes)
    { return stream->setPosition (position) && stream->read (destination, static_cast<int> (numBytes)) == numBytes; };

    const auto notReadable = [&error, &path] (const juce::String& why)
    {
        error = "not a readable audio file: " + path + " " + why;
        return nullptr;
    };
    const auto cutInHeader = [&error, &path]
    {
        error = "the input file is cut short inside its header: " + path;
        return nullptr;
    };

    juce::uint8 riff[riffHeaderBytes] = {};
    const auto numRiffBytes = juce::jmin (riffHeaderBytes, fileLength);

    if (!readAt (0, riff, numRiffBytes) || numRiffBytes < 4 || !(hasId (riff, "RIFF") || hasId (riff, "RF64")))
        return notReadable ("is not a WAV file");

    if (numRiffBytes < riffHeaderBytes)
        return cutInHeader();

    if (!hasId (riff + 8, "WAVE"))
        return notReadable ("is not a WAV file");

    // The chunks are walked to the end of the file, whatever the RIFF size says: a
    // writer that cannot seek back leaves it wrong.
    const auto isRf64 = hasId (riff, "RF64");
    Format format;
    bool hasFormat = false;
    bool hasData = false;
    bool dataRunsToEnd = false;
    juce::int64 dataStart = 0;
    juce::int64 dataBytes = 0;
    juce::int64 rf64DataBytes = -1;

    for (juce::int64 position = riffHeaderBytes; !(hasFormat && hasData);)
    {
        if (position >= fileLength)
            return notReadable (hasFormat ? "has no data chunk" : "has no fmt chunk");

        juce::uint8 header[chunkHeaderBytes];

        if (position + chunkHeaderBytes > fileLength || !readAt (position, header, chunkHeaderBytes))
            return cutInHeader();

        const auto sizeField = read32 (header + 4);
        const auto bodyStart = position + chunkHeaderBytes;
        auto bodyBytes = static_cast<juce::int64> (sizeField);

        if (hasId (header, "data"))
        {
            if (sizeField == sizeLeftOpen && isRf64 && rf64DataBytes >= 0)
            {
                bodyBytes = rf64DataBytes;
            }
            else if (sizeField == sizeLeftOpen)
            {
                dataRunsToEnd = true;
                bodyBytes = fileLength - bodyStart;
            }

            if (!hasData)
            {
                hasData = true;
                dataStart = bodyStart;
                dataBytes = bodyBytes;
            }

            // Nothing can be found after data that runs to (or past) the end.
            if (dataRunsToEnd || bodyStart + bodyBytes > fileLength)
                break;
        }
        else
        {
            if (bodyStart + bodyBytes > fileLength)
                return cutInHeader();

            if (hasId (header, "fmt ") && !hasFormat)
            {
                juce::uint8 body[extensibleFormatBytes] = {};
                const auto numBytes = juce::jmin (bodyBytes, static_cast<juce::int64> (extensibleFormatBytes));

                if (!readAt (bodyStart, body, numBytes))
                    return cutInHeader();

                if (const auto problem = readFormat (body, static_cast<juce::uint32> (numBytes), format); problem.isNotEmpty())
                    return notReadable (problem);

                hasFormat = true;
            }
            else if (hasId (header, "ds64") && isRf64)
            {
                juce::uint8 body[ds64Bytes] = {};

                if (bodyBytes < ds64Bytes || !readAt (bodyStart, body, ds64Bytes))
                    return notReadable ("has a ds64 chunk of only " + juce::String (bodyBytes) + " bytes");

                rf64DataBytes = static_cast<juce::int64> (juce::jmin (read64 (body + 8), static_cast<juce::uint64> (std::numeric_limits<juce::int64>::max() / 2)));
            }
        }

        position = bodyStart + bodyBytes;

        // An odd-sized chunk is followed by a zero pad byte, which some writers leave
        // out: where a chunk id starts right away instead, the next chunk starts there.
        if ((bodyBytes & 1) != 0 && position < fileLength)
        {
            juce::uint8 next[4] = {};
            const auto hasNoPadByte = readAt (position, next, 4) && next[0] != 0 && isChunkId (next);

            if (!hasNoPadByte)
                ++position;
        }
    }

    if (!hasFormat)
    {
        if (dataRunsToEnd)
            return notReadable ("has audio that runs to the end of the file before any fmt chunk");

        error = "the input file is cut short: " + path + " ends inside its data chunk, before any fmt chunk";
        return nullptr;
    }

    std::unique_ptr<WavFileReader> reader (new WavFileReader());
    reader->file = fileToRead;
    reader->numChannels = format.numChannels;
    reader->sampleRateHz = format.sampleRateHz;
    reader->bytesPerSample = format.bytesPerSample;
    reader->bytesPerFrame = format.numChannels * format.bytesPerSample;
    reader->lengthInFrames = dataBytes / reader->bytesPerFrame;

    if (const auto missingBytes = dataBytes - (fileLength - dataStart); missingBytes > 0)
    {
        const auto rate = static_cast<double> (format.sampleRateHz);
        const auto missingFrames = (missingBytes + reader->bytesPerFrame - 1) / reader->bytesPerFrame;
        const auto heldFrames = juce::jmax (static_cast<juce::int64> (0), reader->lengthInFrames - missingFrames);
        const auto describe = [rate] (juce::int64 frames)
        { return juce::String (frames) + " frames (" + juce::String (static_cast<double> (frames) / rate, 3) + " s"; };

        error = "the input file is cut short: " + path;
        error << " promises " << describe (reader->lengthInFrames) << ") but holds " << heldFrames << "; ";
        error << describe (missingFrames) << ", " << missingBytes << " bytes) are missing";
        return nullptr;
    }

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

    if (!stream->setPosition (dataStart))
        return notReadable ("cannot be read from its audio data on");

    reader->stream = std::move (stream);
    return reader;
}

juce::Result WavFileReader::readNext (juce::AudioBuffer<float>& destination, int numFrames)
{
    jassert (numFrames >= 0 && destination.getNumChannels() >= numChannels && destination.getNumSamples() >= numFrames);
    const auto numBytes = static_cast<size_t> (numFrames) * static_cast<size_t> (bytesPerFrame);

    if (frameBytes.size() < numBytes)
        frameBytes.resize (numBytes);

    size_t numRead = 0;

    while (numRead < numBytes)
    {
        const auto got = stream->read (frameBytes.data() + numRead, static_cast<int> (juce::jmin (numBytes - numRead, static_cast<size_t> (1) << 30)));

        if (got <= 0)
            break;

        numRead += static_cast<size_t> (got);
    }

    if (numRead < numBytes || framesRead + numFrames > lengthInFrames)
        return juce::Result::fail ("the input file is cut short: " + file.getFullPathName() + " ended while it was being read");

    auto* const* channels = destination.getArrayOfWritePointers();
    const auto* bytes = frameBytes.data();

    for (int frame = 0; frame < numFrames; ++frame)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            channels[channel][frame] = decodeSample (bytes);
            bytes += bytesPerSample;
        }
    }

    framesRead += numFrames;
    return juce::Result::ok();
}

} // namespace corva::render
