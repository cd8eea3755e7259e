// The WAV files the render tool takes as input: every kind that writers produce is read
// as a reference reader reads it, and every other file is refused, naming it and why.
// The files are built byte by byte, their samples known in advance.

#include "tests/host/RenderToolFixture.h"
#include "tests/host/WavBytes.h"
#include "tools/render/WavFileReader.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using corva::test::runTool;
using corva::test::WavBytes;

constexpr juce::uint32 formatPcm = 1;
constexpr juce::uint32 formatFloat = 3;
constexpr juce::uint32 formatAdpcm = 2;
// An extensible chunk carries this tag in its first field and moves the tag of the actual encoding
// into the first two bytes of the sub-format, so a reader has to look there to tell integers from
// floats.
constexpr juce::uint32 formatExtensible = 0xfffe;
// A 32-bit size field with all its bits set. It stands for a data size that the writer never
// filled in, and in an RF64 file for a size to be looked up in the ds64 chunk instead.
constexpr juce::uint32 sizeLeftOpen = 0xffffffff;
constexpr int sampleRate = 44100;
constexpr int numFrames = 2205; // odd, so that 24-bit mono data has an odd size

/** How the samples of a data chunk are stored. */
struct Encoding
{
    juce::uint32 formatTag; // formatPcm or formatFloat
    int containerBits;      // bits that each sample takes
    int validBits;          // bits of those that carry it (integers sit in the top bits)
};

/** The samples of a test file: their bytes in the data chunk, and the floats that a
    reader must make of them.
*/
struct Samples
{
    juce::MemoryBlock data;
    // For integers this is the stored value divided by full scale, and for 64-bit floats the
    // double narrowed to float. It holds what the file can give back after quantising, not the
    // signal before it.
    std::vector<std::vector<float>> expected; // [channel][frame]
};

/** A sine and a little noise on each channel, each channel different, stored as the
    encoding says.
*/
Samples makeSamples (const Encoding& encoding, int numChannels)
{
    // Fills the bytes and the expected floats in the same pass, frame by frame with the channels
    // interleaved, so both describe the same sample at each position.
    Samples samples;
    samples.expected.assign (static_cast<size_t> (numChannels), std::vector<float> (numFrames));
    testsupport::TestNoise noise (3);
    WavBytes bytes;

    for (int frame = 0; frame < numFrames; ++frame)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            // The first channel is a 441 Hz sine of amplitude 0.6, 100 frames to a period, and the
            // second an 882 Hz sine of 0.4. Swapped or merged channels therefore show up as wrong
            // samples. The amplitude falls by 0.2 a channel, which suits the one or two channels
            // used here but reaches 0 at a fourth.
            const auto x = testsupport::sineSample (static_cast<size_t> (frame), 441.0 * (channel + 1), sampleRate, 0.6 - 0.2 * channel) + 0.05 * noise.next();
            auto& expected = samples.expected[static_cast<size_t> (channel)][static_cast<size_t> (frame)];

            if (encoding.formatTag == formatFloat && encoding.containerBits == 64)
            {
                // The file keeps the full double, so the reader has to narrow it to float itself
                // and arrive at this same value.
                expected = static_cast<float> (x);
                juce::uint64 bits;
                std::memcpy (&bits, &x, sizeof (bits));
                bytes.u64 (bits);
            }
            else if (encoding.formatTag == formatFloat)
            {
                // Narrowed before it is stored: the bytes are those of the expected float itself,
                // so nothing is left to round when it is read.
                expected = static_cast<float> (x);
                juce::uint32 bits;
                std::memcpy (&bits, &expected, sizeof (bits));
                bytes.u32 (bits);
            }
            else
            {
                // Full scale counts the valid bits, not the container's. With 12 valid bits it is
                // 2048 and values run from -2048 to 2047, as two's complement has one step less
                // above zero than below. An x of 0.5 becomes the value 1024 and an expected float
                // of exactly 0.5.
                const auto fullScale = std::ldexp (1.0, encoding.validBits - 1);
                const auto value = static_cast<juce::int64> (juce::jlimit (-fullScale, fullScale - 1.0, std::round (x * fullScale)));
                expected = static_cast<float> (static_cast<double> (value) / fullScale);
                // Moves the value into the top bits of its container by multiplying, which is well
                // defined for negative values too. For 12 bits in 16 the factor is 16: 1024
                // becomes 0x4000, and -1 becomes -16, whose low 16 bits are 0xFFF0. The cast to
                // unsigned wraps modulo 2^64, which keeps those low bits as they are.
                auto stored = static_cast<juce::uint64> (value * (juce::int64 (1) << (encoding.containerBits - encoding.validBits)));

                // The offset maps -128 to 0, 0 to 128 and 127 to 255. A negative value has already
                // wrapped to a huge unsigned number, and adding 128 wraps it back: -1 ends as 127.
                if (encoding.containerBits == 8)
                    stored += 128; // 8-bit samples are unsigned

                // Least significant byte first, as RIFF files store numbers. Only the container's
                // bytes are taken, so the sign bits above them are dropped: 0x4000 in 16 bits is
                // written as 00 40.
                for (int i = 0; i < encoding.containerBits / 8; ++i)
                    bytes.u8 (static_cast<juce::uint32> (stored >> (8 * i)) & 0xff);
            }
        }
    }

    samples.data = bytes.getData();
    return samples;
}

/** The body of a fmt chunk: plain (with the valid bits as bits per sample, as plain
    integer chunks give them) or extensible.
*/
juce::MemoryBlock makeFormat (const Encoding& encoding, int numChannels, bool extensible, juce::uint32 rate = sampleRate)
{
    // The bytes of one frame, counted with the container's size: two channels of 20 bits in 24
    // give 2 * 24 / 8 = 6. In a plain integer chunk that states only the valid bits, this is the
    // one field from which a reader can tell that 12-bit samples take two bytes each.
    const auto blockAlign = static_cast<juce::uint32> (numChannels * encoding.containerBits / 8);
    WavBytes fmt;
    fmt.u16 (extensible ? formatExtensible : encoding.formatTag).u16 (static_cast<juce::uint32> (numChannels));
    // The byte rate follows from the frame size, here 44100 * 6 = 264600 for stereo samples of
    // three bytes, so these fields agree with each other. The tests of inconsistent chunks write
    // the fields by hand instead.
    fmt.u32 (rate).u32 (rate * blockAlign).u16 (blockAlign);

    if (extensible)
    {
        // An extensible chunk states the container's bits where a plain one states bits per
        // sample, and gives the valid bits apart. The 22 is the number of bytes after it: 2 for
        // the valid bits, 4 for the channel mask and 16 for the sub-format, which makes a body of
        // 40 bytes.
        fmt.u16 (static_cast<juce::uint32> (encoding.containerBits)).u16 (22).u16 (static_cast<juce::uint32> (encoding.validBits));
        fmt.u32 (numChannels == 1 ? 0x4 : 0x3); // front centre; front left and right
        // The sub-format is a 16-byte GUID whose first two bytes are the format tag. The other
        // fourteen are the same for integer PCM and float, and are written here in little-endian
        // pieces.
        fmt.u16 (encoding.formatTag).u16 (0).u32 (0x00100000).u32 (0xaa000080).u32 (0x719b3800);
    }
    else if (encoding.formatTag == formatPcm)
    {
        // The body ends here at 16 bytes. Together with the RIFF header and the two chunk headers
        // this gives the 44-byte header that several tests count on when they cut files at a given
        // byte.
        fmt.u16 (static_cast<juce::uint32> (encoding.validBits));
    }
    else
    {
        // A chunk for a format other than integer PCM also has a field for the size of its
        // extension. It is 0 here, which makes the body 18 bytes long.
        fmt.u16 (static_cast<juce::uint32> (encoding.containerBits)).u16 (0);
    }

    return fmt.getData();
}

