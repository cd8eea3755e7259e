// The render tool's command line, demo input and offline render through the built bundle.

#include "tools/render/Renderer.h"
#include "tests/host/BundleUnderTest.h"
#include "tests/support/TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

using corva::render::RenderOptions;

namespace
{

// What a WAV file held when read back from disk, so the tests check the file itself and not values
// the renderer reports. It stays at its defaults until readWav succeeds in opening a reader.
struct ReadBack
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
};

// Returns false both when no registered format recognises the file and when reading the samples
// fails. The buffer is sized from the file's own channel count and length first, so tests can
// check those against what they expect.
bool readWav (const juce::File& file, ReadBack& result)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return false;

    result.sampleRate = reader->sampleRate;
    result.bitsPerSample = reader->bitsPerSample;
    result.samples.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    return reader->read (&result.samples, 0, result.samples.getNumSamples(), 0, true, true);
}

// Exactly 1.0 or -1.0 still passes. The finiteness check has to be explicit because a comparison
// with NaN is false, so the magnitude test alone would let NaN through. An empty buffer passes,
// which is why callers check the length separately.
bool allFiniteWithinFullScale (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite (buffer.getSample (channel, i)) || std::abs (buffer.getSample (channel, i)) > 1.0f)
                return false;

    return true;
}

// The fixed seed gives the same noise on each run. ASSERT_NE needs a void function and leaves only
// this helper, not the calling test.
void writeStereoNoise (const juce::File& file, double sampleRate, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (9);
    testsupport::fillWithNoise (buffer, 2, random, 0.3f);

    juce::WavAudioFormat wav;
    // The writer takes over the released stream. It is destroyed when the function returns, which
    // completes the file before the caller opens it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), sampleRate, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
}

// Hands back the parser's problem text, which is empty when the arguments are accepted; the parsed
// values arrive through options.
juce::String parse (std::initializer_list<const char*> arguments, RenderOptions& options)
{
    juce::StringArray list;

    for (const auto* argument : arguments)
        list.add (argument);

    return corva::render::parseArguments (list, options);
}

// Gives each test its own temporary directory and an empty log, so neither files nor log lines
// carry over from one test to the next.
class Renderer : public ::testing::Test
{
protected:
    juce::TemporaryFile folder;
    juce::File directory;
    juce::StringArray log;

    void SetUp() override
    {
        // TemporaryFile only supplies an unused path here; the directory has to be made at that
        // path. If that fails, the assertion keeps the test body from running.
        directory = folder.getFile();
        ASSERT_TRUE (directory.createDirectory());
    }

    // The directory is removed with its contents because TemporaryFile's own clean-up does not
    // delete a folder that still has files in it.
    void TearDown() override { directory.deleteRecursively(); }

    // Fills in only the three paths a render needs. Everything else keeps the RenderOptions
    // defaults, so a test sets just the fields it is about.
    RenderOptions optionsFor (const juce::File& input, const juce::File& output)
    {
        RenderOptions options;
        options.plugin = corva::test::getBundleUnderTest();
        options.input = input;
        options.output = output;
        return options;
    }

    // Adds each line the renderer reports to the fixture's log. Lines accumulate if a test renders
    // more than once.
    juce::Result run (const RenderOptions& options)
    {
        return corva::render::render (options, [this] (const juce::String& line)
                                      { log.add (line); });
    }
};

} // namespace

TEST (RendererArguments, acceptsARenderWithParametersTailAndBlockSize)
{
    RenderOptions options;
    // The spaces around the equals sign in the second parameter are deliberate: the checks below
    // expect the id and the value without them.
    const auto problem = parse ({"--plugin", "p.vst3", "--input", "in.wav", "--output", "out.wav", "--param",
                                 "mix=70", "--param", "octave_onoff = off", "--tail-seconds", "2.5",
                                 "--block-size", "256"},
                                options);

    ASSERT_EQ (problem, "");
    EXPECT_EQ (options.plugin.getFileName(), "p.vst3");
    EXPECT_EQ (options.input.getFileName(), "in.wav");
    EXPECT_EQ (options.output.getFileName(), "out.wav");
    // Stops the test on a wrong count, since the lines below index the first two entries.
    // Parameters keep their command-line order.
    ASSERT_EQ (options.parameters.size(), 2u);
    EXPECT_EQ (options.parameters[0].id, "mix");
    EXPECT_EQ (options.parameters[0].value, "70");
    EXPECT_EQ (options.parameters[1].id, "octave_onoff");
    EXPECT_EQ (options.parameters[1].value, "off");
    EXPECT_EQ (options.tailSeconds, 2.5);
    EXPECT_EQ (options.blockSize, 256);
    EXPECT_TRUE (options.wantsRender());
}

