/*
 * Parses the tool's options, synthesises a demo input, and streams a WAV file through a hosted
 * plug-in into a stereo WAV file. render() depends on its order of steps: the input gives the
 * sample rate and channels with which the plug-in is loaded and laid out, parameters are checked
 * and applied, and only then is the output created. Each block then goes from reader to plug-in to
 * writer, while a few shared frame counts decide where the input, the tail and the output end.
 * Demo and render both write through WavFileWriter, whose finish() an early return on failure
 * skips.
 */
#include "tools/render/Renderer.h"

#include "tools/host/HostedPlugin.h"
#include "tools/render/NumberText.h"
#include "tools/render/OutputFile.h"
#include "tools/render/ParameterText.h"
#include "tools/render/WavFileReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace corva::render
{

namespace
{
constexpr double maxTailSeconds = 600.0;
constexpr int minSampleRateHz = 8000;
constexpr int maxSampleRateHz = 768000;
constexpr int maxBlockSize = 65536;
constexpr int outputBitDepth = 24;

constexpr double demoSampleRate = 44100.0;
constexpr double demoLengthSeconds = 6.0;
constexpr double demoPeak = 0.5;
// With a fixed seed the demo has the same samples on each run. Notes and bursts draw from one
// generator in turn, so a change to one note alters the noise of those after it.
constexpr juce::int64 demoRandomSeed = 20240611;

// Plucked-string notes of the demo: start time and pitch.
struct DemoNote
{
    double startSeconds;
    double frequencyHz;
};

// A note rings from its start to the end of the buffer, so later notes sound over earlier ones.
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

// Adds one Karplus-Strong pluck into the buffer: a burst of noise circulating in a
// delay line one period long, averaged on each pass so that it decays like a string.
void addPluck (juce::AudioBuffer<float>& buffer, const DemoNote& note, juce::Random& random)
{
    // The length of the line sets the pitch: 220 Hz gives 44100 / 220 = 200.45, so 200 samples,
    // and the pitch is close rather than exact. At least two samples are kept so that each has a
    // neighbour to be averaged with.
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
        // Replaces the sample just read by the average of itself and its neighbour, which dulls
        // the tone from pass to pass. The factor is slightly below a half, so the level falls as
        // well; above a half the line could grow instead of decaying.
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
        // Falls in a line from 1 towards 0 and is squared below: halfway through the burst it is
        // 0.5, so the noise there is scaled by 0.6 * 0.25 = 0.15.
        const auto envelope = 1.0f - static_cast<float> (i) / static_cast<float> (length);
        samples[start + i] += 0.6f * envelope * envelope * (random.nextFloat() * 2.0f - 1.0f);
    }
}

/** Writes a WAV file through an OutputFile: nothing appears under the target's name
    unless every byte was written, flushed and closed without error.
*/
class WavFileWriter
{
public:
    WavFileWriter (const juce::File& fileToWrite, double sampleRate, int numChannels, FileWriteCalls* writeCalls)
        : file (fileToWrite)
        , output (fileToWrite, writeCalls)
    {
        if (output.getStatus().failed())
            return;

        // The stream is held here until a writer exists. If none is made, the smart pointer
        // deletes it; if one is, release() keeps it from being deleted twice.
        auto stream = output.createStream();
        writer = createWavWriter (*stream, sampleRate, numChannels);

        if (writer == nullptr)
            formatResult = juce::Result::fail ("cannot write a WAV file with this format: " + file.getFullPathName());
        else
            stream.release(); // the writer owns the stream now
    }

    ~WavFileWriter()
    {
        // The writer completes its header through the output, so it goes first.
        writer.reset();
    }

    juce::Result getResult() const { return formatResult.failed() ? formatResult : output.getStatus(); }

    void write (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        // Once something has failed, further writes do nothing, which also covers a writer that
        // was never made. The general message is set only where the output reports no error of its
        // own, so that a more exact one is not hidden. Not to be called after finish(), which has
        // deleted the writer.
        if (getResult().wasOk() && !writer->writeFromAudioSampleBuffer (buffer, 0, numSamples) && output.getStatus().wasOk())
            formatResult = juce::Result::fail ("failed writing " + file.getFullPathName());
    }

    /** Completes the file and puts it in place; without this call nothing is left behind. */
    juce::Result finish()
    {
        if (getResult().failed())
            return getResult();

        writer.reset(); // writes the header's final sizes
        return output.finish();
    }

private:
    juce::File file;
    // Declared before the writer, whose stream comes from it, so that it is also destroyed after
    // it.
    OutputFile output;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    // Holds the errors that the output does not know of; getResult() looks here first.
    juce::Result formatResult = juce::Result::ok();

    JUCE_DECLARE_NON_COPYABLE (WavFileWriter)
};

/** Opens the input and checks that the render can take it; notify hears of a wait for a
    FIFO's writer.
*/
std::unique_ptr<WavFileReader> openInput (const juce::File& file, juce::String& error,
                                          const std::function<void (const juce::String&)>& notify)
{
    auto reader = WavFileReader::open (file, error, notify);

    if (reader == nullptr)
        return {};

    const auto sampleRate = reader->getSampleRate();

    // The rate below is tested as "not within the range" rather than "outside it", so that a rate
    // that is not a number is refused too.
    if (reader->getNumChannels() > 2)
        error = "the input must be mono or stereo: " + file.getFullPathName() + " has " + juce::String (reader->getNumChannels()) + " channels";
    else if (!(sampleRate >= minSampleRateHz && sampleRate <= maxSampleRateHz))
        error = "unsupported sample rate of " + juce::String (static_cast<juce::int64> (sampleRate)) + " Hz in " + file.getFullPathName() + "; the tool takes " + juce::String (minSampleRateHz) + " to " + juce::String (maxSampleRateHz) + " Hz";

    // The error text doubles as the verdict: either check above drops the reader by writing to it.
    return error.isEmpty() ? std::move (reader) : nullptr;
}

/** Follows the level of the rendered output frame by frame: its peak overall and over
    the last few frames.
*/
class OutputLevel
{
public:
    // At least one slot, since add() takes a remainder by the size and getRecentPeak() reads the
    // largest element.
    explicit OutputLevel (int numRecentFrames)
        : recentPeaks (static_cast<size_t> (juce::jmax (1, numRecentFrames)), 0.0f)
    {
    }

    /** Adds the peak of the next frame, over its channels. */
    void add (float framePeak)
    {
        peak = juce::jmax (peak, framePeak);
        // The slots form a ring: the newest peak overwrites the oldest, so the cost of a frame
        // does not grow with the window.
        recentPeaks[next] = framePeak;
        next = (next + 1) % recentPeaks.size();
    }

    float getPeak() const noexcept { return peak; }
    // Scans the whole window on each call. Slots not yet filled hold 0, which cannot exceed a real
    // peak, so the result also holds for output shorter than the window.
    float getRecentPeak() const { return *std::max_element (recentPeaks.begin(), recentPeaks.end()); }

private:
    std::vector<float> recentPeaks;
    size_t next = 0;
    float peak = 0.0f;
};

// Every option but the help takes a value; those that name a file are taken once.
constexpr const char* optionsWithValues[] = {"--make-demo", "--plugin", "--input", "--output", "--param", "--tail-seconds", "--block-size"};
// These names must be in optionsWithValues as well, which is checked first; a name found only here
// would be refused as unknown. --tail-seconds and --block-size may be repeated, and the last one
// counts.
constexpr const char* fileOptions[] = {"--make-demo", "--plugin", "--input", "--output"};

template <size_t numNames>
bool isOneOf (const juce::String& argument, const char* const (&names)[numNames])
{
    return std::any_of (std::begin (names), std::end (names), [&argument] (const char* name)
                        { return argument == name; });
}

bool isHelpOption (const juce::String& argument) { return argument == "--help" || argument == "-h"; }

// "-" names standard input or output, as in other audio tools; a file of that name is
// reached as "./-".
constexpr const char* standardStreamName = "-";
// The standard streams are named by path, so that the options and the code behind them deal in
// juce::File alone.
constexpr const char* standardInputPath = "/dev/stdin";
constexpr const char* standardOutputPath = "/dev/stdout";

// Looks at the first numSamples frames of each channel and stops at the first NaN or infinity.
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
    // The figures are plain text, not built from the constants: 600 s, 24 bit and 44.1 kHz have to
    // be kept in step with maxTailSeconds, outputBitDepth and demoSampleRate by hand.
    return "Usage:\n"
           "  corva_render --make-demo demo.wav\n"
           "  corva_render --plugin corvaLumTidex.vst3 --input in.wav --output out.wav\n"
           "               [--param id=value]... [--tail-seconds 4|auto] [--block-size 512]\n"
           "\n"
           "  --make-demo FILE     write a few seconds of plucked tones (mono, 44.1 kHz);\n"
           "                       - writes them to standard output\n"
           "  --plugin BUNDLE      the .vst3 bundle to render through\n"
           "  --input FILE         mono or stereo WAV file, or - for standard input; a pipe\n"
           "                       or FIFO (/dev/stdin in a pipeline) is read as a stream\n"
           "  --output FILE        stereo WAV file to write (24 bit, the input's rate), or -\n"
           "                       for standard output; a device or FIFO, such as\n"
           "                       /dev/null, is written through\n"
           "  --param ID=VALUE     set a parameter by id in its own units, e.g. mix=70,\n"
           "                       baseDelay=250, octave_onoff=off; repeat it for other ids;\n"
           "                       a number out of the parameter's range is refused\n"
           "  --tail-seconds S     silence rendered after the input (default 4, at most 600);\n"
           "                       auto: until the output has stayed below -80 dBFS for\n"
           "                       0.5 s, at most 60 s\n"
           "  --block-size N       frames per block (default 512)\n"
           "\n"
           "A file named - is given as ./- (- alone is standard input or output).\n"
           "Problems go to standard error, and on a terminal the progress of a render.\n"
           "Exit status: 0 done, 1 the render failed (input, plug-in, output),\n"
           "2 a bad command line or parameter value; nothing is written on failure.\n";
}