/** A RIFF WAVE file holding the given chunks, its size field as given or true. */
WavBytes riffWave (const WavBytes& chunks, juce::int64 riffSize = -1)
{
    WavBytes file;
    // The size counts the WAVE id and the chunks, but not the RIFF id or the size field itself, so
    // it is the file's length less 8. Only a negative argument asks for the true size: 0 is
    // written as it is, as a stream's unfilled size. The 64-bit parameter lets 0xFFFFFFFF through
    // as a positive number.
    file.id ("RIFF").u32 (static_cast<juce::uint32> (riffSize >= 0 ? riffSize : static_cast<juce::int64> (4 + chunks.getSize())));
    file.id ("WAVE").append (chunks.getData());
    return file;
}

/** The data size that a writer which cannot seek back puts in place of the one it does
    not know yet: the whole frames in 0x7FFFF000 bytes.
*/
juce::uint32 placeholderDataSize (int bytesPerFrame)
{
    const auto frameBytes = static_cast<juce::uint32> (bytesPerFrame);
    // The integer division drops what does not fill a frame. 0x7FFFF000 is 2147479552: frames of 4
    // bytes divide it evenly and leave it unchanged, while frames of 3 bytes give 715826517 * 3 =
    // 2147479551, which is 0x7FFFEFFF and odd.
    return 0x7ffff000u / frameBytes * frameBytes;
}

/** A WAV stream as such a writer writes it: the fmt chunk, then for a format other than
    plain integer PCM a fact chunk, then the data chunk with the placeholder size, which
    the RIFF size counts (with the pad byte of an odd size), and the data up to where
    the stream ends. dataSize and riffSizeChange give other sizes in their place.
*/
WavBytes withPlaceholderSizes (const juce::MemoryBlock& fmt, bool hasFact, int bytesPerFrame, const juce::MemoryBlock& data,
                               juce::int64 dataSize = -1, juce::int64 riffSizeChange = 0)
{
    const auto size = dataSize >= 0 ? static_cast<juce::uint32> (dataSize) : placeholderDataSize (bytesPerFrame);
    WavBytes header;
    header.chunk ("fmt ", fmt);

    // The fact chunk gives the number of frames, derived from the same size as the data chunk's,
    // so the two agree on a length that the stream does not hold.
    if (hasFact)
        header.chunk ("fact", WavBytes().u32 (size / static_cast<juce::uint32> (bytesPerFrame)).getData());

    header.id ("data").u32 (size);
    // Must be worked out before the data is appended, while header holds just the chunks and the
    // data chunk's own id and size. For plain 16-bit stereo that is 24 + 8 = 32 bytes, so the RIFF
    // size is 4 + 32 + 0x7FFFF000. An odd data size adds one for its pad byte. The sum starts as a
    // 64-bit number, so it does not overflow before riffWave() narrows it.
    const auto riffSize = 4 + static_cast<juce::int64> (header.getSize()) + size + (size & 1) + riffSizeChange;
    return riffWave (header.append (data), riffSize);
}

juce::MemoryBlock bodyOf (size_t numBytes, char fill)
{
    juce::MemoryBlock body (numBytes);
    body.fillWith (static_cast<juce::uint8> (fill));
    return body;
}

/** Builds a file from the bodies of its fmt and data chunks. */
using Layout = std::function<WavBytes (const juce::MemoryBlock& fmt, const juce::MemoryBlock& data)>;

WavBytes fmtThenData (const juce::MemoryBlock& fmt, const juce::MemoryBlock& data)
{
    // With a plain integer fmt chunk the audio starts at byte 44: 12 for the RIFF header, 24 for
    // the fmt chunk and 8 for the data chunk's id and size.
    return riffWave (WavBytes().chunk ("fmt ", fmt).chunk ("data", data));
}

// Adds dry rendering to the fixture. The tests compare renders of two inputs file by file, which
// only says something about the reading if the plug-in gives the same output for the same samples.
class RenderToolInput : public corva::test::RenderToolFixture
{
protected:
    /** Renders the file with the plug-in's dry signal only, which passes the input on
        the same every time.
    */
    corva::test::ToolRun renderDry (const juce::File& input, const juce::File& rendered) const
    {
        return runTool (dryArguments (input, rendered));
    }

    // Apart from renderDry() so that tests which start the built executable can pass the same
    // arguments, or change one of them first. With the tail of 0 seconds from renderArguments(), a
    // render has as many frames as its input.
    juce::StringArray dryArguments (const juce::File& input, const juce::File& rendered) const
    {
        auto arguments = renderArguments (input, rendered);
        arguments.addArray ({"--param", "mix=0"});
        return arguments;
    }
};

} // namespace

