#include "tools/render/Renderer.h"

#include "tools/host/HostedPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>
#include <vector>

namespace corva::render
{

namespace
{
constexpr double maxTailSeconds = 600.0;
constexpr double maxLengthSeconds = 6.0 * 3600.0;
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 768000.0;
constexpr int maxBlockSize = 65536;
constexpr int outputBitDepth = 24;

constexpr double demoSampleRate = 44100.0;
constexpr double demoLengthSeconds = 6.0;
constexpr double demoPeak = 0.5;
constexpr juce::int64 demoRandomSeed = 20240611;

// Plucked-string notes of the demo: start time and pitch.
struct DemoNote
{
    double startSeconds;
    double frequencyHz;
};

constexpr DemoNote demoNotes[] = {
    {0.00, 220.00},
    {0.40, 329.63},
    {0.80, 392.00},
    {1.20, 440.00},
    {1.80, 293.66},
    {2.40, 523.25},
    {2.70, 392.00},
    {3.00, 329.63},
    {3.60, 196.00},
    {4.20, 587.33},
};

// Short bursts of decaying noise between the notes: start time and length.
constexpr double demoBurstStartsSeconds[] = {1.5, 3.3, 4.6};
constexpr double demoBurstLengthSeconds = 0.08;

bool parseNumber (const juce::String& text, double& result)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || !trimmed.containsOnly ("0123456789.+-eE"))
        return false;

    result = trimmed.getDoubleValue();
    return std::isfinite (result);
}

// Adds one Karplus-Strong pluck into the buffer: a burst of noise circulating in a
// delay line one period long, averaged on each pass so that it decays like a string.
void addPluck (juce::AudioBuffer<float>& buffer, const DemoNote& note, juce::Random& random)
{
    const auto periodSamples = juce::jmax (2, juce::roundToInt (demoSampleRate / note.frequencyHz));
    std::vector<float> line (static_cast<size_t> (periodSamples));

    for (auto& sample : line)
        sample = random.nextFloat() * 2.0f - 1.0f;

    const auto start = static_cast<int> (note.startSeconds * demoSampleRate);
    auto* samples = buffer.getWritePointer (0);
    size_t position = 0;

    for (int i = start; i < buffer.getNumSamples(); ++i)
    {
        const auto next = (position + 1) % line.size();
        const auto output = line[position];
        line[position] = 0.4985f * (line[position] + line[next]);
        samples[i] += output;
        position = next;
    }
}

void addNoiseBurst (juce::AudioBuffer<float>& buffer, double startSeconds, juce::Random& random)
{
    const auto start = static_cast<int> (startSeconds * demoSampleRate);
    const auto length = static_cast<int> (demoBurstLengthSeconds * demoSampleRate);
    auto* samples = buffer.getWritePointer (0);

    for (int i = 0; i < length && start + i < buffer.getNumSamples(); ++i)
    {
        const auto envelope = 1.0f - static_cast<float> (i) / static_cast<float> (length);
        samples[start + i] += 0.6f * envelope * envelope * (random.nextFloat() * 2.0f - 1.0f);
    }
}

/** Writes a WAV file beside the target and moves it into place once complete, so that
    a failed render never leaves half a file under the requested name.
*/
class WavFileWriter
{
public:
    WavFileWriter (const juce::File& fileToWrite, double sampleRate, int numChannels)
        : file (fileToWrite)
        , temporary (fileToWrite)
    {
        if (!file.getParentDirectory().createDirectory())
        {
            result = juce::Result::fail ("cannot create the folder of " + file.getFullPathName());
            return;
        }

        std::unique_ptr<juce::OutputStream> stream (temporary.getFile().createOutputStream());

        if (stream == nullptr)
        {
            result = juce::Result::fail ("cannot write " + file.getFullPathName());
            return;
        }

        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels), outputBitDepth, {}, 0));

        if (writer == nullptr)
            result = juce::Result::fail ("cannot write a WAV file with this format: " + file.getFullPathName());
        else
            stream.release(); // the writer owns the stream now
    }

    juce::Result getResult() const { return result; }

    void write (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        if (result.wasOk() && !writer->writeFromAudioSampleBuffer (buffer, 0, numSamples))
            result = juce::Result::fail ("failed writing " + file.getFullPathName());
    }

    /** Completes the file and moves it into place; without this call nothing is left behind. */
    juce::Result finish()
    {
        if (result.failed())
            return result;

        writer.reset();

        if (!temporary.overwriteTargetFileWithTemporary())
            return juce::Result::fail ("cannot replace " + file.getFullPathName());

        return juce::Result::ok();
    }