// Returns an empty string if the command line holds together, otherwise the problem. The options
// are filled in as they are read, so after a problem they are only partly set. Rules that span
// several options are checked after the loop, so that their order on the command line does not
// matter.
juce::String parseArguments (const juce::StringArray& arguments, RenderOptions& options)
{
    if (arguments.isEmpty())
        return "nothing to do";

    // getChildFile() resolves a relative path against this directory and takes an absolute one as
    // it stands.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::StringArray filesGiven;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];

        // Help ends the parsing with success: nothing after it is read and the checks below the
        // loop are skipped. A problem earlier on the line is still reported instead.
        if (isHelpOption (option))
        {
            options.showHelp = true;
            return {};
        }

        if (!option.startsWith ("--"))
            return "unexpected argument: " + option;

        if (!isOneOf (option, optionsWithValues))
            return "unknown option: " + option;

        // The next option is never taken for a value: "--input --help" names no file.
        if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty() || arguments[i + 1].startsWith ("--") || isHelpOption (arguments[i + 1]))
            return option + " needs a value";

        // Steps over the value, so that the loop itself meets options only. A single "-" gets this
        // far because the test above refuses two dashes, not one.
        const auto value = arguments[++i];

        // A second file for the same purpose would silently replace the first.
        if (isOneOf (option, fileOptions))
        {
            if (filesGiven.contains (option))
                return option + " is given more than once";

            filesGiven.add (option);
        }

        if (option == "--make-demo")
        {
            options.demoOutput = value == standardStreamName ? juce::File (standardOutputPath) : cwd.getChildFile (value);
        }
        else if (option == "--plugin")
        {
            // Here "-" is an ordinary file name, unlike in the other file options.
            options.plugin = cwd.getChildFile (value);
        }
        else if (option == "--input")
        {
            options.input = value == standardStreamName ? juce::File (standardInputPath) : cwd.getChildFile (value);
        }
        else if (option == "--output")
        {
            options.output = value == standardStreamName ? juce::File (standardOutputPath) : cwd.getChildFile (value);
        }
        else if (option == "--param")
        {
            // The first "=" divides id from text, so the text may hold more of them: "mode=a=b"
            // gives the id "mode" and the text "a=b". Whether the plug-in takes the text is found
            // out only in render().
            const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto text = value.fromFirstOccurrenceOf ("=", false, false).trim();

            if (!value.contains ("=") || id.isEmpty() || text.isEmpty())
                return "--param needs id=value, got: " + value;

            for (const auto& earlier : options.parameters)
                if (earlier.id == id)
                    return "--param " + id + " is given more than once";

            options.parameters.push_back ({id, text});
        }
        else if (option == "--tail-seconds")
        {
            double seconds = 0.0;

            if (value.trim() == "auto")
            {
                // tailSeconds keeps its value, which render() ignores while this is set. A number
                // given later clears the flag again.
                options.tailUntilSilent = true;
            }
            else if (parseNumber (value, seconds) && seconds >= 0.0 && seconds <= maxTailSeconds)
            {
                options.tailSeconds = seconds;
                options.tailUntilSilent = false;
            }
            else
            {
                return "--tail-seconds needs a number from 0 to " + juce::String (maxTailSeconds) + " or auto, got: " + value;
            }
        }
        else if (option == "--block-size")
        {
            // The limit of six characters comes before the conversion, so that the digits, at most
            // 999999, fit an int. Allowing digits alone also shuts out signs, spaces and
            // fractions.
            if (!value.containsOnly ("0123456789") || value.length() > 6 || value.getIntValue() < 1 || value.getIntValue() > maxBlockSize)
                return "--block-size needs a whole number from 1 to " + juce::String (maxBlockSize) + ", got: " + value;

            options.blockSize = value.getIntValue();
        }
    }

    if (options.demoOutput != juce::File())
        if (const auto problem = OutputFile::describeUnwritable (options.demoOutput); problem.isNotEmpty())
            return "--make-demo is " + problem + ", not a file: " + options.demoOutput.getFullPathName();

    if (options.wantsRender())
    {
        if (options.plugin == juce::File())
            return "--plugin is missing";

        if (options.input == juce::File())
            return "--input is missing";

        if (options.output == juce::File())
            return "--output is missing";

        // Standard input and output have different paths, so "--input - --output -" passes and the
        // tool can stand in a pipeline.
        if (options.output == options.input)
            return "--output must not be the input file";

        // Two WAV files one after the other would make no file that a reader takes.
        if (options.demoOutput == juce::File (standardOutputPath) && options.output == options.demoOutput)
            return "--make-demo and --output cannot both write to standard output";

        if (const auto problem = OutputFile::describeUnwritable (options.output); problem.isNotEmpty())
            return "--output is " + problem + ", not a file: " + options.output.getFullPathName();
    }
    else if (!options.parameters.empty())
    {
        return "--param needs a render (--plugin, --input and --output)";
    }

    return {};
}