// Each case is proved in three steps: the framework's reader confirms the expected samples from a
// plain float file, a dry render of that file is shown to follow them, and the file under test
// must then render to an identical output. A fault in building the samples or in the render thus
// fails before the comparison that matters.
TEST_F (RenderToolInput, readsEveryKindOfWavFileThatWritersProduceAsAReferenceReaderDoes)
{
    const Encoding pcm8{formatPcm, 8, 8}, pcm16{formatPcm, 16, 16}, pcm24{formatPcm, 24, 24}, pcm32{formatPcm, 32, 32};
    // Integers that do not fill their container. The plain format chunk can express the first two,
    // since the valid bits rounded up to whole bytes give the container; 24 bits in 32 is tried
    // with an extensible chunk, which states both sizes.
    const Encoding pcm12in16{formatPcm, 16, 12}, pcm20in24{formatPcm, 24, 20}, pcm24in32{formatPcm, 32, 24};
    const Encoding float32{formatFloat, 32, 32}, float64{formatFloat, 64, 64};

    // These helpers return a layout rather than a file, as the fmt and data bodies are not known
    // until the case runs. The flag is captured by value because the outer call has ended by then.
    const auto withOddChunkFirst = [] (bool withPadByte)
    {
        return [withPadByte] (const juce::MemoryBlock& fmt, const juce::MemoryBlock& data)
        { return riffWave (WavBytes().chunk ("note", bodyOf (5, 'n'), withPadByte).chunk ("fmt ", fmt).chunk ("data", data)); };
    };
    // After a 16-byte fmt chunk the odd chunk ends at byte 36 + 8 + 7 = 51. With its pad byte the
    // data chunk starts at 52, without it at 51, and the reader must find the audio even where the
    // rule of even offsets is not kept.
    const auto withOddChunkBetween = [] (bool withPadByte)
    {
        return [withPadByte] (const juce::MemoryBlock& fmt, const juce::MemoryBlock& data)
        { return riffWave (WavBytes().chunk ("fmt ", fmt).chunk ("note", bodyOf (7, 'n'), withPadByte).chunk ("data", data)); };
    };
    // Needs data of an odd size, which 24-bit mono gives: 2205 * 3 = 6615 bytes. The data then
    // ends at byte 12 + 8 + 6615 = 6635, and the fmt chunk that explains it starts there or one
    // byte later.
    const auto oddDataBeforeFmt = [] (bool withPadByte)
    {
        return [withPadByte] (const juce::MemoryBlock& fmt, const juce::MemoryBlock& data)
        { return riffWave (WavBytes().chunk ("data", data, withPadByte).chunk ("fmt ", fmt)); };
    };
    const auto withNonZeroPadByte = [] (bool isFirst)
    {
        // An odd-sized chunk followed by a pad byte that is not zero, before fmt or data.
        return [isFirst] (const juce::MemoryBlock& fmt, const juce::MemoryBlock& data)
        {
            WavBytes chunks;

            if (!isFirst)
                chunks.chunk ("fmt ", fmt);

            // The chunk is written without a pad byte and the 'x' put after it by hand. The 'x' is
            // printable, so it could pass for the first letter of a chunk id: when this chunk
            // comes first its body ends at byte 25, and the true next id starts at 26.
            chunks.chunk ("note", bodyOf (5, 'n'), false).u8 ('x');

            if (isFirst)
                chunks.chunk ("fmt ", fmt);

            return riffWave (chunks.chunk ("data", data));
        };
    };
    // The data chunk gets no pad byte, even for the odd size of 24-bit mono: with its size left
    // open, whatever follows the header up to the end of the file counts as audio.
    const auto streamed = [] (juce::int64 riffSize)
    {
        return [riffSize] (const juce::MemoryBlock& fmt, const juce::MemoryBlock& data)
        { return riffWave (WavBytes().chunk ("fmt ", fmt).chunk ("data", data, false, sizeLeftOpen), riffSize); };
    };

    // A case holds how to build its file, not the file itself, so the samples and both chunk
    // bodies are made anew inside check().
    struct Case
    {
        const char* name;
        Encoding encoding;
        int numChannels;
        bool extensible;
        Layout layout;
    };

    const Case cases[] = {
        {"8-bit", pcm8, 1, false, fmtThenData},
        {"16-bit stereo", pcm16, 2, false, fmtThenData},
        {"24-bit", pcm24, 1, false, fmtThenData},
        {"32-bit stereo", pcm32, 2, false, fmtThenData},
        {"12 bits in 16", pcm12in16, 1, false, fmtThenData},
        {"20 bits in 24, stereo", pcm20in24, 2, false, fmtThenData},
        {"32-bit float", float32, 1, false, fmtThenData},
        {"64-bit float, stereo", float64, 2, false, fmtThenData},
        {"extensible 16-bit", pcm16, 1, true, fmtThenData},
        {"extensible 20 bits in 24", pcm20in24, 2, true, fmtThenData},
        {"extensible 24 bits in 32", pcm24in32, 2, true, fmtThenData},
        {"extensible 32-bit float", float32, 2, true, fmtThenData},
        {"extensible 64-bit float", float64, 1, true, fmtThenData},
        {"data before fmt", pcm16, 2, false, [] (const juce::MemoryBlock& fmt, const juce::MemoryBlock& data)
         { return riffWave (WavBytes().chunk ("data", data).chunk ("fmt ", fmt)); }},
        {"other chunks around", pcm24, 2, true, [] (const juce::MemoryBlock& fmt, const juce::MemoryBlock& data)
         { return riffWave (WavBytes().chunk ("LIST", bodyOf (26, 'l')).chunk ("fmt ", fmt).chunk ("JUNK", bodyOf (28, 0)).chunk ("data", data).chunk ("LIST", bodyOf (40, 'm'))); }},
        {"data size left open", pcm16, 2, false, streamed (sizeLeftOpen)},
        {"data size left open, RIFF size 0", pcm24, 1, false, streamed (0)},
        {"odd-sized chunk with its pad byte", pcm16, 1, false, withOddChunkFirst (true)},
        {"odd-sized chunk without its pad byte", pcm16, 1, false, withOddChunkFirst (false)},
        {"odd-sized chunk after fmt without its pad byte", pcm16, 2, false, withOddChunkBetween (false)},
        {"odd-sized data with its pad byte, then fmt", pcm24, 1, false, oddDataBeforeFmt (true)},
        {"odd-sized data without its pad byte, then fmt", pcm24, 1, false, oddDataBeforeFmt (false)},
        {"RF64", pcm16, 2, true, [] (const juce::MemoryBlock& fmt, const juce::MemoryBlock& data)
         {
             WavBytes file;
             file.id ("RF64").u32 (sizeLeftOpen).id ("WAVE");
             // The ds64 body holds the RIFF size, the data size, the frame count and the length of
             // an empty table: 8 + 8 + 8 + 4 = 28 bytes, or 36 with its chunk header. For 16-bit
             // stereo with an extensible fmt chunk the RIFF size is 4 + 36 + 48 + 8828 = 8916, the
             // file's 8924 bytes less 8.
             file.chunk ("ds64", WavBytes().u64 (4 + 36 + 8 + fmt.getSize() + 8 + data.getSize()).u64 (data.getSize()).u64 (numFrames).u32 (0).getData());
             return file.chunk ("fmt ", fmt).chunk ("data", data, true, sizeLeftOpen);
         }},
        {"odd-sized chunk with a pad byte that is not zero, then fmt", pcm16, 1, false, withNonZeroPadByte (true)},
        {"odd-sized chunk after fmt with a pad byte that is not zero, then data", pcm16, 2, false, withNonZeroPadByte (false)},
        {"odd-sized data with a pad byte that is not zero, then fmt", pcm24, 1, false, [] (const juce::MemoryBlock& fmt, const juce::MemoryBlock& data)
         { return riffWave (WavBytes().chunk ("data", data, false).u8 ('f').chunk ("fmt ", fmt)); }},
        {"RF64 written to a stream, its ds64 sizes left at 0", pcm16, 2, false, [] (const juce::MemoryBlock& fmt, const juce::MemoryBlock& data)
         {
             WavBytes file;
             // Here both places for the data size are without an answer: the data chunk refers to
             // ds64, and ds64 says 0. The reader must take the audio to the end of the file
             // instead of finding it empty.
             file.id ("RF64").u32 (sizeLeftOpen).id ("WAVE").chunk ("ds64", bodyOf (28, 0));
             return file.chunk ("fmt ", fmt).chunk ("data", data, false, sizeLeftOpen);
         }},
    };

    const auto input = inputs.getChildFile ("input.wav");
    const auto reference = inputs.getChildFile ("reference.wav");
    const auto rendered = outputFolder.getChildFile ("rendered.wav");
    const auto renderedReference = outputFolder.getChildFile ("reference-rendered.wav");

    // Each case on its own, so that one failing case does not hide the others.
    const auto check = [&] (const Case& c)
    {
        // The ASSERT macros return from the function they stand in, which is this lambda, so a
        // failed case ends here and the loop below goes on to the next.
        const auto samples = makeSamples (c.encoding, c.numChannels);
        ASSERT_TRUE (c.layout (makeFormat (c.encoding, c.numChannels, c.extensible), samples.data).writeTo (input));

        // The same samples as 32-bit floats in the plainest layout, read back with the
        // framework's reader to show that they are what the file must give.
        WavBytes floatData;

        for (int frame = 0; frame < numFrames; ++frame)
        {
            for (int channel = 0; channel < c.numChannels; ++channel)
            {
                juce::uint32 bits;
                // Copies the bits of the float, so the reference file holds exactly the expected
                // values, with no conversion in between.
                std::memcpy (&bits, &samples.expected[static_cast<size_t> (channel)][static_cast<size_t> (frame)], sizeof (bits));
                floatData.u32 (bits);
            }
        }

        ASSERT_TRUE (fmtThenData (makeFormat (float32, c.numChannels, false), floatData.getData()).writeTo (reference));
        juce::AudioBuffer<float> referenceSamples;
        ASSERT_TRUE (corva::test::readWav (reference, referenceSamples));
        ASSERT_EQ (referenceSamples.getNumSamples(), numFrames);

        // Every 97th frame is compared, 23 frames a channel from 0 to 2134. The comparison is
        // exact, since the reference file stores these very floats.
        for (int channel = 0; channel < c.numChannels; ++channel)
            for (int frame = 0; frame < numFrames; frame += 97)
                ASSERT_EQ (referenceSamples.getSample (channel, frame), samples.expected[static_cast<size_t> (channel)][static_cast<size_t> (frame)]);

        // The dry render of the reference follows its input closely (a DC blocker and
        // the output's 24 bits apart), which shows that the comparison below means
        // something.
        auto run = renderDry (reference, renderedReference);
        ASSERT_EQ (run.exitCode, corva::render::exitOk) << run.err;
        juce::AudioBuffer<float> out;
        ASSERT_TRUE (corva::test::readWav (renderedReference, out));
        ASSERT_EQ (out.getNumSamples(), numFrames);

        for (int channel = 0; channel < 2; ++channel)
        {
            float largestDifference = 0.0f;
            // The output is checked as two channels whatever the input has. For a mono input, jmin
            // (1, 0) picks channel 0 again, so both output channels are held against the one input
            // channel.
            const auto& in = samples.expected[static_cast<size_t> (juce::jmin (channel, c.numChannels - 1))];

            for (int frame = 0; frame < numFrames; ++frame)
                largestDifference = juce::jmax (largestDifference, std::abs (out.getSample (channel, frame) - in[static_cast<size_t> (frame)]));

            EXPECT_LT (largestDifference, 0.01f) << "channel " << channel;
        }

        // The file under test renders to exactly the same output.
        run = renderDry (input, rendered);
        ASSERT_EQ (run.exitCode, corva::render::exitOk) << run.err;
        // The whole files are compared, header included, so one sample read differently, a missing
        // frame or an extra one is enough to fail.
        EXPECT_TRUE (rendered.hasIdenticalContentTo (renderedReference));

        // Both outputs go before the next case, so that a case cannot pass by comparing files that
        // an earlier one left behind.
        ASSERT_TRUE (rendered.deleteFile());
        ASSERT_TRUE (renderedReference.deleteFile());
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        check (c);
    }
}