private:
    juce::File file;
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::Result result = juce::Result::ok();
};

std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file, juce::Result& result)
{
    result = juce::Result::ok();

    if (!file.existsAsFile())
    {
        result = juce::Result::fail ("no such input file: " + file.getFullPathName());
        return nullptr;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        result = juce::Result::fail ("not a readable audio file: " + file.getFullPathName());
    else if (reader->numChannels < 1 || reader->numChannels > 2)
        result = juce::Result::fail ("the input must be mono or stereo: " + file.getFullPathName());
    else if (!(reader->sampleRate >= minSampleRate && reader->sampleRate <= maxSampleRate))
        result = juce::Result::fail ("unsupported sample rate in " + file.getFullPathName());
    else if (reader->lengthInSamples < 0 || reader->lengthInSamples > maxLengthSeconds * reader->sampleRate)
        result = juce::Result::fail ("the input is too long: " + file.getFullPathName());

    return result.wasOk() ? std::move (reader) : nullptr;
}

bool allFinite (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < numSamples; ++i)
            if (!std::isfinite (samples[i]))
                return false;
    }

    return true;
}
} // namespace

//==============================================================================
juce::String getUsage()
{
    return "Usage:\n"
           "  corva_render --make-demo demo.wav\n"
           "  corva_render --plugin corvaLumTidex.vst3 --input in.wav --output out.wav\n"
           "               [--param id=value]... [--tail-seconds 4] [--block-size 512]\n"
           "\n"
           "  --make-demo FILE     write a few seconds of plucked tones (mono, 44.1 kHz)\n"
           "  --plugin BUNDLE      the .vst3 bundle to render through\n"
           "  --input FILE         mono or stereo WAV file\n"
           "  --output FILE        stereo WAV file to write (24 bit, the input's rate)\n"
           "  --param ID=VALUE     set a parameter by id in its own units, e.g. mix=70,\n"
           "                       baseDelay=250, octave_onoff=off; may be repeated\n"
           "  --tail-seconds S     silence rendered after the input (default 4)\n"
           "  --block-size N       frames per block (default 512)\n";
}

juce::String parseArguments (const juce::StringArray& arguments, RenderOptions& options)
{
    if (arguments.isEmpty())
        return "nothing to do";

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];

        if (!option.startsWith ("--"))
            return "unexpected argument: " + option;

        if (i + 1 >= arguments.size())
            return option + " needs a value";

        const auto value = arguments[++i];
        const auto cwd = juce::File::getCurrentWorkingDirectory();

        if (value.isEmpty())
            return option + " needs a value";

        if (option == "--make-demo")
        {
            options.demoOutput = cwd.getChildFile (value);
        }
        else if (option == "--plugin")
        {
            options.plugin = cwd.getChildFile (value);
        }
        else if (option == "--input")
        {
            options.input = cwd.getChildFile (value);
        }
        else if (option == "--output")
        {
            options.output = cwd.getChildFile (value);
        }
        else if (option == "--param")
        {
            const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto text = value.fromFirstOccurrenceOf ("=", false, false).trim();

            if (!value.contains ("=") || id.isEmpty() || text.isEmpty())
                return "--param needs id=value, got: " + value;

            options.parameters.push_back ({id, text});
        }
        else if (option == "--tail-seconds")
        {
            double seconds = 0.0;

            if (!parseNumber (value, seconds) || seconds < 0.0 || seconds > maxTailSeconds)
                return "--tail-seconds needs a number from 0 to " + juce::String (maxTailSeconds) + ", got: " + value;

            options.tailSeconds = seconds;
        }
        else if (option == "--block-size")
        {
            if (!value.containsOnly ("0123456789") || value.length() > 6 || value.getIntValue() < 1 || value.getIntValue() > maxBlockSize)
                return "--block-size needs a whole number from 1 to " + juce::String (maxBlockSize) + ", got: " + value;

            options.blockSize = value.getIntValue();
        }
        else
        {
            return "unknown option: " + option;
        }
    }

    if (options.wantsRender())
    {
        if (options.plugin == juce::File())
            return "--plugin is missing";

        if (options.input == juce::File())
            return "--input is missing";

        if (options.output == juce::File())
            return "--output is missing";

        if (options.output == options.input)
            return "--output must not be the input file";
    }
    else if (!options.parameters.empty())
    {
        return "--param needs a render (--plugin, --input and --output)";
    }

    return {};
}