// The writer returned owns the stream and deletes it. If null is returned, the stream still
// belongs to the caller.
std::unique_ptr<juce::AudioFormatWriter> createWavWriter (juce::OutputStream& stream, double sampleRate, int numChannels)
{
    return std::unique_ptr<juce::AudioFormatWriter> (
        juce::WavAudioFormat().createWriterFor (&stream, sampleRate, static_cast<unsigned int> (numChannels), outputBitDepth, {}, 0));
}

juce::Result writeDemoInput (const juce::File& file, FileWriteCalls* writeCalls)
{
    // One channel of 6 * 44100 = 264600 frames, cleared first because notes and bursts are added
    // to what is there.
    juce::AudioBuffer<float> buffer (1, static_cast<int> (demoLengthSeconds * demoSampleRate));
    buffer.clear();
    juce::Random random (demoRandomSeed);

    for (const auto& note : demoNotes)
        addPluck (buffer, note, random);

    for (const auto start : demoBurstStartsSeconds)
        addNoiseBurst (buffer, start, random);

    const auto peak = buffer.getMagnitude (0, buffer.getNumSamples());

    // Overlapping notes can add up to more than full scale, so the sum is scaled until its highest
    // sample is 0.5. The test keeps a silent buffer from causing a division by zero.
    if (peak > 0.0f)
        buffer.applyGain (static_cast<float> (demoPeak) / peak);

    // Neither the constructor nor write() needs checking here: the writer keeps an error until
    // finish() returns it.
    WavFileWriter writer (file, demoSampleRate, 1, writeCalls);
    writer.write (buffer, buffer.getNumSamples());
    return writer.finish();
}