// A placeholder size promises about 2 GB that the stream does not hold. Taken literally it would
// make each of these inputs a file cut short; the tool must see that the data and RIFF sizes match
// what such a writer puts there, and read to the end instead.
TEST_F (RenderToolInput, readsTheSizesThatAStreamHoldsInPlaceOfItsOwnAsAudioToTheEndFromAPipeAndAsAFile)
{
    const Encoding pcm16{formatPcm, 16, 16}, pcm24{formatPcm, 24, 24}, float32{formatFloat, 32, 32};

    // The layouts that such a writer chooses: plain integers of up to 16 bits in up to
    // two channels; a plain float format and a fact chunk; an extensible format and a
    // fact chunk for more bits, here with an odd placeholder (0x7FFFEFFF).
    struct Case
    {
        const char* name;
        Encoding encoding;
        int numChannels;
        bool extensible;
    };

    const Case cases[] = {
        {"16-bit stereo", pcm16, 2, false},
        {"32-bit float stereo, a fact chunk", float32, 2, false},
        {"24-bit mono, extensible, a fact chunk", pcm24, 1, true},
    };

    const auto input = inputs.getChildFile ("input.wav");
    const auto reference = inputs.getChildFile ("reference.wav");
    const auto renderedReference = directory.getChildFile ("reference-rendered.wav");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto samples = makeSamples (c.encoding, c.numChannels);
        const auto fmt = makeFormat (c.encoding, c.numChannels, c.extensible);
        const auto bytesPerFrame = c.numChannels * c.encoding.containerBits / 8;
        // The fact chunk goes with each format but plain integer PCM. An extensible chunk counts
        // as another format even when its samples are integers, as in the 24-bit case.
        const auto stream = withPlaceholderSizes (fmt, c.extensible || c.encoding.formatTag != formatPcm, bytesPerFrame, samples.data);

        // The same samples with their true sizes render to every frame of them.
        ASSERT_TRUE (fmtThenData (fmt, samples.data).writeTo (reference));
        const auto referenceRun = renderDry (reference, renderedReference);
        ASSERT_EQ (referenceRun.exitCode, corva::render::exitOk) << referenceRun.err;
        juce::AudioBuffer<float> rendered;
        ASSERT_TRUE (corva::test::readWav (renderedReference, rendered));
        // Guards the comparisons below: two renders that both lost frames could be identical.
        ASSERT_EQ (rendered.getNumSamples(), numFrames);

        // Saved as a file, and through a pipe.
        ASSERT_TRUE (stream.writeTo (input));
        const auto fileRun = renderDry (input, output());
        ASSERT_EQ (fileRun.exitCode, corva::render::exitOk) << fileRun.err;
        EXPECT_TRUE (output().hasIdenticalContentTo (renderedReference));
        // Removed so that the run through the pipe has to make its own output.
        ASSERT_TRUE (output().deleteFile());

        std::unique_ptr<corva::test::BackgroundWriter> writer;
        // The bytes are written on a thread of their own because a pipe holds only so much:
        // writing them here before the tool runs could block for good. runToolProcess() closes the
        // reading end in this process, so the tool is then the only reader.
        const auto standardInput = pipeToStandardInput (stream.getData(), writer);
        ASSERT_GE (standardInput, 0);
        const auto pipeRun = corva::test::runToolProcess (dryArguments (juce::File ("/dev/stdin"), output()), standardInput);
        // Waits for the writing thread. It cannot hang after the run: the bytes have been taken,
        // or the last reader is gone and the write fails.
        writer.reset();
        ASSERT_EQ (pipeRun.exitCode, corva::render::exitOk) << pipeRun.err;
        EXPECT_TRUE (output().hasIdenticalContentTo (renderedReference));
        ASSERT_TRUE (output().deleteFile());
    }
}

