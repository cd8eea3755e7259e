// The render tool as a user runs it: exit codes and messages of its command line, the
// inputs and outputs it refuses, its automatic tail, and that a failed or interrupted
// run leaves nothing behind.

#include "tests/host/RenderToolFixture.h"
#include "tests/host/WavBytes.h"
#include "tools/render/ProgressLine.h"
#include "tools/render/Renderer.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace
{

using corva::test::readWav;
using corva::test::runTool;
using corva::test::writeNoise;

float framePeak (const juce::AudioBuffer<float>& samples, int frame)
{
    float peak = 0.0f;

    for (int channel = 0; channel < samples.getNumChannels(); ++channel)
        peak = juce::jmax (peak, std::abs (samples.getSample (channel, frame)));

    return peak;
}

class RenderTool : public corva::test::RenderToolFixture
{
};

} // namespace

TEST_F (RenderTool, refusesAParameterValueThePlugInWouldMisreadWithExitTwoAndWritesNothing)
{
    struct Case
    {
        const char* setting;
        const char* expectedProblem;
    };

    const Case cases[] = {
        {"mix=abc", "--param mix takes a number from 0.00 to 100 (%); got: abc"},
        {"baseDelay=fast", "--param baseDelay takes a number from 1.0 to 1000 (ms); got: fast"},
        {"octave_onoff=maybe", "--param octave_onoff is a switch: give On or Off"},
        {"mix=nan", "got: nan"},
        {"mix=inf", "got: inf"},
        {"fbc=-infinity", "got: -infinity"},
        {"mix=1-2", "got: 1-2"},
        {"mix=3e", "got: 3e"},
        {"mix=0x10", "got: 0x10"},
        {"mix=70 dB", "got: 70 dB"},
        {"gain=0.5 %", "--param gain takes a number from 0.00 to 1.00; got: 0.5 %"},
        {"buff_lock=2", "1 or 0; got: 2"},
        {"buff_lock=0.5", "got: 0.5"},
        {"octave_onoff=onn", "got: onn"},
        // Numbers beyond the range that the parameter's own texts show.
        {"mix=150", "from 0.00 to 100 (%); got: 150"},
        {"mix=-0.01", "got: -0.01"},
        {"baseDelay=0.5", "from 1.0 to 1000 (ms); got: 0.5"},
        {"duration=5001", "from 500 to 5000 (ms); got: 5001"},
        {"modRate=5.5 hz", "from 0.0 to 5.0 (hz); got: 5.5 hz"},
        {"spread=0", "from 0.001 to 1.000; got: 0"},
        {"shape=1", "from 0.001 to 0.999; got: 1"},
        {"noSuchParameter=1", "the plug-in has no parameter \"noSuchParameter\""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        auto arguments = renderArguments (shortInput, output());
        arguments.addArray ({"--param", "damp=50", "--param", c.setting}); // a valid setting first, of another id
        const auto run = runTool (arguments);

        EXPECT_EQ (run.exitCode, corva::render::exitBadArguments);
        EXPECT_TRUE (run.err.contains (c.expectedProblem)) << run.err;
        EXPECT_FALSE (run.err.contains ("Wrote")) << run.err;
        EXPECT_TRUE (outputFolderContents().isEmpty()) << outputFolderContents().joinIntoString (", ");
    }
}

TEST_F (RenderTool, takesNumbersInTheParametersUnitsAndTheTextsTheParametersRead)
{
    struct Case
    {
        const char* setting;
        const char* expectedLogLine;
    };

    const Case cases[] = {
        {"mix=70", "  mix = 70.0 %"},
        {"mix=70 %", "  mix = 70.0 %"},
        {"mix=70%", "  mix = 70.0 %"},
        {"mix=+5.5", "  mix = 5.50 %"},
        {"mix=0", "  mix = 0.00 %"},
        {"mix=100", "  mix = 100 %"},
        {"baseDelay=250ms", "  baseDelay = 250 ms"},
        {"baseDelay=1", "  baseDelay = 1.0 ms"},
        {"duration=5000 MS", "  duration = 5000 ms"},
        {"modRate=1e0 Hz", "  modRate = 1.0 hz"},
        {"gain=0.25", "  gain = 0.25"},
        {"spread=0.001", "  spread = 0.001"},
        {"shape=0.999", "  shape = 0.999"},
        // A switch's own texts in any case, the words the plug-in reads, and 1 or 0.
        {"octave_onoff=Off", "  octave_onoff = Off"},
        {"octave_onoff=on", "  octave_onoff = On"},
        {"octave_onoff=0", "  octave_onoff = Off"},
        {"buff_lock=1", "  buff_lock = On"},
        {"buff_lock=TRUE", "  buff_lock = On"},
        {"octave_onoff=no", "  octave_onoff = Off"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        auto arguments = renderArguments (shortInput, output());
        arguments.addArray ({"--param", c.setting});
        const auto run = runTool (arguments);

        EXPECT_EQ (run.exitCode, corva::render::exitOk) << run.err;
        EXPECT_TRUE (run.err.contains (juce::String (c.expectedLogLine) + "\n")) << run.err;
        EXPECT_TRUE (run.out.isEmpty()) << run.out; // it may carry the rendered file
        EXPECT_TRUE (output().existsAsFile());
        output().deleteFile();
    }
}

TEST_F (RenderTool, refusesAnInputCutShortNamingItAndWhatIsMissingAndWritesNothing)
{
    constexpr int numFrames = 1000;

    struct Case
    {
        const char* name;
        int numChannels;
        int bitsPerSample;
        int dataBytesKept; // of the data the header promises
        int expectedFramesHeld;
    };

    const Case cases[] = {
        {"header alone", 2, 16, 0, 0},
        {"half the data", 2, 16, 2000, 500},
        {"a frame cut in two", 2, 16, 2001, 500},
        {"one byte short", 1, 24, 2999, 999},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto whole = inputs.getChildFile ("whole.wav");
        const auto cut = inputs.getChildFile ("cut.wav");
        writeNoise (whole, c.numChannels, c.bitsPerSample, numFrames);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (whole.loadFileAsData (bytes));
        const auto dataBytes = numFrames * c.numChannels * c.bitsPerSample / 8;
        const auto headerBytes = static_cast<int> (bytes.getSize()) - dataBytes; // the writer puts the data last
        ASSERT_TRUE (cut.replaceWithData (bytes.getData(), static_cast<size_t> (headerBytes + c.dataBytesKept)));

        // The whole file renders; the same file cut short does not.
        auto run = runTool (renderArguments (whole, output()));
        EXPECT_EQ (run.exitCode, corva::render::exitOk) << run.err;
        ASSERT_TRUE (output().deleteFile());

        run = runTool (renderArguments (cut, output()));
        const auto expectedMissing = juce::String (numFrames - c.expectedFramesHeld) + " frames";

        EXPECT_EQ (run.exitCode, corva::render::exitFailed);
        EXPECT_TRUE (run.err.contains ("cut short: " + cut.getFullPathName())) << run.err;
        EXPECT_TRUE (run.err.contains ("promises 1000 frames")) << run.err;
        EXPECT_TRUE (run.err.contains ("holds " + juce::String (c.expectedFramesHeld) + ";")) << run.err;
        EXPECT_TRUE (run.err.contains (expectedMissing)) << run.err;
        EXPECT_TRUE (run.err.contains (juce::String (dataBytes - c.dataBytesKept) + " bytes) are missing")) << run.err;
        EXPECT_TRUE (outputFolderContents().isEmpty()) << outputFolderContents().joinIntoString (", ");
    }
}

TEST_F (RenderTool, refusesAFolderAsOutputWhateverItHoldsAndLeavesItAsItWas)
{
    const auto emptyFolder = outputFolder.getChildFile ("empty");
    const auto fullFolder = outputFolder.getChildFile ("full");
    ASSERT_TRUE (emptyFolder.createDirectory());
    ASSERT_TRUE (fullFolder.createDirectory());
    ASSERT_TRUE (fullFolder.getChildFile ("keep.txt").replaceWithText ("kept"));
    const auto contentsBefore = outputFolderContents();

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
    };

    const Case cases[] = {
        {"empty folder", renderArguments (shortInput, emptyFolder)},
        {"folder holding a file", renderArguments (shortInput, fullFolder)},
        {"demo into a folder", {"--make-demo", emptyFolder.getFullPathName()}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = runTool (c.arguments);

        EXPECT_EQ (run.exitCode, corva::render::exitBadArguments);
        EXPECT_TRUE (run.err.contains ("is a folder, not a file")) << run.err;
        EXPECT_TRUE (emptyFolder.isDirectory());
        EXPECT_EQ (fullFolder.getChildFile ("keep.txt").loadFileAsString(), "kept");
        EXPECT_EQ (outputFolderContents(), contentsBefore);
    }
}

TEST_F (RenderTool, refusesANumericOptionThatIsNotANumberThroughout)
{
    struct Case
    {
        const char* option;
        const char* value;
    };

    const Case cases[] = {
        {"--tail-seconds", "1-2"},
        {"--tail-seconds", "3e"},
        {"--tail-seconds", "2s"},
        {"--tail-seconds", "0x10"},
        {"--tail-seconds", "inf"},
        {"--tail-seconds", "1,5"},
        {"--tail-seconds", "automatic"},
        {"--block-size", "256.5"},
        {"--block-size", "+-1"},
        {"--block-size", "64k"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.option) + " " + c.value);
        auto arguments = renderArguments (shortInput, output());
        arguments.addArray ({c.option, c.value});
        const auto run = runTool (arguments);

        EXPECT_EQ (run.exitCode, corva::render::exitBadArguments);
        EXPECT_TRUE (run.err.contains (juce::String (c.option) + " needs")) << run.err;
        EXPECT_TRUE (run.err.contains (juce::String ("got: ") + c.value)) << run.err;
        EXPECT_TRUE (outputFolderContents().isEmpty()) << outputFolderContents().joinIntoString (", ");
    }
}

TEST_F (RenderTool, namesAMissingValueAnUnknownOptionOrAChoiceGivenTwiceWithExitTwo)
{
    const auto plugin = corva::test::getBundleUnderTest().getFullPathName();
    const auto in = shortInput.getFullPathName();
    const auto out = output().getFullPathName();
    const auto otherOut = outputFolder.getChildFile ("other.wav").getFullPathName();

    struct Case
    {
        juce::StringArray arguments;
        const char* expectedProblem;
    };

    const Case cases[] = {
        // An option's value is never taken for the next option, help included.
        {{"--input", "--help"}, "--input needs a value"},
        {{"--plugin", plugin, "--input", in, "--output", "-h"}, "--output needs a value"},
        {{"--plugin", plugin, "--output", out, "--input"}, "--input needs a value"},
        {{"--plugin", plugin, "--input", in, "--output", out, "--param", "--tail-seconds", "1"}, "--param needs a value"},
        {{"--frobnicate"}, "unknown option: --frobnicate"},
        {{"--plugin", plugin, "--input", in, "--output", out, "--frobnicate"}, "unknown option: --frobnicate"},
        // A file or a parameter given twice is refused rather than one of them dropped.
        {{"--plugin", plugin, "--input", in, "--input", in, "--output", out}, "--input is given more than once"},
        {{"--plugin", plugin, "--input", in, "--output", out, "--output", otherOut}, "--output is given more than once"},
        {{"--plugin", plugin, "--plugin", plugin, "--input", in, "--output", out}, "--plugin is given more than once"},
        {{"--make-demo", out, "--make-demo", otherOut}, "--make-demo is given more than once"},
        {{"--plugin", plugin, "--input", in, "--output", out, "--param", "mix=10", "--param", "fbc=20", "--param", "mix = 30"},
         "--param mix is given more than once"},
        // Two files one after the other on standard output would be no WAV file.
        {{"--make-demo", "-", "--plugin", plugin, "--input", in, "--output", "-"}, "--make-demo and --output cannot both write to standard output"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto run = runTool (c.arguments);

        EXPECT_EQ (run.exitCode, corva::render::exitBadArguments);
        EXPECT_TRUE (run.err.contains (juce::String ("corva_render: ") + c.expectedProblem + "\n")) << run.err;
        EXPECT_TRUE (run.out.isEmpty()) << run.out;
        EXPECT_TRUE (outputFolderContents().isEmpty()) << outputFolderContents().joinIntoString (", ");
    }
}

TEST_F (RenderTool, showsTheHelpForHelpWhereAnOptionIsExpectedAndDoesNothingElse)
{
    const auto plugin = corva::test::getBundleUnderTest().getFullPathName();

    const juce::StringArray cases[] = {
        {"--help"},
        {"-h"},
        {"--plugin", plugin, "--input", shortInput.getFullPathName(), "--output", output().getFullPathName(), "--help"},
        {"--make-demo", output().getFullPathName(), "-h"},
    };

    for (const auto& arguments : cases)
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        const auto run = runTool (arguments);

        EXPECT_EQ (run.exitCode, corva::render::exitOk);
        EXPECT_TRUE (run.out.startsWith ("Usage:")) << run.out;
        EXPECT_TRUE (run.err.isEmpty()) << run.err;
        EXPECT_TRUE (outputFolderContents().isEmpty()) << outputFolderContents().joinIntoString (", ");
    }
}

TEST_F (RenderTool, aDashIsStandardInputOrOutputAndADotSlashDashTheFileOfThatName)
{
    // The dry signal alone renders the same every time.
    const auto dryArguments = [this] (const juce::String& input, const juce::String& rendered)
    {
        auto arguments = renderArguments (shortInput, output());
        arguments.set (arguments.indexOf ("--input") + 1, input);
        arguments.set (arguments.indexOf ("--output") + 1, rendered);
        arguments.addArray ({"--param", "mix=0"});
        return arguments;
    };

    const auto reference = directory.getChildFile ("reference.wav");
    const auto referenceRun = runTool (dryArguments (shortInput.getFullPathName(), reference.getFullPathName()));
    ASSERT_EQ (referenceRun.exitCode, corva::render::exitOk) << referenceRun.err;
    juce::MemoryBlock referenceBytes, inputBytes;
    ASSERT_TRUE (reference.loadFileAsData (referenceBytes));
    ASSERT_TRUE (shortInput.loadFileAsData (inputBytes));

    // From standard input to standard output, run in the output's folder: the file comes
    // through the pipe, and nothing appears in the folder.
    {
        std::unique_ptr<corva::test::BackgroundWriter> writer;
        const auto standardInput = corva::test::pipeToStandardInput (inputBytes, writer);
        ASSERT_GE (standardInput, 0);
        const auto run = corva::test::runToolProcess (dryArguments ("-", "-"), standardInput, {}, outputFolder);
        writer.reset();

        ASSERT_EQ (run.exitCode, corva::render::exitOk) << run.err;
        EXPECT_TRUE (run.out == referenceBytes) << run.out.getSize() << " bytes";
        EXPECT_TRUE (outputFolderContents().isEmpty()) << outputFolderContents().joinIntoString (", ");
    }

    // A file named "-", as input and as output.
    {
        ASSERT_TRUE (shortInput.copyFileTo (inputs.getChildFile ("-")));
        const auto run = corva::test::runToolProcess (dryArguments ("./-", output().getFullPathName()), -1, {}, inputs);

        ASSERT_EQ (run.exitCode, corva::render::exitOk) << run.err;
        EXPECT_TRUE (output().hasIdenticalContentTo (reference));
        ASSERT_TRUE (output().deleteFile());
    }

    {
        const auto run = corva::test::runToolProcess (dryArguments (shortInput.getFullPathName(), "./-"), -1, {}, outputFolder);

        ASSERT_EQ (run.exitCode, corva::render::exitOk) << run.err;
        EXPECT_TRUE (run.out.isEmpty());
        EXPECT_EQ (outputFolderContents(), juce::StringArray ({"-"}));
        EXPECT_TRUE (outputFolder.getChildFile ("-").hasIdenticalContentTo (reference));
    }
}

TEST_F (RenderTool, anAutomaticTailRunsUntilTheOutputHasDecayedToSilence)
{
    using corva::render::SilentTail;
    const auto demo = inputs.getChildFile ("demo.wav");
    ASSERT_TRUE (corva::render::writeDemoInput (demo).wasOk());

    // The demo's own settings, whose tail is still clearly audible seconds after the input.
    auto arguments = renderArguments (demo, output());
    arguments.addArray ({"--param", "mix=60", "--param", "fbc=40", "--tail-seconds", "auto"});
    const auto run = runTool (arguments);
    ASSERT_EQ (run.exitCode, corva::render::exitOk) << run.err;
    EXPECT_FALSE (run.err.contains ("limit")) << run.err;

    juce::AudioBuffer<float> input, rendered;
    ASSERT_TRUE (readWav (demo, input));
    ASSERT_TRUE (readWav (output(), rendered));

    const auto sampleRate = 44100.0;
    const auto silenceFrames = static_cast<int> (std::ceil (SilentTail::silenceSeconds * sampleRate));
    const auto tailFrames = rendered.getNumSamples() - input.getNumSamples();
    EXPECT_GT (tailFrames, static_cast<int> (10.0 * sampleRate));
    EXPECT_LE (tailFrames, static_cast<int> (SilentTail::maxSeconds * sampleRate));

    // It ends with exactly the silent stretch: quiet throughout, and louder just before.
    // (The margins allow for the 24-bit output's rounding.)
    const auto silence = juce::Decibels::decibelsToGain (static_cast<float> (SilentTail::silenceLevelDb));
    const auto quietStart = rendered.getNumSamples() - silenceFrames;
    float quietPeak = 0.0f;

    for (int i = quietStart; i < rendered.getNumSamples(); ++i)
        quietPeak = juce::jmax (quietPeak, framePeak (rendered, i));

    EXPECT_LT (quietPeak, silence * 1.01f);
    EXPECT_GE (framePeak (rendered, quietStart - 1), silence * 0.99f);
}

TEST_F (RenderTool, anAutomaticTailIsReportedAsItsOwnLengthAfterTheInputAndEndsInTheTotal)
{
    // The dry signal alone, which falls silent soon after the input ends: a tail of less
    // than a second, over several blocks.
    corva::render::RenderOptions options;
    options.plugin = corva::test::getBundleUnderTest();
    options.input = shortInput;
    options.output = output();
    options.parameters = {{"mix", "0"}};
    options.tailUntilSilent = true;
    options.blockSize = 1024;

    std::vector<corva::render::RenderProgress> reports;
    const auto rendered = corva::render::render (
        options, [] (const juce::String&) {}, nullptr, nullptr, [&reports] (const corva::render::RenderProgress& progress)
        { reports.push_back (progress); });
    ASSERT_TRUE (rendered.wasOk()) << rendered.getErrorMessage();

    juce::AudioBuffer<float> samples;
    ASSERT_TRUE (readWav (output(), samples));
    const auto inputFrames = 4410;
    const auto outputFrames = samples.getNumSamples();
    ASSERT_GT (outputFrames, inputFrames + 4 * options.blockSize);

    ASSERT_GE (reports.size(), 3u);
    auto numInTail = 0;

    for (const auto& report : reports)
    {
        if (&report == &reports.back())
            break;

        // The input's length, an open tail after it; inside the tail the line holds the
        // position at that total and shows the tail's own length.
        SCOPED_TRACE (report.framesRendered);
        EXPECT_EQ (report.framesInTotal, inputFrames);
        EXPECT_TRUE (report.isTailOpen);
        const auto line = corva::render::ProgressLine::describe (report, 1.0);

        if (report.framesRendered > inputFrames)
        {
            ++numInTail;
            EXPECT_TRUE (line.startsWith ("Rendered 0:00:00.1 / 0:00:00.1 + tail 0:00:00.")) << line;
        }
    }

    EXPECT_GE (numInTail, 4);

    // Once it has ended, the total is the whole output, with no tail to come.
    const auto& last = reports.back();
    EXPECT_EQ (last.framesRendered, outputFrames);
    EXPECT_EQ (last.framesInTotal, outputFrames);
    EXPECT_FALSE (last.isTailOpen);
    const auto lastLine = corva::render::ProgressLine::describe (last, 0.0).toStdString();
    EXPECT_TRUE (std::regex_match (lastLine, std::regex (R"(Rendered (0:00:0\d\.\d) / \1 \(100\.0 %\))"))) << lastLine;
}

TEST_F (RenderTool, anAutomaticTailStopsAtItsLimitAndSaysSoWhenTheOutputNeverDecays)
{
    const auto demo = inputs.getChildFile ("demo.wav");
    ASSERT_TRUE (corva::render::writeDemoInput (demo).wasOk());

    // The loop, locked once it holds the demo, replays it at full feedback for ever.
    auto arguments = renderArguments (demo, output());
    arguments.addArray ({"--param", "fbc=100", "--param", "gain=1", "--param", "damp=0", "--param", "buff_lock=on",
                         "--tail-seconds", "auto", "--block-size", "4096"});
    const auto run = runTool (arguments);
    ASSERT_EQ (run.exitCode, corva::render::exitOk) << run.err;
    EXPECT_TRUE (run.err.contains ("The tail reached its limit of 60 s")) << run.err;

    juce::AudioBuffer<float> input, rendered;
    ASSERT_TRUE (readWav (demo, input));
    ASSERT_TRUE (readWav (output(), rendered));
    EXPECT_EQ (rendered.getNumSamples(), input.getNumSamples() + static_cast<int> (corva::render::SilentTail::maxSeconds * 44100.0));
}

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
namespace
{
/** The built tool running as a process of its own, ended (SIGKILL) and waited for when
    this goes if it has not ended. Its standard error is a pseudo-terminal where asked
    for, whose other side this reads, else /dev/null; standard input and output are
    /dev/null.
*/
class RunningTool
{
public:
    RunningTool (const juce::StringArray& arguments, bool errorOnTerminal, int keptIgnored = 0)
    {
        int terminal = -1;

        if (errorOnTerminal)
        {
            controller = ::posix_openpt (O_RDWR | O_NOCTTY | O_CLOEXEC);

            if (controller >= 0 && (::grantpt (controller) != 0 || ::unlockpt (controller) != 0 || (terminal = ::open (::ptsname (controller), O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0))
            {
                ::close (controller);
                controller = -1;
            }

            if (controller < 0)
                return;
        }

        child = corva::test::startToolProcess (arguments, -1, -1, terminal, keptIgnored);

        // Only the tool holds the terminal now: once it ends, reading its other side
        // fails rather than waits.
        if (terminal >= 0)
            ::close (terminal);
    }

    ~RunningTool()
    {
        if (child > 0 && !hasEnded)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
        }

        if (controller >= 0)
            ::close (controller);
    }

    bool hasStarted() const { return child > 0; }

    /** False where a terminal was asked for and the system had none to hand out. */
    bool hasTerminal() const { return controller >= 0; }

    /** Waits until isDone holds (reading the terminal meanwhile), the tool has ended, or
        a minute has passed; answers isDone.
    */
    bool waitUntil (const std::function<bool()>& isDone)
    {
        for (const auto giveUp = Clock::now() + std::chrono::minutes (1); hasStarted() && Clock::now() < giveUp;)
        {
            read (5);

            if (isDone() || checkEnded())
                break;
        }

        read (0);
        return isDone();
    }

    /** Waits, a minute at most, for the tool to end: its wait status, or -1. */
    int waitForEnd()
    {
        waitUntil ([this]
                   { return checkEnded(); });
        return hasEnded ? status : -1;
    }

    void send (int signalNumber) { EXPECT_EQ (::kill (child, signalNumber), 0) << signalNumber; }

    /** All that the tool wrote to its terminal so far. */
    const juce::String& getTerminalText() const { return terminalText; }

private:
    using Clock = std::chrono::steady_clock;

    int controller = -1; // the other side of the tool's terminal
    pid_t child = -1;
    int status = 0;
    bool hasEnded = false;
    juce::String terminalText;

    bool checkEnded()
    {
        if (!hasEnded)
            hasEnded = ::waitpid (child, &status, WNOHANG) == child;

        return hasEnded;
    }

    // Takes in what the terminal holds, waiting for it up to timeoutMs (or sleeping as
    // long without a terminal).
    void read (int timeoutMs)
    {
        if (controller < 0)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (timeoutMs));
            return;
        }

        for (pollfd terminal{controller, POLLIN, 0}; ::poll (&terminal, 1, timeoutMs) > 0; timeoutMs = 0)
        {
            char buffer[4096];
            const auto numRead = ::read (controller, buffer, sizeof (buffer));

            if (numRead <= 0)
                break; // EIO once the tool has ended

            terminalText += juce::String::fromUTF8 (buffer, static_cast<int> (numRead));
        }
    }
};
} // namespace

