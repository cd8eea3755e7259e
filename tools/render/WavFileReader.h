#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace corva::render
{

/**
    Reads the audio of an uncompressed WAV file from front to back, as floats.

    Takes RIFF and RF64 files holding integer PCM of 8 to 32 bits per sample (also
    with fewer valid bits than their container, such as 12 bits in 16, which sit in
    the container's top bits) or IEEE floats of 32 or 64 bits, with a plain or an
    extensible format chunk. Chunks may come in any order, an odd-sized chunk may lack
    its pad byte or have one that is not zero, and a data size of 0xFFFFFFFF (left by
    writers that cannot seek back; in an RF64 file, with the sizes of its ds64 chunk
    left at 0) means that the audio runs to the end of the file. So do the placeholder
    sizes that other such writers give after a fmt chunk: a data size of the whole
    frames in 0x7FFFF000 bytes (0x7FFFF000 for 16-bit stereo, 0x7FFFEFFF for 24-bit
    mono) with the RIFF size that ends the file with that data chunk; a size that is
    not exactly both is the file's true size. The chunks are looked
    for up to the end that the RIFF header declares, or to the end of the file where
    its size is left open (0 or 0xFFFFFFFF), and among the first 65536 chunks; each id
    must be four printable characters. Every other file is refused with a message that
    names it and says why.

    The input may be a regular file or a stream that is read once from front to back: a
    pipe, a FIFO or a character device (--input /dev/stdin fed by a pipe). A stream's
    data chunk must follow its fmt chunk, and where its data size is left open its
    length is unknown until it ends. A folder, a socket, a block device and a terminal
    are refused, named as what they are.

    Blocks on I/O; use from one thread at a time.
*/
class WavFileReader
{
public:
    /** getLengthInFrames() of a stream whose data size is left open. */
    static constexpr juce::int64 unknownLength = -1;

    /** Opens the input and reads its header. Returns nullptr and sets error (naming the
        input) when it is not a WAV file of a kind described above, or when its data
        chunk promises more audio than the file holds. A FIFO that no program writes
        into yet is waited for; notify, if given, is then called once with a line that
        says so.
    */
    static std::unique_ptr<WavFileReader> open (const juce::File& file, juce::String& error,
                                                const std::function<void (const juce::String&)>& notify = {});

    ~WavFileReader();

    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return static_cast<double> (sampleRateHz); }

    /** The number of frames that the data chunk holds, or unknownLength. */
    juce::int64 getLengthInFrames() const noexcept { return lengthInFrames; }

    /** Reads the next frames, at most numFrames of them, into channels 0 to
        getNumChannels() - 1 of destination, from its first sample on: integers scaled so
        that their container's full scale is 1, floats as they are. numFramesRead says
        how many; fewer than asked only at the end of the audio. Fails, naming the input,
        when it ends before the length that its header gives (a file that was cut short
        since it was opened, or a stream), or when reading fails. Allocates when a block
        is larger than any before.
    */
    juce::Result readNext (juce::AudioBuffer<float>& destination, int numFrames, int& numFramesRead);

private:
    class Input;
    using SampleDecoder = float (*) (const juce::uint8*);

    juce::String path;
    std::unique_ptr<Input> input;
    int numChannels = 0;
    juce::uint32 sampleRateHz = 0;
    int bytesPerSample = 0;
    int bytesPerFrame = 0;
    juce::int64 lengthInFrames = 0;
    juce::int64 framesRead = 0;
    SampleDecoder decodeSample = nullptr;
    std::vector<juce::uint8> frameBytes;

    WavFileReader();

    JUCE_DECLARE_NON_COPYABLE (WavFileReader)
};

} // namespace corva::render