juce::Result writeDemoInput (const juce::File& file)
{
    juce::AudioBuffer<float> buffer (1, static_cast<int> (demoLengthSeconds * demoSampleRate));
    buffer.clear();
    juce::Random random (demoRandomSeed);

    for (const auto& note : demoNotes)
        addPluck (buffer, note, random);

    for (const auto start : demoBurstStartsSeconds)
        addNoiseBurst (buffer, start, random);

    const auto peak = buffer.getMagnitude (0, buffer.getNumSamples());

    if (peak > 0.0f)
        buffer.applyGain (static_cast<float> (demoPeak) / peak);

    WavFileWriter writer (file, demoSampleRate, 1);
    writer.write (buffer, buffer.getNumSamples());
    return writer.finish();
}

juce::Result render (const RenderOptions& options, const std::function<void (const juce::String&)>& log)
{
    auto opened = juce::Result::ok();
    const auto reader = openInput (options.input, opened);

    if (reader == nullptr)
        return opened;

    const auto sampleRate = reader->sampleRate;
    const auto numInputChannels = static_cast<int> (reader->numChannels);

    juce::String error;
    auto plugin = host::HostedPlugin::load (options.plugin, sampleRate, options.blockSize, error);

    if (plugin == nullptr)
        return juce::Result::fail ("cannot load " + options.plugin.getFullPathName() + ": " + error);

    const auto& description = plugin->getDescription();
    log ("Loaded " + description.name + " " + description.version + " by " + description.manufacturerName);

    const auto inputLayout = numInputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    if (!plugin->setMainBusLayout (inputLayout, juce::AudioChannelSet::stereo()))
        return juce::Result::fail ("the plug-in refuses " + inputLayout.getDescription() + " in, stereo out");

    for (const auto& setting : options.parameters)
    {
        if (!plugin->setParameterFromText (setting.id, setting.value))
            return juce::Result::fail ("the plug-in has no parameter \"" + setting.id + "\"");

        log ("  " + setting.id + " = " + plugin->findParameter (setting.id)->getCurrentValueAsText());
    }

    plugin->getInstance().setNonRealtime (true);
    plugin->prepare (sampleRate, options.blockSize);

    WavFileWriter output (options.output, sampleRate, 2);

    if (output.getResult().failed())
        return output.getResult();

    const auto inputLength = reader->lengthInSamples;
    const auto totalLength = inputLength + static_cast<juce::int64> (std::ceil (options.tailSeconds * sampleRate));
    const auto numChannels = juce::jmax (plugin->getNumInputChannels(), plugin->getNumOutputChannels());

    juce::AudioBuffer<float> input (numInputChannels, options.blockSize);
    juce::AudioBuffer<float> block (numChannels, options.blockSize);
    float peak = 0.0f;

    // Streams block by block, so that long files need no more memory than short ones.
    for (juce::int64 start = 0; start < totalLength; start += options.blockSize)
    {
        const auto length = static_cast<int> (juce::jmin (static_cast<juce::int64> (options.blockSize), totalLength - start));
        const auto fromInput = static_cast<int> (juce::jlimit (static_cast<juce::int64> (0), static_cast<juce::int64> (length), inputLength - start));
        block.setSize (numChannels, length, false, false, true);
        block.clear();

        if (fromInput > 0)
        {
            if (!reader->read (&input, 0, fromInput, start, true, true))
                return juce::Result::fail ("failed reading " + options.input.getFullPathName());

            for (int channel = 0; channel < numInputChannels; ++channel)
                block.copyFrom (channel, 0, input, channel, 0, fromInput);
        }

        plugin->process (block);

        if (!allFinite (block, length))
            return juce::Result::fail ("the plug-in produced a sample that is not a finite number");

        peak = juce::jmax (peak, block.getMagnitude (0, length));
        output.write (block, length);
    }

    plugin->release();

    if (auto finished = output.finish(); finished.failed())
        return finished;

    log ("Wrote " + options.output.getFullPathName() + ": " + juce::String (static_cast<double> (totalLength) / sampleRate, 2) + " s, peak " + juce::String (juce::Decibels::gainToDecibels (peak), 1) + " dBFS");

    return juce::Result::ok();
}

} // namespace corva::render