TEST_F (RenderTool, aSignalThatEndsTheRenderEndsItAsItWouldAndLeavesNoFileBehind)
{
    struct Case
    {
        const char* name;
        int keptIgnored;       // ignored when the tool starts (0: none)
        std::vector<int> sent; // in this order
        int expectedEndingSignal;
    };

    const Case cases[] = {
        {"a closed terminal or a dropped connection: SIGHUP", 0, {SIGHUP}, SIGHUP},
        {"Ctrl-C: SIGINT", 0, {SIGINT}, SIGINT},
        {"Ctrl-\\: SIGQUIT", 0, {SIGQUIT}, SIGQUIT},
        {"kill: SIGTERM", 0, {SIGTERM}, SIGTERM},
        {"a reader gone from a pipe: SIGPIPE", 0, {SIGPIPE}, SIGPIPE},
        {"the CPU time limit: SIGXCPU", 0, {SIGXCPU}, SIGXCPU},
        {"a real-time signal", 0, {SIGRTMIN + 1}, SIGRTMIN + 1},
        // Started under nohup: a hang-up passes, the next signal ends the render.
        {"SIGHUP ignored from the start, then SIGTERM", SIGHUP, {SIGHUP, SIGTERM}, SIGTERM},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Ten minutes of tail: far longer to render than the test waits.
        auto arguments = renderArguments (shortInput, output());
        arguments.set (arguments.indexOf ("--tail-seconds") + 1, "600");
        RunningTool tool (arguments, false, c.keptIgnored);
        ASSERT_TRUE (tool.hasStarted());

        // Waits until the tool has begun writing its temporary file beside the output.
        ASSERT_TRUE (tool.waitUntil ([this]
                                     { return !outputFolderContents().isEmpty(); }))
            << "the tool ended before the signal";
        const auto seen = outputFolderContents();
        ASSERT_EQ (seen.size(), 1);
        EXPECT_TRUE (seen[0].startsWith ("rendered_temp") && seen[0].endsWith (".wav")) << seen[0];

        // Standard signals sent together arrive lowest number first, so an ignored
        // SIGHUP that was not ignored would end the tool before SIGTERM.
        for (const auto signalNumber : c.sent)
            tool.send (signalNumber);

        const auto status = tool.waitForEnd();
        ASSERT_NE (status, -1) << "the tool did not end on the signal";
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == c.expectedEndingSignal) << "status " << status;
        EXPECT_TRUE (outputFolderContents().isEmpty()) << outputFolderContents().joinIntoString (", ");

        // What a failing case left behind is not seen by the next.
        for (const auto& name : outputFolderContents())
            outputFolder.getChildFile (name).deleteFile();
    }
}