// The boundary between a size that is true and one that is a placeholder. A file that holds
// exactly the promised bytes has that length; one that holds a frame more shows that the size was
// not the real one, so its audio runs to the end.
TEST_F (RenderToolInput, aFileHoldingAllThatAStreamsPlaceholderSizeSaysIsReadAsItIsAndAnyMoreToItsEnd)
{
    // Gigabytes of silence that take no room on the disk, after the header of a stream
    // of 16-bit stereo (44 bytes) or 24-bit mono with its fact chunk (80 bytes).
    const auto fmt16 = makeFormat ({formatPcm, 16, 16}, 2, false);
    const auto fmt24 = makeFormat ({formatPcm, 24, 24}, 1, true);

    struct Case
    {
        const char* name;
        WavBytes header;
        int bytesPerFrame;
        // The zeros that follow the header, which include a pad byte where the case has one.
        juce::int64 heldDataBytes;
        juce::int64 expectedFrames;
    };

    // In 16-bit stereo the promised size is 0x7FFFF000 / 4 = 536869888 frames. In 24-bit mono it
    // is 0x7FFFEFFF, so holding 0x7FFFF000 bytes means all 715826517 frames and one pad byte,
    // which must not count as audio. Holding 0x7FFFEFFF + 3 bytes makes one whole frame more,
    // 715826518.
    const Case cases[] = {
        {"16-bit stereo, all of it", withPlaceholderSizes (fmt16, false, 4, {}), 4, 0x7ffff000, 0x7ffff000 / 4},
        {"16-bit stereo, a frame more", withPlaceholderSizes (fmt16, false, 4, {}), 4, 0x7ffff000 + 4, 0x7ffff000 / 4 + 1},
        {"24-bit mono, all of it and its pad byte", withPlaceholderSizes (fmt24, true, 3, {}), 3, 0x7ffff000, 0x7fffefff / 3},
        {"24-bit mono, a frame more", withPlaceholderSizes (fmt24, true, 3, {}), 3, 0x7fffefff + 3, 0x7fffefff / 3 + 1},
    };

    const auto input = inputs.getChildFile ("large.wav");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.header.writeTo (input));
        // Here truncate() lengthens the file: the added range reads as zeros, which are silence in
        // these encodings, without being written.
        ASSERT_EQ (::truncate (input.getFullPathName().toRawUTF8(), static_cast<off_t> (c.header.getSize()) + c.heldDataBytes), 0);

        juce::String error;
        // Opens the reader directly instead of running the tool. The length is all that is asked
        // for, and rendering it would mean hours of audio.
        const auto reader = corva::render::WavFileReader::open (input, error);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_EQ (reader->getLengthInFrames(), c.expectedFrames);
    }

    ASSERT_TRUE (input.deleteFile());
}

// The refusals through a full run of the tool: each must give the failure exit code, name the file
// and the problem, and leave nothing in the output folder. The cases cover files that are cut, of
// another kind, inconsistent, out of range, or that promise more than they hold.
TEST_F (RenderToolInput, refusesEveryOtherFileNamingItAndWhyAndWritesNothing)
{
    const Encoding pcm16{formatPcm, 16, 16};
    const auto samples = makeSamples (pcm16, 1);
    const auto canonical = fmtThenData (makeFormat (pcm16, 1, false), samples.data); // a 44-byte header
    const auto fmt16 = makeFormat (pcm16, 1, false);
    const auto fmt24 = makeFormat ({formatPcm, 24, 24}, 1, true);
    // The audio starts at byte 20 here and takes 4410 bytes, so keeping 100 bytes cuts inside it
    // and the fmt chunk is not reached.
    const auto dataFirstCut = riffWave (WavBytes().chunk ("data", samples.data).chunk ("fmt ", makeFormat (pcm16, 1, false)));

    // The same samples as an AIFF file, which the framework would read.
    WavBytes aiff;
    {
        juce::MemoryBlock block;
        juce::AudioBuffer<float> buffer (1, 100);
        buffer.clear();
        // The writer owns the stream that it is given and deletes it when it goes, which is why
        // resetting the writer must come before the block is used.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::AiffAudioFormat().createWriterFor (new juce::MemoryOutputStream (block, false), sampleRate, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, 100));
        writer.reset(); // completes the header
        aiff.append (block);
    }

    // Writes the fields exactly as given, so that they may contradict each other, which
    // makeFormat() does not allow. The data stays 16-bit mono whatever the header claims, as the
    // file must be refused for its header alone.
    const auto withFormat = [&samples] (juce::uint32 formatTag, juce::uint32 numChannels, juce::uint32 blockAlign, juce::uint32 bits, juce::uint32 rate = sampleRate)
    {
        WavBytes fmt;
        fmt.u16 (formatTag).u16 (numChannels).u32 (rate).u32 (rate * blockAlign).u16 (blockAlign).u16 (bits).u16 (0);
        return fmtThenData (fmt.getData(), samples.data);
    };
    // The data chunk's own size is left open, so the 64-bit number in ds64 is the one that counts,
    // while the file holds 4410 bytes of audio.
    const auto rf64WithDataSize = [&samples] (juce::uint64 dataBytes)
    {
        WavBytes file;
        file.id ("RF64").u32 (sizeLeftOpen).id ("WAVE");
        file.chunk ("ds64", WavBytes().u64 (0xffffffffffffffffull).u64 (dataBytes).u64 (0).u32 (0).getData());
        return file.chunk ("fmt ", makeFormat ({formatPcm, 16, 16}, 1, false)).chunk ("data", samples.data, true, sizeLeftOpen);
    };
    // Like withFormat(), but takes the container's bits and the valid bits separately, which
    // allows 24 valid bits in a container of 16.
    const auto extensibleOf = [&samples] (juce::uint32 subFormat, juce::uint32 containerBits, juce::uint32 validBits)
    {
        WavBytes fmt;
        fmt.u16 (formatExtensible).u16 (1).u32 (sampleRate).u32 (sampleRate * containerBits / 8).u16 (containerBits / 8);
        fmt.u16 (containerBits).u16 (22).u16 (validBits).u32 (0x4);
        fmt.u16 (subFormat).u16 (0).u32 (0x00100000).u32 (0xaa000080).u32 (0x719b3800);
        return fmtThenData (fmt.getData(), samples.data);
    };

    struct Case
    {
        const char* name;
        WavBytes file;
        // How much of the file's start is written. In the canonical file the fmt body takes bytes
        // 20 to 35 and the data chunk's header bytes 36 to 43. Keeping 30 thus cuts inside fmt, 36
        // ends right after it, 40 leaves an id without its size, and 43 lacks the last byte of
        // that size.
        size_t bytesKept;
        const char* expectedProblem;
    };

    const auto all = static_cast<size_t> (-1);
    // Some expected numbers at 2 bytes a frame: 2^63 bytes are 4611686018427387904 frames, and
    // 2^64 - 1 bytes are 9223372036854775807 with an odd byte over. Of the latter the file holds
    // 4410 bytes, so 18446744073709547205 are missing, which rounds up to 9223372036854773603
    // frames. One frame short of the placeholder, 0x7FFFEFFE, is 1073739775 frames; in 3-byte
    // frames 0x7FFFF000 is 715826517 with a byte over, which is not what a stream of such frames
    // would state.
    const Case cases[] = {
        {"empty", canonical, 0, "is not a WAV file"},
        {"AIFF", aiff, all, "is not a WAV file"},
        {"cut after RIFF", canonical, 4, "cut short inside its header"},
        {"cut inside fmt", canonical, 30, "cut short inside its header"},
        {"cut after fmt", canonical, 36, "has no data chunk"},
        {"cut inside the data chunk's header", canonical, 40, "cut short inside its header"},
        {"cut just before the data", canonical, 43, "cut short inside its header"},
        {"data before fmt, cut inside the data", dataFirstCut, 100, "cut short"},
        {"no fmt chunk", riffWave (WavBytes().chunk ("data", samples.data)), all, "has no fmt chunk"},
        {"data size left open before fmt", riffWave (WavBytes().chunk ("data", samples.data, false, sizeLeftOpen)), all, "before any fmt chunk"},
        {"compressed", withFormat (formatAdpcm, 1, 2, 16), all, "unsupported encoding"},
        {"16-bit float", withFormat (formatFloat, 1, 2, 16), all, "unsupported encoding"},
        {"64-bit integers", withFormat (formatPcm, 1, 8, 64), all, "unsupported encoding"},
        {"extensible, compressed", extensibleOf (formatAdpcm, 16, 16), all, "unsupported encoding"},
        {"frames too short for the bits", withFormat (formatPcm, 1, 1, 16), all, "inconsistent format chunk"},
        {"frames too long for the bits", withFormat (formatPcm, 1, 4, 16), all, "inconsistent format chunk"},
        {"no channels", withFormat (formatPcm, 0, 2, 16), all, "inconsistent format chunk"},
        {"extensible, more valid bits than the container", extensibleOf (formatPcm, 16, 24), all, "inconsistent format chunk"},
        {"three channels", withFormat (formatPcm, 3, 6, 16), all, "must be mono or stereo"},
        {"rate too low", withFormat (formatPcm, 1, 2, 16, 4000), all, "unsupported sample rate of 4000 Hz"},
        {"rate too high", withFormat (formatPcm, 1, 2, 16, 800000), all, "unsupported sample rate of 800000 Hz"},
        // The sizes that the file gives, however large, not clamped ones.
        {"RF64 data size of 2^63", rf64WithDataSize (0x8000000000000000ull), all, "promises 4611686018427387904 frames"},
        {"RF64 data size of 2^64 - 1", rf64WithDataSize (0xffffffffffffffffull), all, "promises 9223372036854775807 frames"},
        {"RF64 data size of 2^64 - 1, what is held and missing", rf64WithDataSize (0xffffffffffffffffull), all,
         "but holds 2205; 9223372036854773603 frames (209146758205323.656 s, 18446744073709547205 bytes) are missing"},
        // Sizes close to the placeholders of a stream, but not exactly them, are the
        // file's own.
        {"a data size one frame short of a stream's placeholder", withPlaceholderSizes (fmt16, false, 2, samples.data, 0x7fffeffe), all,
         "promises 1073739775 frames"},
        {"a stream's placeholder data size, the RIFF size counting a chunk after it",
         withPlaceholderSizes (fmt16, false, 2, samples.data, -1, 100), all, "promises 1073739776 frames"},
        {"a stream's placeholder data size, the RIFF size short of it", withPlaceholderSizes (fmt16, false, 2, samples.data, -1, -2), all,
         "promises 1073739776 frames"},
        {"the placeholder of 2-byte frames, in a file of 3-byte frames", withPlaceholderSizes (fmt24, true, 3, samples.data, 0x7ffff000), all,
         "promises 715826517 frames"},
        {"a stream's placeholder data size, before the fmt chunk",
         riffWave (WavBytes().id ("data").u32 (0x7ffff000).append (samples.data), 4 + 8 + 0x7ffff000), all, "before any fmt chunk"},
    };

    const auto input = inputs.getChildFile ("input.wav");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.file.writeTo (input, c.bytesKept));
        const auto run = runTool (renderArguments (input, output()));

        EXPECT_EQ (run.exitCode, corva::render::exitFailed);
        EXPECT_TRUE (run.err.contains (input.getFullPathName())) << run.err;
        EXPECT_TRUE (run.err.contains (c.expectedProblem)) << run.err;
        EXPECT_FALSE (run.err.contains ("Wrote")) << run.err;
        // The listing goes into subfolders and includes every kind of file, so a temporary or
        // partly written output left behind fails the test as well.
        EXPECT_TRUE (outputFolderContents().isEmpty()) << outputFolderContents().joinIntoString (", ");

        // These refusals must also say which rates are accepted, so that the message tells the
        // user what to change.
        if (juce::String (c.expectedProblem).startsWith ("unsupported sample rate"))
        {
            EXPECT_TRUE (run.err.contains ("the tool takes 8000 to 768000 Hz")) << run.err;
        }
    }
}