TEST (RendererArguments, readsAnAutomaticTailAndNumbersInAnyNotation)
{
    RenderOptions options;
    ASSERT_EQ (parse ({"--plugin", "p.vst3", "--input", "in.wav", "--output", "out.wav", "--tail-seconds", "auto"}, options), "");
    EXPECT_TRUE (options.tailUntilSilent);

    // The last of several tail options counts.
    ASSERT_EQ (parse ({"--plugin", "p.vst3", "--input", "in.wav", "--output", "out.wav", "--tail-seconds", "auto",
                       "--tail-seconds", "+2.5e-1"},
                      options),
               "");
    EXPECT_FALSE (options.tailUntilSilent);
    // +2.5e-1 is 0.25, which a double holds exactly, so comparing for equality is sound.
    EXPECT_EQ (options.tailSeconds, 0.25);
}

TEST (RendererArguments, aDemoAloneNeedsNoPlugIn)
{
    RenderOptions options;
    ASSERT_EQ (parse ({"--make-demo", "demo.wav"}, options), "");
    EXPECT_EQ (options.demoOutput.getFileName(), "demo.wav");
    EXPECT_FALSE (options.wantsRender());
}

TEST (RendererArguments, refusesIncompleteOrInvalidCommandLines)
{
    // The argument list does not own its strings' array. Brace-initialising the cases in place
    // keeps those arrays alive as long as the table; a Case copied out of that scope would refer
    // to a dead array.
    struct Case
    {
        std::initializer_list<const char*> arguments;
        const char* expectedProblem;
    };

    // Each text is a fragment of the expected message, not the whole of it. An empty value counts
    // as a missing one. The malformed --param cases name no plug-in or files, yet expect the
    // id=value message, so that check must come before the one for a complete render. Among the
    // numbers, 1e9 is well formed but too large, 3e lacks its exponent digits, and 99999999999
    // does not fit a 32-bit int.
    const Case cases[] = {
        {{}, "nothing to do"},
        {{"in.wav"}, "unexpected argument"},
        {{"--plugin"}, "needs a value"},
        {{"--plugin", ""}, "needs a value"},
        {{"--frobnicate", "1"}, "unknown option"},
        {{"--plugin", "p.vst3", "--output", "o.wav"}, "--input is missing"},
        {{"--plugin", "p.vst3", "--input", "i.wav"}, "--output is missing"},
        {{"--input", "i.wav", "--output", "o.wav"}, "--plugin is missing"},
        {{"--plugin", "p.vst3", "--input", "i.wav", "--output", "i.wav"}, "must not be the input"},
        {{"--make-demo", "d.wav", "--param", "mix=1"}, "needs a render"},
        {{"--param", "mix"}, "id=value"},
        {{"--param", "=5"}, "id=value"},
        {{"--param", "mix="}, "id=value"},
        {{"--tail-seconds", "-1"}, "--tail-seconds"},
        {{"--tail-seconds", "nan"}, "--tail-seconds"},
        {{"--tail-seconds", "1e9"}, "--tail-seconds"},
        {{"--tail-seconds", "1-2"}, "--tail-seconds"},
        {{"--tail-seconds", "3e"}, "--tail-seconds"},
        {{"--block-size", "0"}, "--block-size"},
        {{"--block-size", "12x"}, "--block-size"},
        {{"--block-size", "99999999999"}, "--block-size"},
    };

    for (const auto& c : cases)
    {
        // Fresh options for each case, so nothing parsed from an earlier one can hide or cause a
        // problem.
        RenderOptions options;
        juce::StringArray list;

        for (const auto* argument : c.arguments)
            list.add (argument);

        SCOPED_TRACE (list.joinIntoString (" ").toStdString());
        EXPECT_TRUE (corva::render::parseArguments (list, options).contains (c.expectedProblem))
            << corva::render::parseArguments (list, options);
    }
}

TEST_F (Renderer, demoInputIsAFewSecondsOfMonoAudioBelowFullScale)
{
    const auto demo = directory.getChildFile ("demo.wav");
    ASSERT_TRUE (corva::render::writeDemoInput (demo).wasOk());

    ReadBack read;
    ASSERT_TRUE (readWav (demo, read));
    EXPECT_EQ (read.samples.getNumChannels(), 1);
    EXPECT_EQ (read.sampleRate, 44100.0);
    // At least three seconds: 3 * 44100 = 132300 samples.
    EXPECT_GE (read.samples.getNumSamples(), 3 * 44100);
    EXPECT_NEAR (read.samples.getMagnitude (0, read.samples.getNumSamples()), 0.5f, 0.01f);

    // The same every time, so that renders can be compared.
    const auto again = directory.getChildFile ("again.wav");
    ASSERT_TRUE (corva::render::writeDemoInput (again).wasOk());
    EXPECT_TRUE (demo.hasIdenticalContentTo (again));
}