// Runs the whole render on the calling thread. failure and progress may be left out, but log is
// called without a test and has to be callable.
juce::Result render (const RenderOptions& options,
                     const std::function<void (const juce::String&)>& log,
                     RenderFailure* failure,
                     FileWriteCalls* writeCalls,
                     const std::function<void (const RenderProgress&)>& progress)
{
    const auto fail = [failure] (RenderFailure why, const juce::String& message)
    {
        if (failure != nullptr)
            *failure = why;

        return juce::Result::fail (message);
    };

    // Cleared first, so that a caller's variable does not keep a reason from an earlier render.
    if (failure != nullptr)
        *failure = RenderFailure::none;

    juce::String error;
    const auto reader = openInput (options.input, error, log);

    if (reader == nullptr)
        return fail (RenderFailure::other, error);

    const auto sampleRate = reader->getSampleRate();
    const auto numInputChannels = reader->getNumChannels();

    auto plugin = host::HostedPlugin::load (options.plugin, sampleRate, options.blockSize, error);

    if (plugin == nullptr)
        return fail (RenderFailure::other, "cannot load " + options.plugin.getFullPathName() + ": " + error);

    const auto& description = plugin->getDescription();
    log ("Loaded " + description.name + " " + description.version + " by " + description.manufacturerName);

    const auto inputLayout = numInputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    // A mono file is not doubled to stereo: the plug-in has to accept mono in and stereo out, or
    // the render fails.
    if (!plugin->setMainBusLayout (inputLayout, juce::AudioChannelSet::stereo()))
        return fail (RenderFailure::other, "the plug-in refuses " + inputLayout.getDescription() + " in, stereo out");

    // Every setting is checked before any is applied, and before anything is written.
    std::vector<std::pair<juce::AudioProcessorParameter*, float>> settings;

    for (const auto& setting : options.parameters)
    {
        auto* parameter = plugin->findParameter (setting.id);

        if (parameter == nullptr)
            return fail (RenderFailure::badParameter, "the plug-in has no parameter \"" + setting.id + "\"");

        float normalisedValue = 0.0f;

        if (const auto read = readParameterText (*parameter, setting.id, setting.value, normalisedValue); read.failed())
            return fail (RenderFailure::badParameter, read.getErrorMessage());

        settings.emplace_back (parameter, normalisedValue);
    }

    // Each option above either added one entry or ended the render, so index i means the same
    // parameter in both lists. The log shows the value as the plug-in words it, not as it was
    // typed.
    for (size_t i = 0; i < settings.size(); ++i)
    {
        settings[i].first->setValueNotifyingHost (settings[i].second);
        log ("  " + options.parameters[i].id + " = " + settings[i].first->getCurrentValueAsText());
    }

    // Tells the plug-in that blocks come as fast as they can be processed, not in time with a
    // device. It is set ahead of prepare(), so that the plug-in already knows while it sets itself
    // up.
    plugin->getInstance().setNonRealtime (true);
    plugin->prepare (sampleRate, options.blockSize);

    WavFileWriter output (options.output, sampleRate, 2, writeCalls);

    if (output.getResult().failed())
        return fail (RenderFailure::other, output.getResult().getErrorMessage());

    // A stream's length is known once it ends; until then the input runs on.
    const auto tailSeconds = options.tailUntilSilent ? SilentTail::maxSeconds : options.tailSeconds;
    // Rounded up, so that the tail is not cut short by part of a frame: 4 s at 44100 Hz are 176400
    // frames.
    const auto tailFrames = static_cast<juce::int64> (std::ceil (tailSeconds * sampleRate));
    // The largest integer stands for "no end yet", so that the jmin() calls in the loop give whole
    // blocks without a special case. totalLength starts that way even where the input's length is
    // known, and is set once the input has ended.
    auto inputLength = reader->getLengthInFrames() == WavFileReader::unknownLength ? std::numeric_limits<juce::int64>::max() : reader->getLengthInFrames();
    auto hasInputEnded = false;
    auto totalLength = std::numeric_limits<juce::int64>::max();
    // The block carries the input in and the output back, so it needs the larger of the two
    // channel counts.
    const auto numChannels = juce::jmax (plugin->getNumInputChannels(), plugin->getNumOutputChannels());
    const auto silenceFrames = static_cast<juce::int64> (std::ceil (SilentTail::silenceSeconds * sampleRate));
    // Converted once to a gain, so that frames can be compared without taking a logarithm each;
    // -80 dB would be 0.0001.
    const auto silenceGain = juce::Decibels::decibelsToGain (static_cast<float> (SilentTail::silenceLevelDb));

    juce::AudioBuffer<float> inputBlock (numInputChannels, options.blockSize);
    juce::AudioBuffer<float> block (numChannels, options.blockSize);
    OutputLevel level (static_cast<int> (silenceFrames));
    juce::int64 written = 0;
    // Counts the silent frames in a row. It lives outside the loop because such a run may cross
    // many blocks.
    juce::int64 silentTailFrames = 0;
    bool hasFallenSilent = false;

    // The total is known where the input's length is; an automatic tail adds to it, by
    // as much as it has run once it has ended.
    const auto reportProgress = [&] (bool hasEnded)
    {
        if (!progress)
            return;

        RenderProgress now;
        now.sampleRate = sampleRate;
        // The counts are captured by reference, so a report shows them as they stand at the call;
        // the loop therefore reports after adding to written.
        now.framesRendered = written;

        if (hasEnded)
        {
            now.framesInTotal = written;
        }
        else if (hasInputEnded || reader->getLengthInFrames() != WavFileReader::unknownLength)
        {
            now.framesInTotal = inputLength + (options.tailUntilSilent ? 0 : tailFrames);
            now.isTailOpen = options.tailUntilSilent;
        }

        progress (now);
    };

    // ProgressLine measures the speed from the first report, so this one starts its clock before
    // the first block is processed.
    reportProgress (false);

    // Streams block by block, so that long files need no more memory than short ones.
    for (juce::int64 start = 0; !hasFallenSilent; start += options.blockSize)
    {
        // Stays 0 once the input has ended, which leaves the block silent for the tail.
        int fromInput = 0;

        if (!hasInputEnded)
        {
            const auto numWanted = static_cast<int> (juce::jmin (static_cast<juce::int64> (options.blockSize), inputLength - start));

            if (numWanted > 0)
                if (const auto read = reader->readNext (inputBlock, numWanted, fromInput); read.failed())
                    return fail (RenderFailure::other, read.getErrorMessage());

            // A short read means that the input ended early, so its length is corrected to what
            // really came. With 1000 frames, a tail of 100 and blocks of 512, the second block
            // reads 488 frames, ends the input and sets the total to 1100; the third block is then
            // 1100 - 1024 = 76 frames long.
            if (fromInput < numWanted || start + fromInput == inputLength)
            {
                hasInputEnded = true;
                inputLength = start + fromInput;
                totalLength = inputLength + tailFrames;
            }
        }

        // Tested after the read, because only the read may reveal the end. A stream of 1024 frames
        // with no tail, in blocks of 512, yields 0 frames on the third read; the total becomes
        // 1024 and the loop stops without an empty block.
        if (start >= totalLength)
            break;

        const auto length = static_cast<int> (juce::jmin (static_cast<juce::int64> (options.blockSize), totalLength - start));
        // Only the last block can be shorter, and the final argument lets the buffer shrink
        // without a new allocation. Clearing it gives silence after the input's last frame and in
        // channels the input does not have.
        block.setSize (numChannels, length, false, false, true);
        block.clear();

        if (fromInput > 0)
            for (int channel = 0; channel < numInputChannels; ++channel)
                block.copyFrom (channel, 0, inputBlock, channel, 0, fromInput);

        plugin->process (block);

        // Comes before the level, the silence test and the file, since comparisons with NaN would
        // give no usable peak.
        if (!allFinite (block, length))
            return fail (RenderFailure::other, "the plug-in produced a sample that is not a finite number");

        auto numToWrite = length;

        for (int i = 0; i < length; ++i)
        {
            // The peak of the first two channels; with a single channel the second index falls
            // back to 0.
            const auto framePeak = juce::jmax (std::abs (block.getSample (0, i)), std::abs (block.getSample (juce::jmin (1, numChannels - 1), i)));
            level.add (framePeak);

            // Frames within the input do not count, so a quiet passage in it cannot end the
            // render. Testing each frame rather than each block lets the count start in the middle
            // of the block where the input ends.
            if (!options.tailUntilSilent || start + i < inputLength)
                continue;

            // A single frame at or above the limit starts the count again.
            silentTailFrames = framePeak < silenceGain ? silentTailFrames + 1 : 0;

            if (silentTailFrames >= silenceFrames)
            {
                // The output ends with the frame that completes the silence, and the rest of the
                // block is dropped. The level has also seen nothing later, so its recent frames
                // are exactly this silent run.
                numToWrite = i + 1;
                hasFallenSilent = true;
                break;
            }
        }

        output.write (block, numToWrite);
        written += numToWrite;

        if (const auto wrote = output.getResult(); wrote.failed())
            return fail (RenderFailure::other, wrote.getErrorMessage());

        reportProgress (false);
    }

    // For an automatic tail this is the first report with a final total, now that the tail has
    // ended.
    reportProgress (true);
    plugin->release();

    // Completing the file can still fail after all blocks were written, so success is logged only
    // below.
    if (auto finished = output.finish(); finished.failed())
        return fail (RenderFailure::other, finished.getErrorMessage());

    // gainToDecibels() has a floor of -100 dB, so complete silence is shown as -100.0 rather than
    // as minus infinity.
    const auto toDb = [] (float gain)
    { return juce::String (juce::Decibels::gainToDecibels (gain), 1) + " dBFS"; };

    log ("Wrote " + options.output.getFullPathName() + ": " + juce::String (static_cast<double> (written) / sampleRate, 2) + " s, peak " + toDb (level.getPeak()) + ", last " + juce::String (SilentTail::silenceSeconds) + " s peak " + toDb (level.getRecentPeak()));

    // Reaching the limit is not a failure: the file is already complete, and the user is only told
    // that the output was still sounding.
    if (options.tailUntilSilent && !hasFallenSilent)
        log ("The tail reached its limit of " + juce::String (SilentTail::maxSeconds) + " s before the output fell below " + juce::String (SilentTail::silenceLevelDb) + " dBFS");

    return juce::Result::ok();
}

} // namespace corva::render