// In such a file a reader that hunts for the next chunk could go through a gigabyte of zeros in
// steps of a few bytes. The expected messages fix where the search must stop: at the first id that
// cannot be one, at the end that the header declares, or after a set number of chunks.
TEST_F (RenderToolInput, refusesALargeFileWithoutItsChunksAtOnceSayingWhatIsWrongWithIt)
{
    // Most of these are a gigabyte long, sparse: zeros that take no room on the disk.
    constexpr juce::int64 gigabyte = juce::int64 (1) << 30;
    const auto fmt = makeFormat ({formatPcm, 16, 16}, 1, false);
    // Declares the file's whole length, less the 8 bytes that a RIFF size leaves out. The zeros
    // then lie inside the RIFF chunk and must be judged as chunk ids, not passed over as bytes
    // after its end.
    const auto riffOfGigabyte = [] (const WavBytes& chunks)
    { return riffWave (chunks, gigabyte - 8); };

    // Made in one piece: appending byte by byte would take minutes in a sanitiser's build.
    constexpr int numEmptyChunks = 70000;
    // The block starts as zeros, and the loop writes an id into the first four of every 8 bytes.
    // The other four stay 0, the size of an empty chunk. 70000 of them exceed the 65536 that the
    // expected message names.
    juce::MemoryBlock emptyChunkBytes (numEmptyChunks * 8, true);

    for (int i = 0; i < numEmptyChunks; ++i)
        emptyChunkBytes.copyFrom ("JUNK", i * 8, 4);

    const auto emptyChunks = WavBytes().append (emptyChunkBytes);

    struct Case
    {
        const char* name;
        WavBytes start;
        juce::int64 length; // filled with zeros up to this length; 0: as it is
        const char* expectedProblem;
    };

    // The reported offsets are where the zeros begin: 12 after the RIFF header, 12 + 24 = 36 after
    // a fmt chunk, and 12 + 8 + 4410 = 4430 after the data, whose even size needs no pad byte. In
    // the fourth case the RIFF size is the true one for the fmt chunk alone, 28, which ends the
    // declared content at byte 36 and puts the zeros outside it.
    const Case cases[] = {
        {"zeros after the RIFF header", riffOfGigabyte ({}), gigabyte,
         "has a chunk id that is not four printable characters, at byte 12 (00 00 00 00)"},
        {"zeros after fmt", riffOfGigabyte (WavBytes().chunk ("fmt ", fmt)), gigabyte,
         "has a chunk id that is not four printable characters, at byte 36 (00 00 00 00)"},
        {"zeros after data", riffOfGigabyte (WavBytes().chunk ("data", bodyOf (4410, 1))), gigabyte,
         "has a chunk id that is not four printable characters, at byte 4430 (00 00 00 00)"},
        {"zeros after the end that the RIFF header declares", riffWave (WavBytes().chunk ("fmt ", fmt)), gigabyte,
         "has no data chunk within the 36 bytes that its RIFF header declares"},
        {"more empty chunks than any writer makes", riffWave (emptyChunks), 0, "has no fmt chunk in its first 65536 chunks"},
    };

    const auto input = inputs.getChildFile ("input.wav");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.start.writeTo (input));

        if (c.length > 0)
        {
            ASSERT_EQ (::truncate (input.getFullPathName().toRawUTF8(), c.length), 0);
        }

        const auto run = runTool (renderArguments (input, output()));

        EXPECT_EQ (run.exitCode, corva::render::exitFailed);
        // Checks the message as one piece, path and offset included, so the reason must stand
        // right after the name of the file.
        EXPECT_TRUE (run.err.contains ("not a readable audio file: " + input.getFullPathName() + " " + c.expectedProblem)) << run.err;
        EXPECT_TRUE (outputFolderContents().isEmpty()) << outputFolderContents().joinIntoString (", ");
    }

    ASSERT_TRUE (input.deleteFile());
}