TEST_F (RenderTool, rendersAnInputOfMoreThanSixHoursShowingItsProgressOnATerminal)
{
    // Six hours and ten seconds at 8 kHz, mono 16 bit: a header, then silence that takes
    // no room on the disk. Nothing limits the length of a render, which streams; this
    // one is interrupted once it has shown its progress twice.
    constexpr juce::uint32 dataBytes = 8000 * (6 * 3600 + 10) * 2;
    const auto input = inputs.getChildFile ("six hours.wav");
    ASSERT_TRUE (corva::test::WavBytes()
                     .id ("RIFF")
                     .u32 (36 + dataBytes)
                     .id ("WAVE")
                     .chunk ("fmt ", corva::test::WavBytes().u16 (1).u16 (1).u32 (8000).u32 (16000).u16 (2).u16 (16).getData())
                     .id ("data")
                     .u32 (dataBytes)
                     .writeTo (input));
    ASSERT_EQ (::truncate (input.getFullPathName().toRawUTF8(), 44 + juce::int64 (dataBytes)), 0);

    RunningTool tool (renderArguments (input, output()), true);

    if (!tool.hasTerminal())
        GTEST_SKIP() << "the system has no terminal to hand out";

    ASSERT_TRUE (tool.hasStarted());

    // The line is drawn at the start and again, with the speed, some time later.
    const auto hasShownSpeed = [&tool]
    { return tool.getTerminalText().contains ("x real time"); };

    EXPECT_TRUE (tool.waitUntil (hasShownSpeed)) << tool.getTerminalText();
    tool.send (SIGINT);
    const auto status = tool.waitForEnd();

    const auto& text = tool.getTerminalText();
    EXPECT_TRUE (text.startsWith ("Loaded corvaLumTidex")) << text;
    EXPECT_TRUE (text.contains ("\rRendered 0:00:00.0 / 6:00:10.0 (0.0 %)")) << text;

    // Each draw goes back to the start of the line (and covers a longer one before it
    // with spaces); the line is not ended.
    const auto lastDraw = text.fromLastOccurrenceOf ("\r", false, false).trimCharactersAtEnd (" ");
    EXPECT_TRUE (std::regex_match (lastDraw.toStdString(), std::regex (R"(Rendered \d:\d\d:\d\d\.\d / 6:00:10\.0 \(\d+\.\d %\), \d+\.\dx real time)")))
        << lastDraw;
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGINT) << "status " << status;
    EXPECT_TRUE (outputFolderContents().isEmpty()) << outputFolderContents().joinIntoString (", ");
}

