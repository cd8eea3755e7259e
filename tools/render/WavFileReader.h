#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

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
    its pad byte, and a data size of 0xFFFFFFFF (left by writers that cannot seek back)
    means that the audio runs to the end of the file. Every other file is refused with
    a message that names it and says why.

    Blocks on file I/O; use from one thread at a time.
*/
class WavFileReader
{
public:
    /** Opens the file and reads its header. Returns nullptr and sets error (naming the
        file) when it is not a WAV file of a kind described above, or when its data
        chunk promises more audio than the file holds.
    */
    static std::unique_ptr<WavFileReader> open (const juce::File& file, juce::String& error);

    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return static_cast<double> (sampleRateHz); }
    juce::int64 getLengthInFrames() const noexcept { return lengthInFrames; }

    /** Reads the next numFrames frames into channels 0 to getNumChannels() - 1 of
        destination, from its first sample on: integers scaled so that their
        container's full scale is 1, floats as they are. Fails, naming the file, when it
        ends before them (it was cut short since it was opened). Allocates when a block
        is larger than any before.
    */
    juce::Result readNext (juce::AudioBuffer<float>& destination, int numFrames);

private:
    using SampleDecoder = float (*) (const juce::uint8*);

    juce::File file;
    std::unique_ptr<juce::FileInputStream> stream;
    int numChannels = 0;
    juce::uint32 sampleRateHz = 0;
    int bytesPerSample = 0;
    int bytesPerFrame = 0;
    juce::int64 lengthInFrames = 0;
    juce::int64 framesRead = 0;
    SampleDecoder decodeSample = nullptr;
    std::vector<juce::uint8> frameBytes;

    WavFileReader() = default;

    JUCE_DECLARE_NON_COPYABLE (WavFileReader)
};

} // namespace corva::render