TEST_F (RenderToolInput, refusesAnInputThatIsNeitherAFileNorAStreamNamingWhatItIs)
{
    // A folder, a socket, a terminal, a block device (where this process may make one)
    // and nothing at all.
    const auto folderInput = inputs.getChildFile ("folder.wav");
    ASSERT_TRUE (folderInput.createDirectory());

    const auto socketFile = inputs.getChildFile ("socket.wav");
    // The constructor makes the node, which stays a socket for as long as the file exists. Binding
    // fails when the path is too long for a socket address, hence the check after it.
    const corva::test::BoundSocketFile socketNode (socketFile);
    ASSERT_TRUE (socketNode.isBound());

    // Opens the controlling side of a new pseudo-terminal; the input is the other side, whose path
    // ptsname() gives. O_NOCTTY keeps the terminal from becoming this process's own. If a step
    // fails, a path that names no terminal stands in and the loop skips the case.
    const auto terminalHandle = ::posix_openpt (O_RDWR | O_NOCTTY);
    const auto hasTerminal = terminalHandle >= 0 && ::grantpt (terminalHandle) == 0 && ::unlockpt (terminalHandle) == 0;
    const auto terminal = hasTerminal ? juce::File (::ptsname (terminalHandle)) : inputs.getChildFile ("no terminal");

    const auto blockDevice = inputs.getChildFile ("block.wav");
    const auto hasBlockDevice = corva::test::makeBlockDeviceNode (blockDevice);

    struct Case
    {
        juce::File input;
        const char* expectedProblem;
    };

    const Case cases[] = {
        {folderInput, "the input is a folder, not a WAV file"},
        {socketFile, "the input is a socket, which the tool cannot open"},
        {terminal, "the input is a terminal, which the tool does not read"},
        {blockDevice, "the input is a block device, which the tool does not read"},
        {inputs.getChildFile ("missing.wav"), "no such input file"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input.getFullPathName());

        if ((c.input == blockDevice && !hasBlockDevice) || (c.input == terminal && !hasTerminal))
            continue; // making device nodes needs a privilege this process lacks; a system may have no terminals to hand out

        const auto run = runTool (renderArguments (c.input, output()));

        EXPECT_EQ (run.exitCode, corva::render::exitFailed);
        // The line break after the path shows that the message ends there.
        EXPECT_TRUE (run.err.contains (juce::String (c.expectedProblem) + ": " + c.input.getFullPathName() + "\n")) << run.err;
        EXPECT_TRUE (outputFolderContents().isEmpty()) << outputFolderContents().joinIntoString (", ");
    }

    // Closed only after the loop, since the terminal's path is of use only while the controlling
    // side is open.
    if (terminalHandle >= 0)
        ::close (terminalHandle);
}

namespace
{
/** A FIFO in the folder, and a program that writes a file into it. */
class FifoInput
{
public:
    explicit FifoInput (const juce::File& fifoToMake)
        : fifo (fifoToMake)
    {
        // An EXPECT, because an ASSERT returns a value-less statement that a constructor does not
        // allow. A FIFO that could not be made is thus reported here, and the test goes on.
        EXPECT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    }

    ~FifoInput()
    {
        // The order matters: release() opens the FIFO by its path to free a waiting writer. With
        // the file deleted first, that writer could no longer be reached, and joining its thread
        // would wait for good.
        release();
        fifo.deleteFile();
    }

    const juce::File& getFile() const noexcept { return fifo; }

    /** Starts writing the bytes into the FIFO; opening it waits for the reader. */
    void write (const juce::MemoryBlock& bytes)
    {
        const auto path = fifo.getFullPathName().toStdString();
        // The open happens on the writer's thread, so this call returns at once even though no
        // reader is there yet. The path is captured by value, as the thread outlives this
        // function.
        writer = std::make_unique<corva::test::BackgroundWriter> ([path]
                                                                  { return ::open (path.c_str(), O_WRONLY | O_CLOEXEC); },
                                                                  bytes);
    }

    /** Lets a writer that no reader came for go: a reader that opens and closes the
        FIFO ends its wait, and its writes fail.
    */
    void release()
    {
        // Makes a second call harmless, which the destructor relies on after a test has released
        // the FIFO itself.
        if (writer == nullptr)
            return;

        // O_NONBLOCK lets a reader open a FIFO without waiting for a writer, so this cannot block
        // even when the writer has long finished.
        if (const auto reader = ::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); reader >= 0)
            ::close (reader);

        // Destroys the writer, which joins its thread.
        writer.reset();
    }

private:
    juce::File fifo;
    std::unique_ptr<corva::test::BackgroundWriter> writer;
};

using corva::test::pipeToStandardInput;
} // namespace

