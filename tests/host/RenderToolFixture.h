#pragma once

// What the render tool's tests share: a run of the tool's command line with its output
// captured, small input files, and a folder whose outputs a test can list.

#include "tests/host/BundleUnderTest.h"
#include "tests/support/TestSignals.h"
#include "tools/render/RenderTool.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sstream>

namespace corva::test
{

/** What one run of the render tool's command line did. */
struct ToolRun
{
    int exitCode = -1;
    juce::String out;
    juce::String err;
};

inline ToolRun runTool (const juce::StringArray& arguments, corva::render::FileWriteCalls* writeCalls = nullptr)
{
    std::ostringstream out, err;
    ToolRun run;
    run.exitCode = corva::render::runRenderTool (arguments, out, err, writeCalls);
    run.out = juce::String (out.str());
    run.err = juce::String (err.str());
    return run;
}

/** Low noise, so that the plug-in's output stays well within full scale. */
inline void writeNoise (const juce::File& file, int numChannels, int bitsPerSample, int numFrames)
{
    ASSERT_TRUE (file.deleteFile()); // an output stream would append to what is there
    juce::AudioBuffer<float> buffer (numChannels, numFrames);
    juce::Random random (5);
    testsupport::fillWithNoise (buffer, numChannels, random, 0.2f);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), 44100.0, static_cast<unsigned int> (numChannels), bitsPerSample, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, numFrames));
}

/** Reads a whole audio file with the framework's readers. */
inline bool readWav (const juce::File& file, juce::AudioBuffer<float>& samples)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return false;

    samples.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    return reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
}

/** A folder for inputs, another that receives every output, and a short mono input. */
class RenderToolFixture : public ::testing::Test
{
protected:
    juce::TemporaryFile folder;
    juce::File directory;
    juce::File inputs;       // inputs live apart from the outputs
    juce::File outputFolder; // every output goes here; it must hold nothing after a failure
    juce::File shortInput;   // a tenth of a second of mono noise

    void SetUp() override
    {
        directory = folder.getFile();
        inputs = directory.getChildFile ("in");
        outputFolder = directory.getChildFile ("out");
        ASSERT_TRUE (inputs.createDirectory());
        ASSERT_TRUE (outputFolder.createDirectory());
        shortInput = inputs.getChildFile ("short.wav");
        writeNoise (shortInput, 1, 16, 4410);
    }

    void TearDown() override { directory.deleteRecursively(); }

    juce::File output() const { return outputFolder.getChildFile ("rendered.wav"); }

    juce::StringArray renderArguments (const juce::File& input, const juce::File& outputFile) const
    {
        return {"--plugin", getBundleUnderTest().getFullPathName(), "--input", input.getFullPathName(),
                "--output", outputFile.getFullPathName(), "--tail-seconds", "0"};
    }

    juce::StringArray outputFolderContents() const
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (outputFolder, true, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getRelativePathFrom (outputFolder));

        return names;
    }
};

} // namespace corva::test