TEST_F (Renderer, rendersTheDemoThroughThePlugInWithItsTailToAStereoFile)
{
    const auto demo = directory.getChildFile ("demo.wav");
    // The out folder does not exist yet, so the render has to create it.
    const auto rendered = directory.getChildFile ("out/rendered.wav");
    ASSERT_TRUE (corva::render::writeDemoInput (demo).wasOk());

    auto options = optionsFor (demo, rendered);
    // Values are given as text in different styles: a bare number, a number with its unit and a
    // word. The log checks at the end show how each was understood.
    options.parameters = {{"mix", "70"}, {"fbc", "50 %"}, {"octave_onoff", "off"}};
    options.tailSeconds = 1.5;
    options.blockSize = 300;
    const auto result = run (options);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    ReadBack input, output;
    ASSERT_TRUE (readWav (demo, input));
    ASSERT_TRUE (readWav (rendered, output));
    EXPECT_EQ (output.samples.getNumChannels(), 2);
    EXPECT_EQ (output.sampleRate, input.sampleRate);
    EXPECT_EQ (output.bitsPerSample, 24u);
    // The tail adds 1.5 * 44100 = 66150 samples to the input's length. The match is exact, so
    // output padded to a whole block would fail.
    EXPECT_EQ (output.samples.getNumSamples(), input.samples.getNumSamples() + static_cast<int> (1.5 * 44100));
    EXPECT_TRUE (allFiniteWithinFullScale (output.samples));
    // Measured over the input's length only, so the decaying tail cannot dilute the level. Both
    // channels are checked because the input is mono and either side could have stayed silent.
    EXPECT_GT (output.samples.getRMSLevel (0, 0, input.samples.getNumSamples()), 0.01f);
    EXPECT_GT (output.samples.getRMSLevel (1, 0, input.samples.getNumSamples()), 0.01f);

    // The log shows each parameter as the plug-in now reads it.
    EXPECT_TRUE (log.contains ("  mix = 70.0 %")) << log.joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("  fbc = 50.0 %")) << log.joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("  octave_onoff = Off")) << log.joinIntoString ("\n");
}

TEST_F (Renderer, rendersAStereoInputAtItsOwnRate)
{
    const auto input = directory.getChildFile ("stereo.wav");
    const auto rendered = directory.getChildFile ("stereo-out.wav");
    // Half a second at 96000 Hz. With the 0.25 second tail, which is 24000 samples, the output
    // must hold 72000; a tail counted at 44100 Hz would come out shorter.
    writeStereoNoise (input, 96000.0, 48000);

    auto options = optionsFor (input, rendered);
    options.tailSeconds = 0.25;
    const auto result = run (options);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    ReadBack output;
    ASSERT_TRUE (readWav (rendered, output));
    EXPECT_EQ (output.sampleRate, 96000.0);
    EXPECT_EQ (output.samples.getNumChannels(), 2);
    EXPECT_EQ (output.samples.getNumSamples(), 48000 + 24000);
    EXPECT_TRUE (allFiniteWithinFullScale (output.samples));
}

TEST_F (Renderer, failsWithoutWritingAnythingOnAnUnknownParameterOrAMissingFile)
{
    const auto demo = directory.getChildFile ("demo.wav");
    ASSERT_TRUE (corva::render::writeDemoInput (demo).wasOk());

    struct Case
    {
        const char* name;
        RenderOptions options;
        const char* expectedProblem;
    };

    // Each case has its own output name, so the check that no output exists cannot be affected by
    // another case.
    auto unknownParameter = optionsFor (demo, directory.getChildFile ("a.wav"));
    unknownParameter.parameters = {{"noSuchParameter", "1"}};

    auto missingInput = optionsFor (directory.getChildFile ("missing.wav"), directory.getChildFile ("b.wav"));

    auto notAudio = optionsFor (directory.getChildFile ("text.wav"), directory.getChildFile ("c.wav"));
    // The file must exist, or this case would stop at the missing input message instead of
    // reaching the format check.
    ASSERT_TRUE (notAudio.input.replaceWithText ("not a wav file"));

    auto missingPlugin = optionsFor (demo, directory.getChildFile ("d.wav"));
    missingPlugin.plugin = directory.getChildFile ("nothing.vst3");

    const Case cases[] = {
        {"unknown parameter", unknownParameter, "noSuchParameter"},
        {"missing input", missingInput, "no such input file"},
        {"not audio", notAudio, "not a readable audio file"},
        {"missing plug-in", missingPlugin, "no such plug-in bundle"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.options);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.expectedProblem)) << result.getErrorMessage();
        EXPECT_FALSE (c.options.output.exists());
    }
}

TEST_F (Renderer, neverReplacesAFolderInTheOutputsPlace)
{
    const auto demo = directory.getChildFile ("demo.wav");
    ASSERT_TRUE (corva::render::writeDemoInput (demo).wasOk());
    const auto folderInTheWay = directory.getChildFile ("rendered.wav");
    ASSERT_TRUE (folderInTheWay.createDirectory());

    // Starts as none, so the later check proves that render set it. The fixture's run is not used
    // because it passes no failure pointer.
    auto failure = corva::render::RenderFailure::none;
    const auto result = corva::render::render (
        optionsFor (demo, folderInTheWay), [] (const juce::String&) {}, &failure);
    EXPECT_TRUE (result.getErrorMessage().contains ("the output is a folder")) << result.getErrorMessage();
    EXPECT_EQ (failure, corva::render::RenderFailure::other);
    EXPECT_TRUE (corva::render::writeDemoInput (folderInTheWay).failed());

    EXPECT_TRUE (folderInTheWay.isDirectory());
    // The two entries are demo.wav and the folder itself. A temporary file left behind by either
    // refused write would raise the count.
    EXPECT_EQ (directory.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}