// Each layout is rendered once from a file and then from a pipe or FIFO in four ways, and the
// outputs must be identical. What a file reader may do by seeking, the tool must here do by
// reading forwards only.
TEST_F (RenderToolInput, readsAWavStreamFromAPipeOrAFifoAsItReadsTheSameFile)
{
    // Longer than a pipe holds, so that the tool waits for the writer as it reads.
    constexpr int longFrames = 40000;
    const Encoding pcm16{formatPcm, 16, 16};
    juce::MemoryBlock data (longFrames * 4); // made in one piece, as above

    for (int frame = 0; frame < longFrames; ++frame)
    {
        // Two ramps, the left one rising from 0 to below 9000 and the right one falling from 0 to
        // above -7000, so lost, repeated or swapped samples change the output. Both fit 16 bits.
        // Frame 100 is 700 and -500, stored low byte first as BC 02 and 0C FE.
        const int values[] = {frame * 7 % 9000, -(frame * 5 % 7000)}; // left, right

        for (int channel = 0; channel < 2; ++channel)
        {
            data[static_cast<size_t> (frame * 4 + channel * 2)] = static_cast<char> (values[channel] & 0xff);
            data[static_cast<size_t> (frame * 4 + channel * 2 + 1)] = static_cast<char> ((values[channel] >> 8) & 0xff);
        }
    }

    const auto fmt = makeFormat (pcm16, 2, false);

    WavBytes rf64;
    rf64.id ("RF64").u32 (sizeLeftOpen).id ("WAVE").chunk ("ds64", bodyOf (28, 0));
    rf64.chunk ("fmt ", fmt).chunk ("data", data, false, sizeLeftOpen);

    // Holds a finished file, and inside this test hides the function type of the same name that
    // the cases above use.
    struct Layout
    {
        const char* name;
        WavBytes file;
    };

    // Among these, the last layout puts 100000 bytes of filler ahead of the audio. A pipe cannot
    // be sought, so the tool has to read and drop them, then step over an odd chunk whose pad byte
    // is not zero.
    const Layout layouts[] = {
        {"fmt then data", fmtThenData (fmt, data)},
        {"data size left open", riffWave (WavBytes().chunk ("fmt ", fmt).chunk ("data", data, false, sizeLeftOpen), 0)},
        {"RF64 with its sizes left at 0", rf64},
        {"chunks to pass over first", riffWave (WavBytes().chunk ("JUNK", bodyOf (100000, 0)).chunk ("note", bodyOf (5, 'n'), false).u8 ('x').chunk ("fmt ", fmt).chunk ("data", data))},
    };

    enum class Kind
    {
        standardInput,   // --input /dev/stdin, fed by a pipe
        dash,            // --input -, the same
        fifo,            // a FIFO whose writer is there from the start
        fifoWriterLater, // a FIFO whose writer comes once the tool says that it waits
    };

    const std::pair<Kind, const char*> kinds[] = {
        {Kind::standardInput, "standard input"},
        {Kind::dash, "standard input as -"},
        {Kind::fifo, "FIFO"},
        {Kind::fifoWriterLater, "FIFO, its writer later"},
    };

    const auto file = inputs.getChildFile ("input.wav");
    // Lies in the output folder beside the renders compared with it, so the folder's expected
    // contents below are two files, not one.
    const auto reference = outputFolder.getChildFile ("reference.wav");

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);
        ASSERT_TRUE (layout.file.writeTo (file));
        const auto referenceRun = renderDry (file, reference);
        ASSERT_EQ (referenceRun.exitCode, corva::render::exitOk) << referenceRun.err;

        juce::AudioBuffer<float> rendered;
        ASSERT_TRUE (corva::test::readWav (reference, rendered));
        // Fixes the length of the reference first: identical outputs would mean little if the file
        // itself had been read short.
        ASSERT_EQ (rendered.getNumSamples(), longFrames);

        for (const auto& [kind, kindName] : kinds)
        {
            SCOPED_TRACE (kindName);
            // Made anew for each way of feeding the tool, so no bytes or waiting writer carry over
            // from the one before. The two ways that use standard input leave it without a writer.
            FifoInput fifo (inputs.getChildFile ("fifo.wav"));
            std::unique_ptr<corva::test::BackgroundWriter> pipeWriter;
            corva::test::ProcessRun run;

            if (kind == Kind::standardInput || kind == Kind::dash)
            {
                const auto standardInput = pipeToStandardInput (layout.file.getData(), pipeWriter);
                ASSERT_GE (standardInput, 0);
                auto arguments = dryArguments (juce::File ("/dev/stdin"), output());

                // The dash is put in as text afterwards, because dryArguments() takes a file and
                // passes on its full path, which a bare "-" is not.
                if (kind == Kind::dash)
                    arguments.set (arguments.indexOf ("--input") + 1, "-");

                // In the output's folder, where nothing but the output may appear.
                run = corva::test::runToolProcess (arguments, standardInput, {}, outputFolder);
            }
            else if (kind == Kind::fifo)
            {
                // Started before the tool: the writer's thread waits in open() until the tool
                // opens the FIFO for reading.
                fifo.write (layout.file.getData());
                run = corva::test::runToolProcess (dryArguments (fifo.getFile(), output()));
            }
            else
            {
                const auto notice = "Waiting for a program to write into the FIFO " + fifo.getFile().getFullPathName() + "\n";
                bool hasStarted = false;
                // Called with all of the standard error so far each time more arrives, so the
                // notice can be seen repeatedly; hasStarted keeps the writing to one start. It
                // runs inside the loop that collects the tool's output, so it must not block, and
                // fifo.write() does not.
                const auto writeOnceItWaits = [&] (const juce::String& err)
                {
                    if (!hasStarted && err.contains (notice))
                    {
                        hasStarted = true;
                        fifo.write (layout.file.getData());
                    }
                };

                // If the notice does not come, nobody writes and the tool keeps waiting until
                // runToolProcess() ends it after a minute; the next line then says why the run
                // failed.
                run = corva::test::runToolProcess (dryArguments (fifo.getFile(), output()), -1, writeOnceItWaits);
                EXPECT_TRUE (hasStarted) << "the tool did not say that it waits";
            }

            // Both writers are ended before the assertions, so their threads are joined whatever
            // the result was.
            fifo.release();
            pipeWriter.reset();

            ASSERT_EQ (run.exitCode, corva::render::exitOk) << run.err;
            EXPECT_TRUE (output().hasIdenticalContentTo (reference));
            auto names = outputFolderContents();
            // A folder is listed in no particular order, so the names are sorted before they are
            // compared.
            names.sort (false);
            EXPECT_EQ (names, juce::StringArray ({"reference.wav", "rendered.wav"}));
            // The next way of feeding the tool must produce its own output, not be compared with
            // this one.
            ASSERT_TRUE (output().deleteFile());
        }

        ASSERT_TRUE (reference.deleteFile());
    }
}

// Covers what a stream cannot do that a file can: go back for a format that comes after the audio,
// or tell its length in advance. A stream that is cut short is noticed only when it ends, with
// rendering under way, and still no output may remain.
TEST_F (RenderToolInput, refusesAStreamItCannotReadFromFrontToBackSayingWhyAndWritesNothing)
{
    const Encoding pcm16{formatPcm, 16, 16};
    const auto samples = makeSamples (pcm16, 1);
    const auto fmt = makeFormat (pcm16, 1, false);
    const auto canonical = fmtThenData (fmt, samples.data);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* expectedProblem;
    };

    // The cut case keeps the 44-byte header and 2000 bytes of audio, which at 2 bytes a frame is
    // 1000 of the 2205 frames. The size 0x7FFFEFFE promises 1073739775 frames; being one short of
    // a placeholder, it is taken at its word, and the 2205 frames that arrive are too few.
    const Case cases[] = {
        {"nothing", {}, "not a readable audio file: /dev/stdin is not a WAV file"},
        {"data before fmt", riffWave (WavBytes().chunk ("data", samples.data).chunk ("fmt ", fmt)).getData(),
         "not a readable audio file: /dev/stdin has its audio before its fmt chunk, which cannot be read from a stream"},
        {"cut short inside the data", juce::MemoryBlock (canonical.getData().getData(), 44 + 2000),
         "the input file is cut short: /dev/stdin ended after 1000 of the 2205 frames that its header promises"},
        {"a data size one frame short of a stream's placeholder", withPlaceholderSizes (fmt, false, 2, samples.data, 0x7fffeffe).getData(),
         "the input file is cut short: /dev/stdin ended after 2205 of the 1073739775 frames that its header promises"},
        {"zeros after the RIFF header", riffWave (WavBytes().append (bodyOf (100000, 0))).getData(),
         "not a readable audio file: /dev/stdin has a chunk id that is not four printable characters, at byte 12 (00 00 00 00)"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<corva::test::BackgroundWriter> writer;
        const auto standardInput = pipeToStandardInput (c.bytes, writer);
        ASSERT_GE (standardInput, 0);
        const auto run = corva::test::runToolProcess (renderArguments (juce::File ("/dev/stdin"), output()), standardInput);
        // Also ends when the tool refused the stream without reading all of it: its end of the
        // pipe is closed by then, so the pending write fails and the thread finishes.
        writer.reset();

        EXPECT_EQ (run.exitCode, corva::render::exitFailed);
        // The prefix ties the message to the tool's own error line, so the same words elsewhere in
        // the output would not do.
        EXPECT_TRUE (run.err.contains ("corva_render: " + juce::String (c.expectedProblem))) << run.err;
        EXPECT_TRUE (outputFolderContents().isEmpty()) << outputFolderContents().joinIntoString (", ");
    }
}