TEST_F (RenderTool, showsItsProgressOnlyWhereStandardErrorIsATerminal)
{
    const auto arguments = renderArguments (shortInput, output());

    // On a terminal: the progress line, ended with its last figures before the next
    // line of text (a terminal's line end is "\r\n").
    {
        RunningTool tool (arguments, true);

        if (!tool.hasTerminal())
            GTEST_SKIP() << "the system has no terminal to hand out";

        ASSERT_TRUE (tool.hasStarted());
        const auto status = tool.waitForEnd();
        ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == corva::render::exitOk) << "status " << status;

        const auto text = tool.getTerminalText().toStdString();
        EXPECT_TRUE (std::regex_search (text, std::regex (R"(^Loaded corvaLumTidex [^\r\n]*\r\n\rRendered 0:00:00\.0 / 0:00:00\.1 \(0\.0 %\))")))
            << text;
        EXPECT_TRUE (std::regex_search (text, std::regex (R"(\rRendered 0:00:00\.1 / 0:00:00\.1 \(100\.0 %\), \d+\.\dx real time *\r\nWrote )")))
            << text;
        ASSERT_TRUE (output().deleteFile());
    }

    // Elsewhere: the lines of text alone, as before.
    {
        const auto run = corva::test::runToolProcess (arguments);
        ASSERT_EQ (run.exitCode, corva::render::exitOk) << run.err;
        EXPECT_TRUE (run.err.startsWith ("Loaded corvaLumTidex")) << run.err;
        EXPECT_TRUE (run.err.contains ("\nWrote " + output().getFullPathName() + ": 0.10 s")) << run.err;
        EXPECT_FALSE (run.err.containsAnyOf ("\r")) << run.err;
        EXPECT_FALSE (run.err.contains ("Rendered")) << run.err;
    }
}
#endif
